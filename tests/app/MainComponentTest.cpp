/*
 * Tests the main component: how it rebuilds its pages when the product catalogue changes, where it
 * lays out its sidebar, pages and account picture, which page it shows, and how it raises dialogs.
 * The fixture writes a settings file for each family and registers the family before the test
 * calls `productsChanged`, which builds one page per family. The tests then drive `showPage`,
 * `taskStateChanged` and the dialog buttons directly. The quit action is swapped for a counter, so
 * a Quit button can be checked without ending the test run.
 */
#include "app/MainComponentFixture.h"
#include "core/Logging.h"
#include "core/platform/Elevator.h"
#include "products/ApplicationHooks.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <vector>

using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

namespace
{
// Each test gets a freshly created main component and a counting quit hook, and both are taken
// down again in reverse order.
class MainComponentTest : public ::testing::Test, public Talmo::Test::MainComponentFixture
{
protected:
    MainComponentTest()
    {
        // `setQuit` hands back the action it replaces, which the destructor puts back; until then
        // every quit only increments `quits`.
        previousQuit = Talmo::ApplicationHooks::setQuit ([this] { ++quits; });
        createMain();
    }

    ~MainComponentTest() override
    {
        // Main is destroyed while the counting hook is still installed, so the lambda capturing
        // `this` is removed only after anything that could call it is gone.
        destroyMain();
        Talmo::ApplicationHooks::setQuit (previousQuit);
    }

    // A family whose library folder is the given one (created when asked).
    void addFamily (const juce::String& family, const juce::File& folder, bool create = true)
    {
        if (create)
            folder.createDirectory();
        // The family's settings file gets its library folder before the family is added to the
        // product manager.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        familySettings.set ("/library_folder", folder.getFullPathName());
        // An ASSERT inside a void helper leaves only the helper on failure; the calling test
        // carries on.
        ASSERT_TRUE (familySettings.save());
        main->productManager.addFamily (family);
    }

    // All test folders live under the sandbox root, so they are discarded with the sandbox.
    juce::File folder (const juce::String& name) const { return sandbox.getRoot().getChildFile (name); }

    Talmo::Test::TestSandbox sandbox;
    Talmo::ApplicationHooks::Action previousQuit;
    int quits = 0;
};

// Before any catalogue there are no family pages, but a queue page already exists with filter and
// sort mode 4.
TEST_F (MainComponentTest, PagesAreRebuiltForEachCatalogue)
{
    EXPECT_TRUE (main->pages.isEmpty());
    ASSERT_NE (main->queuePage, nullptr);
    EXPECT_EQ (main->queuePage->filter, 4);
    EXPECT_EQ (main->queuePage->sortMode, 4);

    addFamily ("Alpha", folder ("lib/Alpha"));
    addFamily ("Beta", folder ("lib/Beta"));
    // The old address shows that `productsChanged` replaces the queue page rather than keeping it.
    const auto* oldQueue = main->queuePage.get();
    main->productsChanged();
    ASSERT_EQ (main->pages.size(), 2);
    EXPECT_NE (main->queuePage.get(), oldQueue);
    for (auto* page : main->pages)
    {
        EXPECT_EQ (page->getParentComponent(), main.get());
        EXPECT_FALSE (page->isVisible()) << "the sidebar picks the page";
    }
    EXPECT_FALSE (main->loadingScreen.noProducts);

    // An account without products: no family pages, the loading screen says so, without its spinner.
    main->productManager.reset();
    // After `reset`, an empty catalogue yields no family pages and the "no products" state of the
    // loading screen.
    main->productManager.catalogueEmpty = true;
    main->productsChanged();
    EXPECT_TRUE (main->pages.isEmpty());
    EXPECT_TRUE (main->loadingScreen.noProducts);
    EXPECT_FALSE (main->loadingScreen.spinner.isVisible());
}

TEST_F (MainComponentTest, LayoutGivesTheSidebarItsStripAndThePagesTheRest)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> sidebar, pageArea;
        juce::Point<int> avatar;
    };
    // The cases imply a sidebar 168 wide (or the full width when narrower) and a page area
    // starting at (168, 28) with 14 pixels kept free on the right and bottom. At 1113 × 900 that
    // gives 1113 − 168 − 14 = 931 by 900 − 28 − 14 = 858. The avatar sits at width − 56, so 1057.
    // At 150 × 30 both sizes would be negative and come out as 0.
    const std::vector<Case> cases {
        { 1113, 900, { 0, 0, 168, 900 }, { 168, 28, 931, 858 }, { 1057, 21 } },
        { 300, 100, { 0, 0, 168, 100 }, { 168, 28, 118, 58 }, { 244, 21 } },
        { 150, 30, { 0, 0, 150, 30 }, { 150, 28, 0, 0 }, { 94, 21 } },
    };

    addFamily ("Alpha", folder ("lib/Alpha"));
    main->productsChanged();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        main->setSize (c.width, c.height);
        EXPECT_EQ (main->sidebar.getBounds(), c.sidebar);
        EXPECT_EQ (main->settingsPage.getBounds(), c.pageArea);
        EXPECT_EQ (main->loadingScreen.getBounds(), c.pageArea);
        EXPECT_EQ (main->pages[0]->getBounds(), c.pageArea);
        EXPECT_EQ (main->queuePage->getBounds(), c.pageArea);
        EXPECT_EQ (main->avatar.getPosition(), c.avatar);

        // The pages' scroll bars run from below the account picture down to the pages' bottom, also once a page
        // has laid its grid out again.
        for (auto* page : { main->pages[0], main->queuePage.get() })
        {
            // Laying the grid out again must not move the scroll bar back under the avatar.
            page->rebuildList();
            auto& bar = page->grid.getVerticalScrollBar();
            // The scroll bar's bounds are mapped into main's coordinates so they can be compared
            // with the avatar and the page area.
            const auto barArea = main->getLocalArea (&bar, bar.getLocalBounds());
            EXPECT_FALSE (barArea.intersects (main->avatar.getBounds())) << barArea.toString();
            // With an empty page area (the 150 × 30 case) there is no bottom to match, so only the
            // overlap with the avatar is checked.
            if (!c.pageArea.isEmpty())
                EXPECT_EQ (barArea.getBottom(), c.pageArea.getBottom());
        }
    }
}

TEST_F (MainComponentTest, PaintsTheSidebarStripAndThePageColour)
{
    main->setSize (1113, 900);
    juce::Image image (juce::Image::ARGB, 1113, 900, true);
    {
        juce::Graphics g (image);
        main->paintEntireComponent (g, true);
    }
    // Points clear of the glow behind the pages (168 to 716 across, 548 down) and of the account button.
    EXPECT_EQ (image.getPixelAt (10, 890).getARGB(), 0xff13161bu);
    // Columns 167 and 168 lie on either side of the sidebar edge at x = 168, so the colour must
    // change exactly there.
    EXPECT_EQ (image.getPixelAt (167, 890).getARGB(), 0xff13161bu);
    EXPECT_EQ (image.getPixelAt (168, 890).getARGB(), 0xff191f26u);
    EXPECT_EQ (image.getPixelAt (1105, 890).getARGB(), 0xff191f26u);
}

// Non-negative indices of existing pages show that family page, −1 shows the queue, −2 the
// settings, and an index with no page (2) the loading screen. The last case returns to 0 to show
// that earlier pages are hidden again.
TEST_F (MainComponentTest, ShowPageMakesExactlyOnePageVisible)
{
    addFamily ("Alpha", folder ("lib/Alpha"));
    addFamily ("Beta", folder ("lib/Beta"));
    main->productsChanged();

    struct Case
    {
        int index;
        std::vector<bool> families;
        bool queue, settings, loading;
    };
    const std::vector<Case> cases {
        { 0, { true, false }, false, false, false },  { 1, { false, true }, false, false, false },
        { -1, { false, false }, true, false, false }, { -2, { false, false }, false, true, false },
        { 2, { false, false }, false, false, true },  { 0, { true, false }, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        main->showPage (c.index);
        EXPECT_EQ (main->pages[0]->isVisible(), c.families[0]);
        EXPECT_EQ (main->pages[1]->isVisible(), c.families[1]);
        EXPECT_EQ (main->queuePage->isVisible(), c.queue);
        EXPECT_EQ (main->settingsPage.isVisible(), c.settings);
        EXPECT_EQ (main->loadingScreen.isVisible(), c.loading);
    }
}

TEST_F (MainComponentTest, AnOpenDialogStaysAboveWhatACatalogueBringsAndRaises)
{
    main->setSize (1113, 900);
    main->setVisible (true); // hit tests find nothing in a hidden component
    // The dialog is opened before there is any catalogue, so everything the catalogue adds later
    // arrives after it.
    main->showDialog ("Licensing Information", "Notices", " OK ", nullptr, false, {});
    ASSERT_TRUE (waitForDialog ("Licensing Information"));

    // The catalogue arrives while the dialog is open: new pages, the account button to the front, a page shown;
    // then the loading screen for a family without a page.
    addFamily ("Alpha", folder ("lib/Alpha"));
    addFamily ("Beta", folder ("lib/Beta"));
    main->productsChanged();
    main->showPage (0);
    ASSERT_TRUE (main->pages[0]->isVisible());

    const auto dialogCentre = main->dialog.getBoundsInParent().getCentre();
    // A point counts as covered when the hit test lands on the dialog wrapper or on anything
    // inside it.
    const auto covers = [this] (juce::Point<int> point)
    {
        auto* hit = main->getComponentAt (point);
        return hit == &main->dialog.wrapper || main->dialog.wrapper.isParentOf (hit);
    };
    // The last child is the front-most one, so the wrapper must still be on top after the avatar
    // was brought forward.
    EXPECT_EQ (main->getChildren().getLast(), &main->dialog.wrapper);
    EXPECT_TRUE (covers (dialogCentre));
    EXPECT_TRUE (covers (main->avatar.getBounds().getCentre()));

    // Index 5 has no page, so the loading screen is shown, and it must still be under the dialog.
    main->showPage (5);
    ASSERT_TRUE (main->loadingScreen.isVisible());
    EXPECT_TRUE (covers (main->loadingScreen.getBounds().getCentre()));
    EXPECT_TRUE (showing ("Licensing Information"));
}

TEST_F (MainComponentTest, LeavingTheSettingsIsRefusedWithoutAUsableLibraryFolder)
{
    addFamily ("Alpha", folder ("lib/Alpha"));
    addFamily ("Beta", folder ("lib/Beta"));
    main->productsChanged();
    // Lets pending messages from the catalogue change run before the settings page is opened.
    runMessageLoopFor (50);

    // The settings page is entered while Beta's folder still exists; only the later switch away
    // from it meets the missing folder.
    main->showPage (-2);
    folder ("lib/Beta").deleteRecursively();

    // Selecting the settings page itself never checks.
    main->showPage (-2);
    runMessageLoopFor (50);
    EXPECT_FALSE (main->isDialogShowing());

    // Leaving the settings with Beta's folder gone is refused: an error dialog appears and the
    // settings page stays in view.
    main->showPage (0);
    ASSERT_TRUE (waitForDialog ("Error"));
    EXPECT_EQ (main->dialog.message, "Please set a valid library folder for Beta");
    EXPECT_TRUE (main->settingsPage.isVisible());
    EXPECT_FALSE (main->pages[0]->isVisible());
    // Presses the dialog's first button to dismiss it.
    press (0);

    // Once the folder exists again, the same kind of switch goes through without a dialog.
    folder ("lib/Beta").createDirectory();
    main->showPage (1);
    EXPECT_TRUE (main->pages[1]->isVisible());
    EXPECT_FALSE (main->settingsPage.isVisible());
}

TEST_F (MainComponentTest, AMissingContentDriveAsksToQuitOrReset)
{
    addFamily ("Alpha", folder ("lib/Alpha"));
    // `create` is false and the path lies on a drive that is not mounted, so the folder cannot
    // exist.
    addFamily ("Gamma", juce::File ("/media/nobody-here/Gone Stick/Talmo/Gamma library"), false);
    main->productsChanged();

    ASSERT_TRUE (waitForDialog ("Setup"));
    EXPECT_EQ (main->dialog.message,
               "Content drive not available. Please reconnect external drive and restart or reset to default location?");
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "Quit", "Reset" }));

    // The first button is Quit, and it must call the quit hook exactly once.
    press (0);
    EXPECT_EQ (quits, 1);
    EXPECT_FALSE (main->isDialogShowing());

    // Reset stays in the program.
    main->productsChanged();
    // A second `productsChanged` finds the drive still missing and asks again.
    ASSERT_TRUE (waitForDialog ("Setup"));
    // Reset is the second button; the count stays at 1.
    press (1);
    EXPECT_EQ (quits, 1);
}

TEST_F (MainComponentTest, LibraryFoldersThatCannotBeMadeShowUntilTheJobEnds)
{
    // A folder below a file can be made by nobody: the elevated job tries, and its end closes the dialog.
    // The elevated step takes a second, as a prompt would, so that the dialog is there to be seen before it ends.
    Talmo::Elevator::setElevationCommand ({ "/bin/sh", "-c", "sleep 1; exec \"$@\"", "sh" });
    // "blocker" is a plain file, so no folder can be created beneath it, with or without
    // elevation.
    ASSERT_TRUE (folder ("blocker").replaceWithText ("a file"));
    addFamily ("Alpha", folder ("blocker/Alpha"), false);
    main->productsChanged();
    ASSERT_TRUE (waitForDialog ("Setup"));
    EXPECT_EQ (main->dialog.message, "Creating library folders");
    EXPECT_TRUE (main->dialog.buttonTexts.isEmpty());

    // The dialog has no buttons; only the end of the elevated job closes it, and the wait is
    // capped at 20 seconds.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return !main->dialog.isVisible(); }, 20000));
    // Restores the default elevation command so later tests do not inherit the delay.
    Talmo::Elevator::setElevationCommand ({});
}

TEST_F (MainComponentTest, AContentMoveShowsItsProgressInADialog)
{
    main->taskStateChanged (Task::moveContent, State::started, 0.0f);
    ASSERT_TRUE (waitForDialog ("Move Content"));
    EXPECT_EQ (main->dialog.message, "Moving content folder, please wait a moment.");
    EXPECT_TRUE (main->dialog.buttonTexts.isEmpty());
    // While a move runs, the progress bar is placed inside the dialog at 400 × 25.
    EXPECT_EQ (main->progressBar.getParentComponent(), &main->dialog);
    EXPECT_EQ (main->progressBar.getWidth(), 400);
    EXPECT_EQ (main->progressBar.getHeight(), 25);
    EXPECT_EQ (main->progress, 0.0);

    main->taskStateChanged (Task::moveContent, State::progress, 0.5f);
    // Each progress report is stored in `progress`, which the bar displays.
    EXPECT_EQ (main->progress, 0.5);
    main->taskStateChanged (Task::moveContent, State::progress, 1.0f);
    EXPECT_EQ (main->progress, 1.0);

    main->taskStateChanged (Task::moveContent, State::finished, 1.0f);
    EXPECT_FALSE (main->dialog.isVisible());
    // After `finished`, the progress bar must no longer be among the dialog's components.
    for (const auto& [component, owned] : main->dialog.components)
        EXPECT_NE (component, &main->progressBar);
}

TEST_F (MainComponentTest, NothingIsLoggedOnceTheLoggerIsGone)
{
    // Closing the window while the catalogue still loads hides the loading screen, which logs the start-up time.
    main->showPage (0);
    // With no catalogue there is no page 0, so the loading screen is what is shown.
    ASSERT_TRUE (main->loadingScreen.isVisible());
    destroyMain();

    // A log call after the logger was deleted would have made a new one and left its text there.
    auto* logger = Talmo::Logging::getInstance();
    // `getInstance` must still give a logger here; it should hold no entries written during
    // teardown.
    ASSERT_NE (logger, nullptr);
    for (const auto& entry : logger->getEntries())
        ADD_FAILURE() << "logged after the logger was deleted: " << entry.text;
}
} // namespace
