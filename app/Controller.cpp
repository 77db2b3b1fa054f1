/*
 * Turns user actions on products into product manager calls, putting a confirmation dialog first
 * where a step is destructive or the product is in development. Dialog callbacks capture the
 * product manager by reference and the product id, never the product itself. Most of them resume
 * the queue whichever button is pressed. Version history is fetched synchronously and shown in
 * dialogs that hold themselves alive through their callbacks, which releaseVersionHistoryDialogs
 * later breaks. Library folder changes normalise the family and folder text before passing it on.
 */
#include "app/Controller.h"

#include "app/AppGlobals.h"
#include "app/MainComponent.h"
#include "core/HttpStreams.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/ModalDialog.h"

namespace
{
// Marks version-history dialogs so releaseVersionHistoryDialogs can find them among a host's
// children.
const char* const versionHistoryDialogId = "versionHistoryDialog";
const char* const confirmDestructiveKey = "/confirmDestructive";

juce::String quoted (const product::Instance& product)
{
    return "\"" + product.displayName + "\"";
}

bool isMainProduct (const product::Instance& product)
{
    return product.category == "main";
}

// A dialog kept alive only by its own result callback: the click that answers it frees it.
std::shared_ptr<Talmo::ModalDialog> makeSelfHeldDialog (const juce::String& title, const juce::String& message)
{
    // Returned as a shared pointer so that showSelfHeld's callback can keep a copy.
    auto dialog = std::make_shared<Talmo::ModalDialog> (title, message, juce::StringArray{"OK"});
    dialog->setComponentID (versionHistoryDialogId);
    dialog->setButtonHeight (35);
    dialog->buttonMargin = 36;
    return dialog;
}

void showSelfHeld (const std::shared_ptr<Talmo::ModalDialog>& dialog, juce::Component& host)
{
    // The lambda holds a copy of the shared pointer, so the dialog outlives the caller's pointer;
    // releaseVersionHistoryDialogs ends this by taking the callback away.
    dialog->show (host, [held = dialog] (int) { held->hide(); });
}
/** Family texts may carry a suffix after ":"; folders go on with exactly one trailing slash. A backslash is a
    legal character of a file name here, so it is left as it is. */
void normaliseFamilyAndFolder (juce::String& family, juce::String& folder)
{
    // "Nova:2" becomes "Nova", and text without a colon is kept whole; "D:/lib//" becomes
    // "D:/lib/", and an empty folder becomes "/".
    family = family.upToFirstOccurrenceOf (":", false, false);
    while (folder.endsWithChar ('/'))
        folder = folder.dropLastCharacters (1);
    folder += "/";
}
} // namespace

Controller::Controller (MainComponent& mc, ProductManager& pm) : mainComponent (mc), productManager (pm) {}

//==============================================================================
void Controller::download (int productId)
{
    auto& product = productManager.getProduct (productId);

    if (!isMainProduct (product))
    {
        // Only an outdated in-development product gets the warning; an in-development product that
        // is not installed downloads without asking.
        if (product.inDevelopment && product.status.load() == product::outdated)
        {
            mainComponent.showDialog (
                "Update",
                quoted (product) +
                    " is in development. Are you sure you want to update? This may overwrite files you are working on.",
                " Stop | I understand ",
                [&pm = productManager, productId] (int answer)
                {
                    pm.resumeQueue();
                    if (answer == 1)
                        pm.download (productId, false);
                },
                false, {});
            return;
        }
        productManager.download (productId, false);
        return;
    }

    // A main product in any status other than notInstalled downloads without the expansion
    // question.
    if (product.status.load() != product::notInstalled)
    {
        productManager.download (productId, false);
        return;
    }

    const auto missing = productManager.getMissingExpansions (productId);
    // With no missing expansions there is nothing to offer, so it downloads directly.
    if (missing.count < 1)
    {
        productManager.download (productId, false);
        return;
    }

    mainComponent.showDialog (
        "Install All?",
        "Do you want to install all expansions for *{name}*?\n\nThis would require an additoinal *{size}* of space for "
        "*{num}* expansions.",
        "Install required|Install all",
        [&pm = productManager, productId] (int answer)
        {
            pm.resumeQueue();
            // Answer 0 ("Install required") passes false; any other answer passes true.
            pm.download (productId, answer != 0);
        },
        false,
        {{"name", product.displayName},
         {"size", formatInstallSize (missing.bytes)},
         {"num", juce::String (missing.count)}});
}

void Controller::deleteProduct (int productId)
{
    auto& product = productManager.getProduct (productId);
    auto uninstall = [&pm = productManager, productId] (int answer)
    {
        if (answer == 1)
            pm.deleteProduct (productId);
    };

    // In-development products always get this plain dialog rather than the keyed confirmation.
    if (product.inDevelopment)
    {
        mainComponent.showDialog ("Uninstall",
                                  "This product is under development. Are you sure you want to uninstall " +
                                      quoted (product) + "? This will delete files you are working on.",
                                  " Stop | I understand ", uninstall, false, {});
        return;
    }

    MainComponent::showConfirmation (&mainComponent, "Uninstall",
                                     "Are you sure you want to uninstall " + quoted (product) + "?",
                                     " Keep | Uninstall ", uninstall, confirmDestructiveKey, {});
}

void Controller::deepVerify (int productId)
{
    auto& product = productManager.getProduct (productId);
    // Main products and products not in development verify without asking.
    if (isMainProduct (product) || !product.inDevelopment)
    {
        productManager.verifyProduct (productId, true, true);
        return;
    }

    mainComponent.showDialog (
        "Verify",
        quoted (product) +
            " is in development. Are you sure you want to verify? This may overwrite files you are working on.",
        " Stop | I understand ",
        [&pm = productManager, productId] (int answer)
        {
            pm.resumeQueue();
            if (answer == 1)
                pm.verifyProduct (productId, true, true);
        },
        false, {});
}

void Controller::cancelDownload (int productId)
{
    auto& product = productManager.getProduct (productId);
    const auto activity = product.activity.load();
    // Only an active queued or downloading product that is not also queued for verifying gets a
    // confirmation; everything else is cancelled at once.
    if ((activity != product::queued && activity != product::downloading) ||
        productManager.isQueuedForVerify (productId))
    {
        productManager.cancelDownload (productId, true);
        return;
    }

    // The queue is paused while the user decides and resumed on either answer.
    productManager.pauseQueue();
    MainComponent::showConfirmation (&mainComponent, "Cancel", "Stop downloading " + quoted (product) + "?",
                                     " Continue | Stop ",
                                     [&pm = productManager, productId] (int answer)
                                     {
                                         pm.resumeQueue();
                                         if (answer == 1)
                                             pm.cancelDownload (productId, true);
                                     },
                                     confirmDestructiveKey, {});
}

//==============================================================================
void Controller::versionHistory (int productId)
{
    auto& product = productManager.getProduct (productId);
    // The top-level window both hosts the dialog and sets the viewer's size.
    auto* window = mainComponent.getTopLevelComponent();
    showVersionHistory (*window, *window,
                        versionHistoryRequest (juce::String (product.family), juce::String (product.version)),
                        dialogMarkdownStyle (mainComponent));
}

std::shared_ptr<Talmo::ModalDialog> Controller::showVersionHistory (juce::Component& host,
                                                                    juce::Component& viewerSizeSource,
                                                                    const juce::URL& request,
                                                                    const Talmo::MarkdownViewerComponent::Style& style)
{
    // An empty answer counts as failure, even from a server that was reached but sent nothing.
    const auto answer = Talmo::readEntireTextStream (request, true);

    if (answer.isEmpty())
    {
        auto dialog = makeSelfHeldDialog ("Error", "Can not connect to *" + webDomain() + "*.");
        dialog->insets = juce::BorderSize<int> (120, 80, 36, 80);
        showSelfHeld (dialog, host);
        return dialog;
    }

    auto* viewer = new Talmo::MarkdownViewerComponent();
    // The viewer is 400 px smaller than the size source each way, clamped at 0: a 1200 x 800
    // window gives 800 x 400.
    viewer->setSize (juce::jmax (0, viewerSizeSource.getWidth() - 400),
                     juce::jmax (0, viewerSizeSource.getHeight() - 400));
    viewer->setStyle (style);
    viewer->setText (answer);

    auto dialog = makeSelfHeldDialog ("Version History", {});
    dialog->insets = juce::BorderSize<int> (90, 50, 50, 50);
    dialog->clearComponents();
    dialog->addComponent (viewer, false);
    dialog->addSpacer (5);
    showSelfHeld (dialog, host);

    // onLayout may run after the size source is gone; the viewer then keeps its last size.
    juce::Component::SafePointer<juce::Component> sizeSource (&viewerSizeSource);
    dialog->onLayout = [viewer, sizeSource]
    {
        if (sizeSource != nullptr)
            viewer->setSize (juce::jmax (0, sizeSource->getWidth() - 400),
                             juce::jmax (0, sizeSource->getHeight() - 400));
    };
    // The caller gets a second owner it may simply drop; the callback's copy keeps the dialog
    // alive.
    return dialog;
}

void Controller::releaseVersionHistoryDialogs (juce::Component& owner)
{
    std::vector<juce::Component::SafePointer<Talmo::ModalDialog>> open;
    // A shown dialog lies in a wrapper over its host.
    auto collect = [&open] (juce::Component& host)
    {
        // Searches exactly two levels, host children as wrappers and their children as dialogs;
        // anything nested deeper is not found.
        for (auto* wrapper : host.getChildren())
            for (auto* child : wrapper->getChildren())
                if (child->getComponentID() == versionHistoryDialogId)
                    if (auto* dialog = dynamic_cast<Talmo::ModalDialog*> (child))
                        open.emplace_back (dialog);
    };
    collect (owner);
    // Skipped when the owner is itself the top-level component, so its dialogs are not collected
    // twice.
    if (auto* top = owner.getTopLevelComponent(); top != &owner)
        collect (*top);

    for (auto& dialog : open)
    {
        // Reads null when the dialog was deleted after being collected.
        if (dialog == nullptr)
            continue;
        // Cleared first so that the layout callback cannot reach the viewer while the dialog is
        // torn down.
        dialog->onLayout = nullptr;
        // The callback holds the last reference: dropping it frees the dialog and its viewer.
        auto callback = std::move (dialog->resultCallback);
        dialog->resultCallback = nullptr;
        // The callback is destroyed from a local after the member is already empty, so the dialog
        // is freed while none of its members is being assigned.
        callback = nullptr;
    }
}

//==============================================================================
void Controller::showError (const juce::String& message)
{
    mainComponent.errorOccurred (message);
}

void Controller::moveLibraryFolder (juce::String family, juce::String folder)
{
    normaliseFamilyAndFolder (family, folder);
    productManager.moveContentFolder (family, juce::File (folder));
}

void Controller::setLibraryFolder (juce::String family, juce::String folder)
{
    productManager.stopAllJobs();
    normaliseFamilyAndFolder (family, folder);
    // The folder is passed as text, with exactly one trailing slash.
    productManager.setLibraryFolder (family, folder, true);

    const auto rights = Talmo::getAccessRights (juce::File (folder));
    // Bit 4 is logged as read and bit 2 as write: rights 6 gives "RW", 4 gives "R-".
    Talmo::Logging::logMessage ("Family: " + family + " @ " + folder + " : " + ((rights & 4) != 0 ? "R" : "-")
                                    + ((rights & 2) != 0 ? "W" : "-"),
                                2);
}

//==============================================================================
Talmo::MarkdownViewerComponent::Style Controller::dialogMarkdownStyle (juce::Component& component)
{
    Talmo::MarkdownViewerComponent::Style style;
    style.textColour = juce::Colour (0xffffffff);
    style.heading1Colour = juce::Colour (0xff57c6f6);
    style.heading2Colour = juce::Colours::white.withAlpha (0.7f);
    style.heading3Colour = juce::Colour (0xffffffff);
    style.ruleColour = juce::Colours::white.withAlpha (0.5f);
    // Uses the application's look-and-feel font when there is one, otherwise a plain 16-point
    // font.
    if (auto* lookAndFeel = dynamic_cast<Talmo::LookAndFeel*> (&component.getLookAndFeel()))
        style.font = lookAndFeel->getFont (16.0f);
    else
        style.font = juce::Font (16.0f);
    style.textHeight = 18.0f;
    style.heading1Height = 30.0f;
    style.heading2Height = 16.0f;
    style.heading3Height = 16.0f;
    style.heading1SpaceAbove = 0;
    style.heading2SpaceAbove = 0;
    style.heading1SpaceBelow = 0;
    style.cornerRadius = 8.0f;
    return style;
}

juce::String Controller::versionHistoryAddress()
{
    // The base has no trailing slash, so this always yields a single slash before "version/".
    return historyAddress + "/version/";
}

juce::URL Controller::versionHistoryRequest (const juce::String& family, const juce::String& version)
{
    // The family is sent in lower case, so "Nova" is sent as family=nova.
    return juce::URL (versionHistoryAddress())
        .withParameter ("family", family.toLowerCase())
        .withParameter ("version", version);
}

juce::String Controller::webDomain()
{
    auto domain = juce::URL (websiteAddress).getDomain();
    if (domain.startsWithIgnoreCase ("www."))
        domain = domain.substring (4);
    return domain;
}

juce::String Controller::formatInstallSize (juce::int64 bytes)
{
    // Decimal units with one decimal place, matching the drive list.
    return Talmo::formatFileSize (bytes, 1000, 1, true);
}
