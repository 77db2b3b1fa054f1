#include "ProductManagerFixture.h"

#include "core/Crc32c.h"
#include "products/FirstRunJob.h"

#include <atomic>

namespace
{
using Talmo::Test::deliverPosted;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

/** Keeps a single-thread pool busy until released, so that what is queued behind it waits. */
class HoldingJob : public juce::ThreadPoolJob
{
public:
    explicit HoldingJob (std::shared_ptr<std::atomic<bool>> released)
        : juce::ThreadPoolJob ("HoldingJob"), release (std::move (released))
    {
    }

    JobStatus runJob() override
    {
        while (!release->load() && !shouldExit())
            juce::Thread::sleep (2);
        return jobHasFinished;
    }

private:
    std::shared_ptr<std::atomic<bool>> release;
};

class OneJobPerProductTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE (useAlphaLibrary (library));
    }

    void TearDown() override
    {
        taskReleased->store (true);
        downloadReleased->store (true);
        ProductManagerTest::TearDown();
    }

    /** Product 1: one correct file on disk and, unless `complete`, a second one missing. */
    product::Instance& product (int status, bool complete = false)
    {
        auto& record = add (1, "Alpha Pack", status);
        addFile (record, "Samples/a.bin", true);
        if (!complete)
            addFile (record, "Samples/b.bin", false);
        return record;
    }

    void addFile (product::Instance& record, const juce::String& relative, bool onDisk)
    {
        const juce::MemoryBlock content ("0123456789", 10);
        product::Filesystem::File file;
        file.name = ("$alpha$/" + relative).toStdString();
        file.size = 10;
        file.crc32c = Talmo::crc32c (content);
        record.files.push_back (file);
        record.totalLength += file.size;
        if (onDisk)
        {
            const auto target = library.getChildFile (relative);
            target.getParentDirectory().createDirectory();
            ASSERT_TRUE (target.replaceWithData (content.getData(), content.getSize()));
        }
    }

    void holdTaskPool() { manager->taskPool.addJob (new HoldingJob (taskReleased), true); }
    void holdDownloadPool() { manager->downloadPool.addJob (new HoldingJob (downloadReleased), true); }

    /** Lets the task pool go and waits until it has nothing left to do and its ends have been delivered. */
    void drainTaskPool()
    {
        taskReleased->store (true);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->taskPool.getNumJobs() == 0; }, 20000));
        runMessageLoopFor (200);
    }

    /** Uninstalls the product as soon as nothing holds it: an ended job lets go of its product through the message
        loop, a moment after it has left its pool. False when it stays held. */
    bool uninstallOnceFree (int productId)
    {
        return runMessageLoopUntil ([this, productId] { return manager->deleteProduct (productId); }, 5000);
    }

    juce::File library;
    std::shared_ptr<std::atomic<bool>> taskReleased = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> downloadReleased = std::make_shared<std::atomic<bool>> (false);
};

//==============================================================================
// Each case brings a second job to a product that one job already holds; while the download is queued the product
// must look and act queued (no other job makes it idle, replaces its list or uninstalls it), and what was asked
// meanwhile runs once the product is free.
TEST_F (OneJobPerProductTest, ASecondJobWaitsForTheProductsJobAndRunsAfterIt)
{
    struct Case
    {
        const char* what;
        std::function<void (product::Instance&)> stage;
        std::function<void (product::Instance&)> check;
    };

    const Case cases[] = {
        {"a quick check waiting in the pool, then a download",
         [this] (product::Instance&)
         {
             holdTaskPool();
             holdDownloadPool();
             manager->verifyProduct (1, false, false);
             manager->download (1, false);
             ASSERT_NO_FATAL_FAILURE (drainTaskPool());
         },
         [this] (product::Instance& record)
         {
             // The check ran first and found the product outdated; the download was queued after it.
             EXPECT_EQ (record.status.load(), (int) product::outdated);
             EXPECT_EQ (manager->getQueuePosition (1), 0);
             EXPECT_EQ (record.activity.load(), (int) product::queued);
             EXPECT_FALSE (manager->deleteProduct (1));
         }},
        {"a queued download, then a longer cached list",
         [this] (product::Instance& record)
         {
             holdDownloadPool();
             manager->download (1, false);
             const auto cached = ProductManager::getCachedFileListFile (1);
             ASSERT_TRUE (cached.getParentDirectory().createDirectory());
             ASSERT_TRUE (cached.replaceWithText (
                 R"({"files": [{"NAME": "$alpha$/x1", "SIZE": 1}, {"NAME": "$alpha$/x2", "SIZE": 1},
                               {"NAME": "$alpha$/x3", "SIZE": 1}], "total_length": 3})"));
             const auto* before = record.files.data();
             manager->loadCachedFileList (record);
             ASSERT_NO_FATAL_FAILURE (drainTaskPool());
             EXPECT_EQ (record.files.size(), 2u) << "the queued download keeps its list";
             EXPECT_EQ (record.files.data(), before);
             EXPECT_FALSE (record.fileListBusy.load());

             manager->cancelDownload (1, false);
             runMessageLoopFor (200);
         },
         [this] (product::Instance& record)
         {
             EXPECT_EQ (manager->getQueueSize(), 0);
             EXPECT_EQ (record.files.size(), 3u) << "the list arrived during the download is applied after it";
             EXPECT_EQ (record.totalLength, 3);
         }},
        {"a first run over a product queued for download",
         [this] (product::Instance&)
         {
             manager->setAutoUpdate (false);
             holdDownloadPool();
             manager->download (1, false);
             actions.messages.clear();
             manager->setLibraryFolder ("Alpha", library, false);
             ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->pendingRequests.load() == 0; }, 20000));
             runMessageLoopFor (200);
         },
         [this] (product::Instance& record)
         {
             EXPECT_EQ (record.activity.load(), (int) product::queued);
             EXPECT_EQ (manager->getQueuePosition (1), 0);
             EXPECT_FALSE (manager->isQueuedForVerify (1));

             // Once the download has gone, the deep check it held back runs.
             manager->cancelDownload (1, false);
             EXPECT_TRUE (runMessageLoopUntil ([&, this] { return manager->isQueuedForVerify (1); }, 20000));
             EXPECT_TRUE (runMessageLoopUntil ([&, this] { return manager->getQueueSize() == 0 && record.isIdle(); },
                                               20000));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        destroyManager();
        createManager();
        taskReleased = std::make_shared<std::atomic<bool>> (false);
        downloadReleased = std::make_shared<std::atomic<bool>> (false);
        ASSERT_NO_FATAL_FAILURE (useAlphaLibrary (library));
        library.deleteRecursively();
        library.createDirectory();

        auto& record = product (product::outdated);
        ASSERT_NO_FATAL_FAILURE (c.stage (record));
        c.check (record);

        taskReleased->store (true);
        downloadReleased->store (true);
        manager->stopAllJobs();
        runMessageLoopFor (50);
    }
}

// A download asked for while a quick check holds the product waits as a queued download, and whatever empties the
// queue takes it out like one: it never starts once the check has gone.
TEST_F (OneJobPerProductTest, ADownloadWaitingForTheProductIsQueuedAndGoesWithTheQueue)
{
    struct Case
    {
        const char* what;
        std::function<void()> removeIt;
    };

    const Case cases[] = {
        {"cancelling the product's download", [this] { manager->cancelDownload (1, true); }},
        {"cancelling all downloads", [this] { manager->cancelAllDownloads (true); }},
        {"stopping all jobs", [this] { manager->stopAllJobs(); }},
        {"moving the family's content folder",
         [this]
         {
             manager->moveContentFolder ("Alpha", sandbox.folder ("moved/Alpha"));
             ASSERT_TRUE (runMessageLoopUntil ([this] { return listener.count ("task 2") == 1; }, 20000));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        destroyManager();
        createManager();
        taskReleased = std::make_shared<std::atomic<bool>> (false);
        manager->setAutoUpdate (false);
        ASSERT_NO_FATAL_FAILURE (useAlphaLibrary (library));
        library.deleteRecursively();
        library.createDirectory();
        auto& record = product (product::outdated);

        holdTaskPool();
        manager->verifyProduct (1, false, false);
        listener.events.clear();
        manager->download (1, false);

        // Seen as queued: an entry, the card, the counters.
        EXPECT_EQ (manager->getQueuePosition (1), 0);
        EXPECT_EQ (record.activity.load(), (int) product::queued);
        EXPECT_TRUE (manager->hasQueuedDownloads());
        EXPECT_EQ (manager->getBatchFileCount(), 2);
        EXPECT_TRUE (listener.events.contains ("queue 1"));
        EXPECT_EQ (manager->downloadPool.getNumJobs(), 0);

        actions.messages.clear();
        ASSERT_NO_FATAL_FAILURE (c.removeIt());
        ASSERT_TRUE (deliverPosted()); // the end of the removed check, which frees the product
        EXPECT_FALSE (manager->hasQueuedDownloads());
        EXPECT_EQ (manager->downloadPool.getNumJobs(), 0) << "the waiting download started";
        EXPECT_EQ (manager->getBatchFileCount(), 0);

        // After a move the family's products are checked again, once each job that was stopped has ended.
        taskReleased->store (true);
        EXPECT_TRUE (runMessageLoopUntil (
            [&] { return manager->getQueueSize() == 0 && record.isIdle() && manager->taskPool.getNumJobs() == 0; },
            20000));
        EXPECT_FALSE (actions.messages.contains ("flash:download:1"));
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:1"));
        EXPECT_TRUE (uninstallOnceFree (1)) << "something still holds the product";
        ASSERT_NO_FATAL_FAILURE (drainTaskPool());
    }
}

// The uninstall shows its progress first; a download asked and cancelled meanwhile must not leave the product looking
// queued (and so refusing everything) once the uninstall has ended.
TEST_F (OneJobPerProductTest, ADownloadCancelledWhileAnUninstallShowsItsProgressLeavesTheProductIdle)
{
    auto& record = product (product::outdated);
    holdTaskPool();
    ASSERT_TRUE (manager->deleteProduct (1));
    manager->download (1, false);
    ASSERT_EQ (record.activity.load(), (int) product::queued) << "the download waits for the uninstall";

    taskReleased->store (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.activity.load() == product::uninstalling; }, 20000));
    manager->cancelDownload (1, true);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->taskPool.getNumJobs() == 0; }, 20000));
    EXPECT_TRUE (record.isIdle()) << record.activity.load();
    EXPECT_FALSE (manager->hasQueuedDownloads());
    EXPECT_TRUE (uninstallOnceFree (1)) << "something still holds the product";
    ASSERT_NO_FATAL_FAILURE (drainTaskPool());
}

TEST_F (OneJobPerProductTest, AnInstallEndingWhileItsDownloadStillRunsHasTheProductVerifiedAfterIt)
{
    auto& record = product (product::notInstalled, true);
    record.activity = product::downloading; // other files of the download still arrive

    const auto installer = sandbox.folder ("temp dir").getChildFile ("Alpha Setup.exe");
    ASSERT_TRUE (installer.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n"));
    manager->startInstaller (installer, 1);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("install:finished"); }, 20000));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->installerPool.getNumJobs() == 0; }, 20000));
    runMessageLoopFor (200);
    EXPECT_EQ (record.status.load(), (int) product::notInstalled) << "nothing is judged while the download runs";

    manager->finishDownload (1, false, false);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return record.status.load() == product::installed; }, 20000));
}

TEST_F (OneJobPerProductTest, AnUninstallIsRefusedWhileAQuickCheckWaitsAndAVerificationAskedMeanwhileRunsAfter)
{
    auto& record = product (product::installed);
    holdTaskPool();
    manager->verifyProduct (1, false, false);
    EXPECT_FALSE (manager->deleteProduct (1)) << "the waiting check holds the product";

    // Asked again while held: one more check after the first, none lost.
    manager->verifyProduct (1, true, false);
    ASSERT_NO_FATAL_FAILURE (drainTaskPool());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return manager->getQueueSize() == 0 && record.isIdle(); }, 20000));
    EXPECT_EQ (record.status.load(), (int) product::outdated);
    EXPECT_TRUE (manager->deferredVerifications.empty());
    EXPECT_TRUE (manager->deleteProduct (1));
}

// At start the screens load a product's cached list and ask for a quick check right after it, and the automatic
// updates may ask for the product's download meanwhile. The check judges by that list, however far the list has come
// when the check is asked for, and the download waiting for the check follows it.
TEST_F (OneJobPerProductTest, AQuickCheckAskedForRightAfterACachedListJudgesByItAndTheDownloadWaitingForItFollows)
{
    for (const bool listReadFirst : { true, false })
    {
        SCOPED_TRACE (listReadFirst ? "the list read before the check is asked for" : "the list read behind other work");
        destroyManager();
        createManager();
        taskReleased = std::make_shared<std::atomic<bool>> (false);
        downloadReleased = std::make_shared<std::atomic<bool>> (false);
        ASSERT_NO_FATAL_FAILURE (useAlphaLibrary (library));
        library.deleteRecursively();
        ASSERT_TRUE (library.getChildFile ("Samples").createDirectory());
        ASSERT_TRUE (library.getChildFile ("Samples/a.bin").replaceWithText ("0123456789"));

        // A record as a catalogue load leaves it: no list yet, the state it had when the program last ended.
        auto& record = add (1, "Alpha Pack", product::outdated);
        const auto cached = ProductManager::getCachedFileListFile (1);
        ASSERT_TRUE (cached.getParentDirectory().createDirectory());
        ASSERT_TRUE (cached.replaceWithText (R"({"files": [{"NAME": "$alpha$/Samples/a.bin", "SIZE": 10},
                                                           {"NAME": "$alpha$/Samples/b.bin", "SIZE": 10}],
                                                 "total_length": 20})"));

        holdDownloadPool();
        if (!listReadFirst)
            holdTaskPool();
        LogWatch log;
        manager->loadCachedFileList (record);
        if (listReadFirst)
        {
            // Read and handed to the message thread, which has not taken it yet.
            for (int waited = 0; !record.fileListBusy.load() && waited < 5000; waited += 2)
                juce::Thread::sleep (2);
            ASSERT_TRUE (record.fileListBusy.load());
        }
        manager->verifyProduct (1, false, false);
        manager->download (1, false);
        ASSERT_NO_FATAL_FAILURE (drainTaskPool());

        EXPECT_FALSE (log.contains ("1 is not available")) << "the check did not wait for the list";
        EXPECT_EQ (record.files.size(), 2u);
        EXPECT_EQ (record.status.load(), (int) product::outdated);
        EXPECT_EQ (manager->getQueuePosition (1), 0) << "the download waiting for the check was dropped";

        downloadReleased->store (true);
        manager->stopAllJobs();
        runMessageLoopFor (50);
    }
}

// A list that arrived while a job held the product is put in place once the job has ended; a first run that comes for
// the product in between finds it still held, and its deep check runs after, by the new list. Here the new list's one
// file has the listed size but other contents, which only a deep check of that list sees.
TEST_F (OneJobPerProductTest, AListThatWaitedForAJobIsInPlaceBeforeAFirstRunChecksTheProduct)
{
    manager->setAutoUpdate (false);
    auto& record = product (product::outdated);

    holdDownloadPool();
    manager->download (1, false);
    ASSERT_TRUE (manager->updateFileList (record, R"({"files": [{"NAME": "$alpha$/Samples/a.bin", "SIZE": 10,
                                                                 "CRC32C": 1}], "total_length": 10})"));
    ASSERT_TRUE (deliverPosted());
    ASSERT_EQ (record.files.size(), 2u) << "the list waits for the download";

    int taken = 0;
    manager->onFileListTaken = [&] (int id)
    {
        ++taken;
        EXPECT_EQ (id, 1);
        // The family's first run, between the list's taking and its being in place.
        ++manager->pendingRequests;
        ProductManager::FirstRunJob (*manager, "Alpha").runJob();
    };
    manager->cancelDownload (1, false);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return manager->getQueueSize() == 0 && record.isIdle() && manager->taskPool.getNumJobs() == 0; }, 20000));
    ASSERT_TRUE (deliverPosted());
    ASSERT_NO_FATAL_FAILURE (drainTaskPool());
    manager->onFileListTaken = nullptr;

    EXPECT_EQ (taken, 1);
    ASSERT_EQ (record.files.size(), 1u);
    EXPECT_EQ (record.status.load(), (int) product::outdated) << "the first run's check never saw the new list";
    EXPECT_FALSE (record.files[0].verified);
    EXPECT_TRUE (manager->readDeepVerified ("Alpha"));
}

} // namespace
