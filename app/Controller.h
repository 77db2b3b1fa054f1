#pragma once

#include "products/ProductManager.h"
#include "toolkit/MarkdownViewerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;

namespace Talmo
{
class ModalDialog;
}

/** The product actions of the screens: each decides whether a question comes first, asks it through the main
    component's dialog service and runs the product manager's request in the answer. Stateless apart from the
    queue pause it sets before the cancel question and clears in the answers. Message thread only. */
class Controller
{
public:
    Controller (MainComponent& mainComponent, ProductManager& productManager);

    void download (int productId);
    void deleteProduct (int productId);
    void deepVerify (int productId);
    void versionHistory (int productId);
    void cancelDownload (int productId);
    void showError (const juce::String& message);
    void moveLibraryFolder (juce::String family, juce::String folder);
    void setLibraryFolder (juce::String family, juce::String folder);

    /** The look of the version-history and licence viewers: white text, blue first-level headings, tight heading
        spacing, rounded corners, the medium face of the component's look-and-feel at 16. */
    static Talmo::MarkdownViewerComponent::Style dialogMarkdownStyle (juce::Component& component);

    /** The version-history service: the history host followed by "/version/". */
    static juce::String versionHistoryAddress();

    /** The request for the version notes of a family and version (form fields "family", in lower case, and
        "version"). */
    static juce::URL versionHistoryRequest (const juce::String& family, const juce::String& version);

    /** The maker's web domain that the connection errors name, e.g. "talmo.example". */
    static juce::String webDomain();

    /** The size text of the install-all question: units of 1000, one decimal, no ".0" ("1.9 GB", "2 GB"). */
    static juce::String formatInstallSize (juce::int64 bytes);

    /** Posts the request and shows the version notes it answers on host (or the "Error" dialog when nothing came
        back). Blocks until the answer is in. viewerSizeSource gives the viewer's
        size: its size less 400 in each direction, at every layout of the dialog. The dialog holds itself until it
        is answered; the returned pointer lets an owner release one still open when it goes away. */
    static std::shared_ptr<Talmo::ModalDialog> showVersionHistory (juce::Component& host,
                                                                   juce::Component& viewerSizeSource,
                                                                   const juce::URL& request,
                                                                   const Talmo::MarkdownViewerComponent::Style& style);

    /** Closes and frees every version-history dialog still open on the component or its top-level window; an owner
        calls it as it goes away, since such a dialog is otherwise freed only by its answer. */
    static void releaseVersionHistoryDialogs (juce::Component& owner);

private:
    MainComponent& mainComponent;
    ProductManager& productManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
};
