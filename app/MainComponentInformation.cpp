/*
 * Holds the account menu's actions about the application itself. The manual opens in the browser,
 * the version notes come through the Controller, and the licence notices go through the shared
 * dialog service with the markdown viewer as an extra whose size the request's layout hook sets.
 */
#include "app/AppGlobals.h"
#include "app/MainComponent.h"
#include "app/Palette.h"
#include "toolkit/OpenUrl.h"

#include "EmbeddedResources.h"

// The account menu's information about the application itself: its manual, its version notes and the licences of
// what it is built from.

namespace
{
const char* const applicationVersion = JUCE_APPLICATION_VERSION_STRING;

// The version-notes look in the palette's grey-blue instead of white for the lesser headings and rules.
Talmo::MarkdownViewerComponent::Style informationStyle (juce::Component& component)
{
    auto style = Controller::dialogMarkdownStyle (component);
    style.heading2Colour = Palette::text.withAlpha (0.7f);
    style.ruleColour = Palette::text.withAlpha (0.5f);
    return style;
}

juce::String licenceNotices()
{
    int size = 0;
    // The resource call fills size; when the resource is missing, the notices are an empty text.
    const auto* data = EmbeddedResources::getNamedResource ("licenses_md", size);
    return data == nullptr ? juce::String() : juce::String::fromUTF8 (data, size);
}
} // namespace

void MainComponent::openUserManual()
{
    // Only the version string's first character is used, so "2.4.1" opens ".../manual/2".
    Talmo::openUrl (websiteAddress + "nimbra" + "/manual/" + juce::String (applicationVersion).substring (0, 1));
}

void MainComponent::showVersionHistory()
{
    auto* window = getTopLevelComponent();
    Controller::showVersionHistory (*this, *window, Controller::versionHistoryRequest ("nimbra", applicationVersion),
                                    informationStyle (*this));
}

void MainComponent::showLicensingInformation()
{
    // The one caption makes this a question, so it waits behind an open one instead of replacing
    // it.
    auto request = makeDialogRequest ("Licensing Information", {}, " OK ", nullptr);
    request->insets = juce::BorderSize<int> (90, 50, 50, 50);
    request->extras = { &markdownViewer };
    // The viewer is filled only as the request shows, because the agreement shares it.
    request->onShow = [this]
    {
        markdownViewer.setTitle ("Licensing Information");
        markdownViewer.setText (licenceNotices());
        markdownViewer.setStyle (informationStyle (*this));
    };
    request->onLayout = [safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        // The viewer is 400 pixels smaller than the main component each way, never below zero.
        if (safeThis != nullptr)
            safeThis->markdownViewer.setSize (juce::jmax (0, safeThis->getWidth() - 400),
                                              juce::jmax (0, safeThis->getHeight() - 400));
    };
    postDialogRequest (std::move (request), false, {});
}
