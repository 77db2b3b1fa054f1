/*
 * Builds the main window's content. The constructor links sign-in, the product manager, the
 * sidebar and the settings page, opens the log, checks write access before looking for updates,
 * starts the crash-report upload, and ends by calling productsChanged. productsChanged rebuilds
 * one page per product family plus the queue page. showPage switches among them by index: -1 is
 * the queue, -2 the settings page, and an index past the last page shows the loading screen.
 * taskStateChanged drives a progress dialog while content is moved. The destructor stops listening
 * and closes dialogs before it deletes the pages, last page first.
 */
#include "app/MainComponent.h"

#include "app/AccountMenu.h"

#include "app/AppGlobals.h"
#include "app/GUI_LookAndFeel.h"
#include "app/Palette.h"
#include "core/Logging.h"
#include "products/ApplicationHooks.h"
#include "toolkit/IconPath.h"

namespace
{
// The application name and version are joined at compile time; the text becomes the log's creator.
constexpr const char* productText = JUCE_APPLICATION_NAME_STRING " " JUCE_APPLICATION_VERSION_STRING;
} // namespace

MainComponent::MainComponent (Talmo::JsonFile& settingsFile)
    : curlManager (Talmo::CurlManager::getInstance()),
      autoUpdater (serviceBaseAddress),
      settings (settingsFile),
      loginForm (1013),
      serverLogin (applicationDataFolder, "nimbra", serviceBaseAddress),
      progressBar (progress),
      productManager (serverLogin, settings),
      progressFormatter (productManager),
      metadata (productManager, serverLogin),
      controller (*this, productManager),
      sidebar (settings, productManager, progressFormatter, [this] (int index) { showPage (index); }),
      settingsPage (settings, controller, productManager)
{
    setOpaque (true);
    addAndMakeVisible (background);
    focusHighlighter.setAlpha (0.0f);

    // The component receives both its own action messages and the product manager's.
    addActionListener (this);
    productManager.addActionListener (this);

    // The logging singleton may be absent, so each use checks it for null.
    if (auto* logger = Talmo::Logging::getInstance())
        logger->creator = productText;

    if (auto* logger = Talmo::Logging::getInstance())
        logger->openLogFile (applicationDataFolder.getChildFile ("log"));

    // The hidden log window is made now: made by the account menu's first opening, its new native window took the
    // click that opened the menu, and the menu never showed.
    Talmo::getLogWindow (*this);

    setSize (1113, 1113);
    addAndMakeVisible (sidebar);
    addChildComponent (settingsPage);

    loginForm.headerColour = GUI_LookAndFeel::modalTitleColour;
    loginForm.setBackdrop (loginForm.bodyColour.withMultipliedBrightness (0.5f), 0);
    loginForm.setName ("Sign in to Talmo");
    loginForm.submitButton.icon = Talmo::Icons::loginSignUp;
    loginForm.submitButton.setButtonText ("Sign in");
    loginForm.coverText = "Logging you in.\n\nPlease wait.";
    loginForm.onSubmit = [this] { signIn(); };

    addAndMakeVisible (avatar);
    avatar.setSize (49, 49);
    avatar.onClick = [this] { AccountMenu::show (*this); };

    // Without write access the start-up stops at its error; crash reports are still looked after.
    if (checkWriteAccess())
        checkForUpdates();

    crashReporter.install ("nimbra", JUCE_APPLICATION_NAME_STRING, JUCE_APPLICATION_VERSION_STRING,
                           applicationDataFolder.getChildFile ("crashes"), 999999, serviceBaseAddress + "/crash/");
    // With no stored time the upload starts from 0.
    const auto lastUpload = settings.get<juce::int64> ("/lastCrashUpload", juce::int64 (0));
    crashReporter.uploadCrashes (2000, lastUpload,
                                 [safeThis = juce::Component::SafePointer<MainComponent> (this)] (bool ok,
                                                                                                  juce::int64 time)
                                 {
                                     // The callback can arrive after the component is gone; the
                                     // SafePointer then reads null. Only a successful upload
                                     // advances the stored time, so a failed one leaves it as it
                                     // was.
                                     if (safeThis == nullptr || !ok)
                                         return;
                                     safeThis->settings.set<juce::int64> ("/lastCrashUpload", time);
                                     safeThis->settings.save();
                                 });

    // Listening starts before the first productsChanged call, which builds the pages straight
    // away.
    productManager.addListener (this);
    addChildComponent (loadingScreen);
    productsChanged();
    avatar.toFront (false);
}

MainComponent::~MainComponent()
{
    // Listening ends first, before any page or dialog is taken down.
    productManager.removeListener (this);
    productManager.stopAllJobs();

    productManager.removeActionListener (this);
    removeActionListener (this);

    // Requests still waiting are never shown; their callbacks are dropped with them.
    waitingRequests.clear();
    releaseShownRequest();
    if (dialog.isVisible())
        dialog.hide();
    loginForm.hide();
    // A version-history dialog is otherwise freed only by its answer, so this owner releases any
    // that are still open.
    Controller::releaseVersionHistoryDialogs (*this);

    // Pages go before the members they were built on, last page first.
    loadingScreen.setVisible (false);
    queuePage.reset();
    while (!pages.isEmpty())
        pages.removeLast();
}

// Runs when the LoggerRelease member is destroyed. That happens after the destructor body, in
// reverse order of member declaration, and it deletes the logging singleton.
MainComponent::LoggerRelease::~LoggerRelease()
{
    Talmo::Logging::deleteInstance();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int s = juce::jmin (GUI_LookAndFeel::sidebarWidth, w);
    g.setColour (Palette::sidebarBackground);
    // The sidebar colour is filled one pixel past each edge so that no seam shows at the border. s
    // is clamped to the width, so a window narrower than 168 is all sidebar and gets a content
    // fill of width 0.
    g.fillRect (-1, -1, juce::jmax (0, s + 2), juce::jmax (0, h + 2));
    g.setColour (Palette::contentBackground);
    g.fillRect (s, 0, w - s, h);
}

void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int s = juce::jmin (GUI_LookAndFeel::sidebarWidth, w);

    avatar.setTopLeftPosition (w - 56, 21);
    focusHighlighter.setBounds (getLocalBounds());
    sidebar.setBounds (0, 0, s, h);

    // Pages sit 28 below the top with a 14-pixel margin on the right and at the bottom, clamped at
    // 0. In a 1113 x 1113 window the area is at (168, 28) and measures 931 x 1071.
    const juce::Rectangle<int> pageArea (s, 28, juce::jmax (0, (w - s) - 14), juce::jmax (0, (h - 28) - 14));
    // The account picture lies over the pages' top right corner: their scroll bars start below it.
    const int scrollBarTop = avatar.getBottom() + 7 - pageArea.getY();
    for (auto* page : pages)
    {
        page->setBounds (pageArea);
        page->setScrollBarTop (scrollBarTop);
    }
    if (queuePage != nullptr)
    {
        queuePage->setBounds (pageArea);
        queuePage->setScrollBarTop (scrollBarTop);
    }
    settingsPage.setBounds (pageArea);
    loadingScreen.setBounds (pageArea);
}

//==============================================================================
void MainComponent::productsChanged()
{
    // The old pages are removed before the new set is built. Replacing queuePage below deletes the
    // previous queue page as well.
    while (!pages.isEmpty())
        pages.removeLast();

    auto newQueuePage = std::make_unique<GUI_ContentArea> (productManager, progressFormatter, controller, metadata,
                                                           juce::String());
    newQueuePage->setQueueMode (true);
    // resized() below lays the page out, which builds its list with these.
    newQueuePage->filter = 4;
    newQueuePage->sortMode = 4;
    queuePage = std::move (newQueuePage);
    addChildComponent (*queuePage);

    // One page is built per family, in the order getFamilies returns them. showPage treats a
    // page's position in pages as its index.
    for (const auto& family : productManager.getFamilies())
        addChildComponent (pages.add (new GUI_ContentArea (productManager, progressFormatter, controller, metadata,
                                                           family)));

    resized();
    avatar.toFront (false);

    // The drive and folder checks run only once the pages exist.
    checkPaths();

    // An empty catalogue turns the loading screen's spinner into the "no products" state.
    loadingScreen.noProducts = productManager.catalogueEmpty;
    loadingScreen.spinner.setVisible (!loadingScreen.noProducts);
    loadingScreen.repaint();
}

void MainComponent::showPage (int index)
{
    // Leaving the settings page for any other index is refused while a family's library folder is
    // unusable. Only the first such family is named in the error, and the settings page stays
    // shown.
    if (index != -2 && settingsPage.isVisible())
    {
        juce::String message;
        for (const auto& family : productManager.getFamilies())
            if (!productManager.isLibraryFolderUsable (family))
            {
                message = "Please set a valid library folder for " + family;
                break;
            }

        if (message.isNotEmpty())
        {
            errorOccurred (message);
            return;
        }
    }

    for (int i = 0; i < pages.size(); ++i)
        pages[i]->setVisible (i == index);
    settingsPage.setVisible (index == -2);
    if (queuePage != nullptr)
        queuePage->setVisible (index == -1);
    // An index at or beyond the number of pages shows the loading screen. With 2 pages, index 3
    // shows it; -1 and -2 never do.
    loadingScreen.setVisible (index >= 0 && index >= pages.size());
}

void MainComponent::checkPaths()
{
    const auto missing = productManager.getMissingDriveFamilies();
    if (!missing.ok)
    {
        const auto families = missing.families;
        // The answer is the button's index in " Quit | Reset ": Quit is 0, Reset is 1. Quit runs
        // even when the component is gone. Reset needs the component, and it acts on the families
        // copied into the callback.
        showDialog ("Setup",
                    "Content drive not available. Please reconnect external drive and restart or reset to default "
                    "location?",
                    " Quit | Reset ",
                    [safeThis = juce::Component::SafePointer<MainComponent> (this), families] (int answer)
                    {
                        if (answer == 0)
                        {
                            Talmo::ApplicationHooks::quit();
                            return;
                        }
                        if (answer == 1 && safeThis != nullptr)
                        {
                            safeThis->settingsPage.resetToDefaultLocation (families);
                            safeThis->settingsPage.productsChanged();
                        }
                    },
                    false, {});
        return;
    }

    // The setup notice has no buttons and no callback; its id is kept in setupDialogId.
    if (!productManager.verifyContentFolders())
        setupDialogId = showDialog ("Setup", "Creating library folders", "", nullptr, false, {});
}

void MainComponent::errorOccurred (const juce::String& text)
{
    showDialog ("Error", text, "OK", nullptr, false, {});
}

void MainComponent::taskStateChanged (Task task, State state, float value)
{
    // Only content moves show progress; every other task is ignored.
    if (task != Task::moveContent)
        return;

    switch (state)
    {
        case State::started:
            // The progress bar was built on this double, so the later progress states only write
            // to it and the bar picks up the new value. Resetting it first keeps a previous move's
            // value from showing. The bar goes into the dialog's extras, and the dialog's id is
            // kept so that the finished state can hide it.
            progress = 0.0;
            progressBar.setSize (400, 25);
        {
            auto request = makeDialogRequest ("Move Content", "Moving content folder, please wait a moment.\n\n\n", "",
                                              nullptr);
            request->extras = { &progressBar };
            moveContentDialogId = postDialogRequest (std::move (request), false, {});
            break;
        }
        case State::progress:
            progress = static_cast<double> (value);
            break;
        case State::finished:
            hideDialog (moveContentDialogId);
            break;
    }
}
