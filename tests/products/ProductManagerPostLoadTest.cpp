/*
 * Tests the work startPostLoadTasks starts once a catalogue is loaded. Families not yet
 * deep-verified each get a first-run job on the task pool, counted as a pending request, and
 * outdated products are queued for auto-update only after the pending count falls to zero. Pending
 * requests carry a generation, so after reset an answer to an earlier catalogue ends nothing. The
 * fixture's helpers write family settings files, build product records and pick lines out of the
 * captured log and action messages. The last tests cover the queue's installer check and quitting
 * only after the task pool's earlier jobs.
 */
#include "ProductManagerFixture.h"

#include "products/ApplicationHooks.h"
#include "products/FirstRunJob.h"

namespace
{
using Talmo::Logging;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

class PostLoadTest : public Talmo::Test::ProductManagerTest
{
protected:
    /** A family whose library folder exists, recorded as after an earlier run. */
    void addFamily (const juce::String& name, bool deepVerified)
    {
        // The settings file is written before addFamily, so the family starts out as an earlier
        // run left it.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (name));
        familySettings.set ("/library_folder", sandbox.folder ("lib/" + name).getFullPathName());
        familySettings.set ("/deep_verified", deepVerified);
        // ASSERT inside a void helper returns only from the helper, so the test itself carries on
        // after a failed save.
        ASSERT_TRUE (familySettings.save());
        manager->addFamily (name);
    }

    product::Instance& addProduct (int id, const juce::String& name, int status, bool inDevelopment = false)
    {
        auto& record = add (id, name, status);
        // Products in development are never auto-updated, as the first test checks.
        record.inDevelopment = inDevelopment;
        return record;
    }

    // Keeps only the "Auto updating: " lines, in the order logged, so order checks ignore all
    // other log output.
    static juce::StringArray autoUpdateLines (const LogWatch& log)
    {
        juce::StringArray found;
        for (const auto& line : log.lines())
            if (line.startsWith ("Auto updating: "))
                found.add (line);
        return found;
    }

    /** The products put into the download queue, in order. */
    juce::StringArray queuedDownloads() const
    {
        juce::StringArray found;
        // Queued products show up as "flash:queued:" followed by the product id, e.g.
        // "flash:queued:2".
        for (const auto& message : actions.messages)
            if (message.startsWith ("flash:queued:"))
                found.add (message);
        return found;
    }
};

TEST_F (PostLoadTest, VerifiedFamiliesUpdateOutdatedProductsInDisplayNameOrder)
{
    addFamily ("Alpha", true);
    addProduct (1, "B synth", product::outdated);
    addProduct (2, "A synth", product::outdated);
    addProduct (3, "C in development", product::outdated, true);
    addProduct (4, "D current", product::installed);
    LogWatch log;

    manager->startPostLoadTasks();
    // Waiting for two queued downloads, then 50 ms more, shows that no third product gets queued.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return queuedDownloads().size() == 2; }, 10000));
    runMessageLoopFor (50);

    // Logged in table order, queued in display-name order; nothing in development, nothing current.
    EXPECT_EQ (autoUpdateLines (log), juce::StringArray ("Auto updating: B synth", "Auto updating: A synth"));
    // Each auto update is logged at warning level.
    EXPECT_TRUE (log.contains ("Auto updating: B synth", Logging::warning));
    EXPECT_EQ (queuedDownloads(), juce::StringArray ("flash:queued:2", "flash:queued:1"));
}

TEST_F (PostLoadTest, NothingUpdatesWhenTheOptionIsOffOrSomethingIsPending)
{
    addFamily ("Alpha", true);
    addProduct (1, "Old", product::outdated);
    LogWatch log;

    // With auto update off, nothing is logged even after 200 ms of message loop.
    manager->setAutoUpdate (false);
    manager->startPostLoadTasks();
    runMessageLoopFor (200);
    EXPECT_FALSE (log.contains ("Auto updating"));

    // A pending detail request holds the updates back until it ends.
    manager->setAutoUpdate (true);
    // The generation returned here is what endPendingRequest must be given for the count to go
    // down.
    const auto generation = manager->beginPendingRequest();
    manager->startPostLoadTasks();
    runMessageLoopFor (200);
    EXPECT_FALSE (log.contains ("Auto updating"));

    manager->endPendingRequest (generation);
    // Ending the last pending request is what releases the update that was held back.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("Auto updating: Old"); }, 10000));
}

TEST_F (PostLoadTest, FamiliesNotYetVerifiedGetTheirFirstRunBeforeAnyUpdate)
{
    addFamily ("Alpha", true);
    addFamily ("Beta", false);
    addFamily ("Gamma", false);
    addProduct (1, "Old", product::outdated);
    // The count must be zero here so that the two requests begun by startPostLoadTasks can be seen
    // exactly.
    runMessageLoopFor (100);
    ASSERT_EQ (manager->pendingRequests.load(), 0);
    LogWatch log;

    manager->startPostLoadTasks();
    // Only Beta and Gamma are unverified, so two requests are already counted when
    // startPostLoadTasks returns.
    EXPECT_EQ (manager->pendingRequests.load(), 2);

    // Once both have ended the updates start, and the unverified families are not queued over and over.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("Auto updating: Old"); }, 10000));
    // Another 200 ms shows that no first run starts again, which would raise the count or log
    // another check.
    runMessageLoopFor (200);
    EXPECT_EQ (manager->pendingRequests.load(), 0);

    juce::StringArray order;
    for (const auto& line : log.lines())
        if (line.startsWith ("First run check of family: ") || line.startsWith ("Auto updating: "))
            order.add (line);
    // Both first-run checks are logged before the update, which shows that the update waits for
    // them.
    EXPECT_EQ (order, juce::StringArray ("First run check of family: Beta", "First run check of family: Gamma",
                                         "Auto updating: Old"));

    // Each first run recorded its family as checked; the family that was already checked was left alone.
    EXPECT_TRUE (manager->readDeepVerified ("Beta"));
    EXPECT_TRUE (manager->readDeepVerified ("Gamma"));
    EXPECT_EQ (queuedDownloads(), juce::StringArray ("flash:queued:1"));
}

TEST_F (PostLoadTest, FirstRunJobsRemovedBeforeTheyRanStillEndTheirCount)
{
    addFamily ("Alpha", false);
    addProduct (1, "Old", product::outdated);

    // Keep the task pool busy so that the first-run job is still queued when all jobs stop.
    std::atomic<bool> release{false};
    // Holds the task pool's thread until released or asked to exit, so the first-run job added
    // later stays queued.
    struct Blocker : juce::ThreadPoolJob
    {
        explicit Blocker (std::atomic<bool>& r) : juce::ThreadPoolJob ("Blocker"), go (r) {}
        JobStatus runJob() override
        {
            while (!go && !shouldExit())
                juce::Thread::sleep (5);
            return jobHasFinished;
        }
        std::atomic<bool>& go;
    };
    manager->taskPool.addJob (new Blocker (release), true);
    LogWatch log;

    manager->startPostLoadTasks();
    EXPECT_EQ (manager->pendingRequests.load(), 1);
    // stopAllJobs removes the first-run job before it runs; it must still end its pending request,
    // or the update below would never start.
    manager->stopAllJobs();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("Auto updating: Old"); }, 10000));
    EXPECT_EQ (manager->pendingRequests.load(), 0);
}

TEST_F (PostLoadTest, ResetSetsTheCountBackAndOldRequestsEndNothing)
{
    addFamily ("Alpha", true);
    const auto oldGeneration = manager->beginPendingRequest();
    // Both requests belong to the old generation, and reset drops both from the count.
    manager->beginPendingRequest();

    manager->reset();
    EXPECT_EQ (manager->pendingRequests.load(), 0);

    // A request of the new catalogue is not ended by an answer to an old one.
    const auto generation = manager->beginPendingRequest();
    // An end carrying the old generation is ignored, so the new request stays counted.
    manager->endPendingRequest (oldGeneration);
    EXPECT_EQ (manager->pendingRequests.load(), 1);
    manager->endPendingRequest (generation);
    EXPECT_EQ (manager->pendingRequests.load(), 0);
}

TEST_F (PostLoadTest, QueueHasInstallerOnlyForDownloadEntries)
{
    auto& record = addProduct (1, "Synth", product::notInstalled);
    product::Filesystem::File installer;
    installer.name = "$tmp$/Synth Setup.EXE";
    record.files.push_back (std::move (installer));

    // A verify entry does not count as a queued installer or a queued download, even for a product
    // with an installer file.
    manager->queue.add ({&record, ProductManager::QueueEntry::verify});
    EXPECT_FALSE (manager->queueHasInstaller());
    EXPECT_FALSE (manager->hasQueuedDownloads());

    // Turning the same entry into a download makes both checks true, so the "$tmp$" file ending in
    // ".EXE" counts as an installer.
    manager->queue.getReference (0).kind = ProductManager::QueueEntry::download;
    EXPECT_TRUE (manager->queueHasInstaller());
    EXPECT_TRUE (manager->hasQueuedDownloads());
    // Emptied so that no queue entry still points at the record after the test.
    manager->queue.clear();
}

TEST_F (PostLoadTest, QuitFollowsTheJobsQueuedBeforeIt)
{
    std::atomic<int> quits{0};
    std::atomic<bool> jobEnded{false}, endedBeforeQuit{false};
    // setSystemRequestedQuit returns the hook it replaces, which is put back below.
    const auto previous = Talmo::ApplicationHooks::setSystemRequestedQuit (
        [&]
        {
            endedBeforeQuit = jobEnded.load();
            ++quits;
        });

    struct SlowJob : juce::ThreadPoolJob
    {
        explicit SlowJob (std::atomic<bool>& e) : juce::ThreadPoolJob ("SlowJob"), ended (e) {}
        JobStatus runJob() override
        {
            juce::Thread::sleep (100);
            ended = true;
            return jobHasFinished;
        }
        std::atomic<bool>& ended;
    };
    // The 100 ms job is added before quitAfterJobs, so the quit must wait until it has ended.
    manager->taskPool.addJob (new SlowJob (jobEnded), true);
    manager->quitAfterJobs();

    EXPECT_TRUE (runMessageLoopUntil ([&] { return quits.load() > 0; }, 10000));
    // The extra 100 ms shows that the quit hook is called only once.
    runMessageLoopFor (100);
    Talmo::ApplicationHooks::setSystemRequestedQuit (previous);

    EXPECT_EQ (quits.load(), 1);
    EXPECT_TRUE (endedBeforeQuit.load());
}

} // namespace
