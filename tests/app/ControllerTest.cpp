/*
 * Tests the controller that stands between the main component's questions and the product manager.
 * Each user action (download, uninstall, verify, cancel) either queues work at once or asks first,
 * and the answer decides what is queued and whether a paused queue resumes. The fixture pairs a
 * real manager, pointed at a local port that never answers, with a main component whose dialog can
 * be pressed from the test. It also registers the family Alpha with a library folder in the
 * sandbox. product() sets a record's state, expectQuestion() waits for the dialog, and queued()
 * reads back which of the three products sit in the queue.
 */
#include "app/Controller.h"
#include "app/MainComponentFixture.h"
#include "products/ProductManagerFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

namespace
{
/** A product manager of its own beside a main component whose dialog service asks the questions. Its service
    address is a local port that accepts connections and never answers, so that no request leaves the machine. */
class ControllerTest : public Talmo::Test::ProductManagerTest, public Talmo::Test::MainComponentFixture
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port; getBoundPort reads it back to build the
        // manager's address.
        ASSERT_TRUE (silentService.createListener (0, "127.0.0.1"));
        createManager ("https://127.0.0.1:" + juce::String (silentService.getBoundPort()));

        createMain();
        // The controller is built on the main component and the manager, so both are created
        // before it.
        controller = std::make_unique<Controller> (*main, *manager);

        // The family's settings file is written before addFamily, so the family starts with its
        // library folder inside the sandbox.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
        familySettings.set ("/library_folder", sandbox.folder ("library").getFullPathName());
        ASSERT_TRUE (familySettings.save());
        manager->addFamily ("Alpha");
    }

    void TearDown() override
    {
        // Teardown runs in reverse: the controller goes before the main component, and the jobs
        // are stopped before the listener closes and the base fixture cleans up.
        controller.reset();
        destroyMain();
        manager->stopAllJobs();
        silentService.close();
        ProductManagerTest::TearDown();
    }

    /** The main product 1 with the expansions 2 and 3, all of family Alpha, each in its given state. */
    product::Instance& product (int id, const char* category, bool inDevelopment, int status)
    {
        // Adds the product only the first time, so the loop in the table test updates one record
        // per id instead of adding duplicates.
        if (!manager->hasProduct (id))
            add (id, "Product " + juce::String (id));
        auto& record = manager->getProduct (id);
        record.category = category;
        record.inDevelopment = inDevelopment;
        record.status = status;
        return record;
    }

    /** Waits for the question the controller has asked (or for none: the title is empty). */
    void expectQuestion (const juce::String& title, const juce::StringArray& buttons = {})
    {
        // Absence cannot be waited for, only given time: 50 ms of message loop, and then no dialog
        // may be showing.
        if (title.isEmpty())
        {
            runMessageLoopFor (50);
            EXPECT_FALSE (main->isDialogShowing()) << main->dialog.title;
            return;
        }
        // An ASSERT here returns only from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isDialogShowing(); })) << "no " << title;
        EXPECT_EQ (main->dialog.title, title);
        if (!buttons.isEmpty())
            EXPECT_EQ (main->dialog.buttonTexts, buttons);
    }

    std::set<int> queued() const
    {
        std::set<int> ids;
        // A negative queue position means not queued, so only ids at position 0 or above are
        // collected.
        for (int id : {1, 2, 3})
            if (manager->getQueuePosition (id) >= 0)
                ids.insert (id);
        return ids;
    }

    juce::StreamingSocket silentService;
    std::unique_ptr<Controller> controller;
};

constexpr int notInstalled = product::notInstalled;
constexpr int outdated = product::outdated;
constexpr int installed = product::installed;

TEST_F (ControllerTest, DownloadAsksOnlyWhereTheTableSaysAndQueuesByTheAnswer)
{
    struct Case
    {
        const char* what;
        int id;
        const char* category;
        bool inDevelopment;
        int status;
        int expansionStatus; // of the expansions 2 and 3 when the main product is asked for
        const char* question;
        int answer;
        std::set<int> queuedAfter;
    };
    const std::vector<Case> cases{
        {"expansion in development, outdated: Stop", 2, "exp", true, outdated, notInstalled, "Update", 0, {}},
        {"expansion in development, outdated: I understand", 2, "exp", true, outdated, notInstalled, "Update", 1, {2}},
        {"expansion in development, not installed", 2, "exp", true, notInstalled, notInstalled, "", -1, {2}},
        {"expansion outdated", 2, "exp", false, outdated, notInstalled, "", -1, {2}},
        {"main product in development, outdated", 1, "main", true, outdated, notInstalled, "", -1, {1}},
        {"main product outdated with missing expansions", 1, "main", false, outdated, notInstalled, "", -1, {1}},
        {"main product, missing expansions: Install required",
         1,
         "main",
         false,
         notInstalled,
         notInstalled,
         "Install All?",
         0,
         {1}},
        {"main product, missing expansions: Install all",
         1,
         "main",
         false,
         notInstalled,
         notInstalled,
         "Install All?",
         1,
         {1, 2, 3}},
        {"main product, expansions installed", 1, "main", false, notInstalled, installed, "", -1, {1}},
        {"category other than main counts as an expansion", 1, "Main", false, notInstalled, notInstalled, "", -1, {1}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        manager->stopAllJobs();
        // Stopping the jobs of the previous case and letting them hand back their products resets
        // the queue before the states are set again.
        runMessageLoopFor (100); // the stopped jobs hand their products back on the message thread
        // The baseline first, then the product under test overrides its own record; for id 1 that
        // replaces the installed main product.
        product (1, "main", false, installed);
        product (2, "exp", false, c.expansionStatus);
        product (3, "exp", false, c.expansionStatus);
        product (c.id, c.category, c.inDevelopment, c.status);
        // The queue is paused before the action, so the test can tell whether the answer, or the
        // lack of a question, resumes it.
        manager->pauseQueue();

        controller->download (c.id);
        // Looked at before the message loop runs: the queued jobs fail soon and leave the queue.
        const auto queuedAtOnce = queued();
        // A non-empty question text means the case expects a dialog.
        if (*c.question != 0)
        {
            ASSERT_NO_FATAL_FAILURE (expectQuestion (c.question));
            EXPECT_TRUE (queued().empty()) << "nothing is queued before the answer";
            press (c.answer);
            EXPECT_FALSE (manager->isQueuePaused()) << "every answer resumes the queue";
            EXPECT_EQ (queued(), c.queuedAfter);
        }
        else
        {
            EXPECT_EQ (queuedAtOnce, c.queuedAfter);
            expectQuestion ({});
            EXPECT_TRUE (manager->isQueuePaused()) << "a direct download leaves the queue alone";
        }
    }
}

TEST_F (ControllerTest, InstallAllNamesTheProductTheSizeAndTheNumberOfExpansions)
{
    // Sizes are shown with one decimal cut off, and a whole number drops its ".0": 1.96e9 gives
    // "1.9 GB" and 2e9 gives "2 GB".
    EXPECT_EQ (Controller::formatInstallSize (1960000000), "1.9 GB");
    EXPECT_EQ (Controller::formatInstallSize (2000000000), "2 GB");

    product (1, "main", false, notInstalled).displayName = "Alpha Grand";
    product (2, "exp", false, notInstalled);
    // The in-development expansion is not counted, so the message names one expansion.
    product (3, "exp", true, notInstalled); // in development: never offered
    controller->download (1);
    ASSERT_NO_FATAL_FAILURE (expectQuestion ("Install All?", {"Install required", "Install all"}));
    // The expected size comes from the manager's own sum, so the test checks the wording without
    // fixing the byte count.
    const auto missing = manager->getMissingExpansions (1);
    EXPECT_EQ (main->dialog.message,
               "Do you want to install all expansions for *Alpha Grand*?\n\nThis would require an additoinal *" +
                   Controller::formatInstallSize (missing.bytes) + "* of space for *1* expansions.");
    // The question is closed before teardown so no dialog outlives the test.
    press (0);
}

TEST_F (ControllerTest, UninstallVerifyAndCancelQuestionsAndTheQueueAroundThem)
{
    // Uninstall: asked, the queue left as it was, the product deleted only on "Uninstall".
    Talmo::Test::LogWatch log;
    product (1, "main", false, installed).displayName = "Alpha";
    // Pausing first lets the test see that declining the uninstall leaves the pause in place.
    manager->pauseQueue();
    controller->deleteProduct (1);
    ASSERT_NO_FATAL_FAILURE (expectQuestion ("Uninstall", {"Keep", "Uninstall"}));
    EXPECT_EQ (main->dialog.message, "Are you sure you want to uninstall \"Alpha\"?");
    press (0);
    EXPECT_TRUE (manager->isQueuePaused());
    // Time for a delete to start, if one had wrongly been queued; the log must not show it.
    runMessageLoopFor (50);
    EXPECT_FALSE (log.contains ("Deleting product"));

    // Verify: an expansion in development asks; "Stop" verifies nothing but resumes the queue.
    product (2, "exp", true, installed);
    controller->deepVerify (2);
    ASSERT_NO_FATAL_FAILURE (expectQuestion ("Verify", {"Stop", "I understand"}));
    press (0);
    EXPECT_FALSE (manager->isQueuePaused());
    EXPECT_FALSE (manager->isQueuedForVerify (2));
    // A main product in development is verified without a question.
    product (1, "main", true, installed);
    controller->deepVerify (1);
    expectQuestion ({});
    // Clears the verify job of product 1 before the cancel section counts the queue.
    manager->stopAllJobs();

    // Cancel: the queue is paused while the question is open; "Continue" keeps the download.
    product (3, "exp", false, notInstalled);
    controller->download (3);
    ASSERT_EQ (queued(), std::set<int>{3});
    // An active download asks before it is cancelled, and the queue is paused while the question
    // is open; both answers resume it.
    controller->cancelDownload (3);
    EXPECT_TRUE (manager->isQueuePaused());
    ASSERT_NO_FATAL_FAILURE (expectQuestion ("Cancel", {"Continue", "Stop"}));
    EXPECT_EQ (main->dialog.message, "Stop downloading \"Product 3\"?");
    press (0);
    EXPECT_FALSE (manager->isQueuePaused());
    EXPECT_EQ (queued(), std::set<int>{3});
    controller->cancelDownload (3);
    ASSERT_NO_FATAL_FAILURE (expectQuestion ("Cancel"));
    press (1);
    EXPECT_FALSE (manager->isQueuePaused());
    // After Stop the product leaves the queue and returns to idle on the message thread, so the
    // test waits for both.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return queued().empty() && manager->getProduct (3).isIdle(); }));
    // An idle product is cancelled without a question.
    controller->cancelDownload (3);
    expectQuestion ({});
}

TEST_F (ControllerTest, WithDestructiveQuestionsOffOnlyTheInDevelopmentUninstallStillAsks)
{
    mainSettings->set ("/confirmDestructive", false);

    product (3, "exp", false, notInstalled);
    controller->download (3);
    ASSERT_EQ (queued(), std::set<int>{3});
    controller->cancelDownload (3);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return queued().empty(); }));
    EXPECT_FALSE (manager->isQueuePaused());
    EXPECT_FALSE (main->isDialogShowing());

    Talmo::Test::LogWatch log;
    product (1, "main", false, installed);
    controller->deleteProduct (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("Deleting product: Product 1"); }))
        << "uninstalled without a question";
    EXPECT_FALSE (main->isDialogShowing());

    product (2, "exp", true, installed).displayName = "Draft";
    controller->deleteProduct (2);
    ASSERT_NO_FATAL_FAILURE (expectQuestion ("Uninstall", {"Stop", "I understand"}));
    EXPECT_EQ (main->dialog.message, "This product is under development. Are you sure you want to uninstall \"Draft\"? "
                                     "This will delete files you are working on.");
    press (0);
    runMessageLoopFor (50);
    EXPECT_FALSE (log.contains ("Deleting product: Draft"));
}

TEST (ControllerAddresses, VersionNotesAreAskedForTheFamilyInLowerCase)
{
    // The family name is sent lower-cased and the version as given. The address printed without
    // parameters is the version endpoint, and the two values travel as named parameters.
    const auto request = Controller::versionHistoryRequest ("CORVEL", "2.4.1");
    EXPECT_EQ (request.toString (false), historyAddress + "/version/");
    EXPECT_EQ (request.getParameterNames(), juce::StringArray ({"family", "version"}));
    EXPECT_EQ (request.getParameterValues(), juce::StringArray ({"corvel", "2.4.1"}));
    EXPECT_EQ (Controller::webDomain(), "talmo.example");
}
} // namespace
