#include "DownloadFixture.h"

#include "core/IsoTime.h"
#include "core/SystemUtilities.h"
#include "core/platform/Volumes.h"
#include "products/ApplicationHooks.h"

#include <cstdlib>

namespace
{
using Talmo::Logging;
using Talmo::Test::DownloadTest;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

//==============================================================================
// A run of downloads: products of one run, the self-update check that opens it, and the queue it works through.

TEST_F (DownloadTest, TwoProductsOfOneRunShareTheConnection)
{
    ASSERT_TRUE (holdFileList (keysId));
    LogWatch log;
    manager->download (keysId, false);
    manager->download (padsId, false);
    standin.release ("list", -1);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId); }, waitMs));

    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (padsId)));
    expectCompleteOnDisk (keysId);
    expectCompleteOnDisk (padsId);
    // The run began with one self-update check, before any file list was asked for; the second request, made
    // while the run was going on, added none.
    const auto checks = standin.requests ("^/update/3\\.1\\.3/$");
    const auto lists = standin.requests ("^/products/urls/.*");
    ASSERT_EQ (checks.size(), 1);
    ASSERT_EQ (lists.size(), 2);
    EXPECT_LT ((int) checks[0]["id"], (int) lists[0]["id"]);
    // One connection of the engine carried the blobs of both products, over HTTP/2.
    const auto blobs = standin.requests ("^/blobs/");
    ASSERT_EQ (blobs.size(), 4);
    for (const auto& blob : *blobs.getArray())
    {
        EXPECT_EQ (blob["client"].toString(), blobs[0]["client"].toString());
        EXPECT_EQ (blob["httpVersion"].toString(), "2");
    }
    EXPECT_EQ (manager->downloadTransfers, nullptr); // the last download of the run let it go
}

//==============================================================================
// The self-update check that opens every download run.

TEST_F (DownloadTest, AnUpdateOnOfferIsStartedInsteadOfTheRunWhoseDownloadsAreCancelled)
{
    const auto description = juce::String (catalogueDescription)
                                 .replace (R"({"seed": 7, )", R"({"seed": 7, "update": {"version": "3.1.4"}, )");
    const auto offer = standin.loadCatalogue (description)["update"];
    ASSERT_TRUE (offer.isObject());

    const auto marker = sandbox.getRoot().getChildFile ("setup.ran");
    ::setenv ("TALMO_SETUP_MARKER", marker.getFullPathName().toRawUTF8(), 1);
    std::atomic<int> quits{0};
    const auto previousQuit = Talmo::ApplicationHooks::setQuit ([&quits] { ++quits; });

    struct Case
    {
        const char* what;
        bool setupServed;
    };
    for (const auto& c : {Case{"setup served", true}, Case{"setup not found", false}})
    {
        SCOPED_TRACE (c.what);
        if (!c.setupServed)
        {
            ASSERT_TRUE (standin.script (R"({"match": "/)" + juce::URL (offer["url"].toString()).getSubPath() +
                                         R"(", "replies": [{"status": 404}]})"));
        }
        marker.deleteFile();
        quits = 0;
        actions.messages.clear();
        listener.events.clear();
        LogWatch log;

        manager->download (keysId, false);
        manager->download (padsId, false);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId); }, waitMs))
            << actions.messages.joinIntoString (" ");
        runMessageLoopFor (100);

        EXPECT_TRUE (listener.events.contains ("error Talmo Nimbra is out of date and will now update."));
        for (const auto id : {keysId, padsId})
        {
            EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (id))) << id;
            EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (id))) << id;
            EXPECT_EQ (manager->getProduct (id).activity.load(), (int) product::idle) << id;
        }
        EXPECT_EQ (manager->getQueueSize(), 0);
        EXPECT_EQ (standin.requests ("^/products/urls/.*").size(), 0); // nothing of the run was even asked for
        EXPECT_FALSE (log.contains ("Download completed successfully"));
        EXPECT_TRUE (manager->completedDownloads.isEmpty());
        EXPECT_TRUE (toasts.isEmpty());

        if (c.setupServed)
        {
            // Started through the runner with its one argument; the application was asked to quit.
            EXPECT_TRUE (
                runMessageLoopUntil ([&marker] { return marker.loadFileAsString().contains ("/VERYSILENT"); }, waitMs));
            EXPECT_EQ (marker.loadFileAsString(), "setup 3.1.4\narg /VERYSILENT\n");
            EXPECT_EQ (quits.load(), 1);
        }
        else
        {
            // Announced but not to be had: the run is cancelled all the same, and the log says why.
            runMessageLoopFor (300);
            EXPECT_FALSE (marker.exists());
            EXPECT_EQ (quits.load(), 0);
            EXPECT_TRUE (log.contains ("announced update could not be downloaded", Logging::error));
        }
    }

    Talmo::ApplicationHooks::setQuit (previousQuit);
    ::unsetenv ("TALMO_SETUP_MARKER");
}

TEST_F (DownloadTest, StoppingAllJobsEndsAnUpdateCheckThatIsStillWaiting)
{
    ASSERT_TRUE (
        standin.script (R"({"match": "/update/3\\.1\\.3/", "replies": [{"fault": "hold", "hold": "update"}]})"));
    manager->download (keysId, false);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return (int) standin.holds()["update"]["waiting"] == 1; }, waitMs));

    // The check gives up at once rather than holding every job of the pool until the request times out.
    manager->stopAllJobs();
    EXPECT_EQ (manager->downloadPool.getNumJobs(), 0);
    standin.release ("update", -1);

    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, waitMs));
    runMessageLoopFor (100);
    EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
    EXPECT_FALSE (listener.events.contains ("error Talmo Nimbra is out of date and will now update."));
    EXPECT_EQ (standin.requests ("^/products/urls/.*").size(), 0);
}

// A list that arrives while a download runs (a cached list, the product's details) waits for the download's end and
// is applied then only when it is newer than the list the download fetched: the product is judged by that list.
TEST_F (DownloadTest, AListArrivingDuringADownloadReplacesTheDownloadsListOnlyWhenNewer)
{
    struct Case
    {
        const char* what;
        int id;
        double daysAfterFetchedList;
        bool applied;
    };
    const Case cases[] = {
        {"an older list", keysId, -1.0, false},
        {"a newer list", padsId, 1.0, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& record = manager->getProduct (c.id);
        const auto fetchedStamp = Talmo::parseIsoTime (productOf (c.id)["listStamp"].toString());
        ASSERT_NE (fetchedStamp.toMilliseconds(), 0);

        // The product's last file arrives only when let go, so the list comes in while the download runs.
        ASSERT_TRUE (standin.script (R"({"match": ")" + blobPath (c.id, 0) +
                                     R"(", "times": 1, "pace": {"hold": "blob"}})"));
        manager->download (c.id, false);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return (int) standin.holds()["blob"]["waiting"] == 1; }, waitMs));

        // The late list names one file more, which nobody fetches.
        auto late = juce::JSON::parse (juce::JSON::toString (productOf (c.id)["files"]));
        late.append (juce::JSON::parse (R"({"NAME": "$alpha$/late.bin", "SIZE": 5, "CRC32C": 1})"));
        auto* object = new juce::DynamicObject();
        object->setProperty ("files", late);
        object->setProperty ("total_length", (juce::int64) productOf (c.id)["totalLength"] + 5);
        object->setProperty (
            "last_modification",
            (fetchedStamp + juce::RelativeTime::days (c.daysAfterFetchedList)).toISO8601 (true));
        ASSERT_TRUE (manager->updateFileList (record, juce::JSON::toString (juce::var (object))));

        standin.release ("blob", 1);
        ASSERT_TRUE (runMessageLoopUntil ([this, &c] { return ended (c.id); }, waitMs));
        EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (c.id)));

        const auto listedFiles = (size_t) productOf (c.id)["files"].size();
        EXPECT_EQ (record.files.size(), c.applied ? listedFiles + 1 : listedFiles);
        const int status = c.applied ? product::outdated : product::installed;
        EXPECT_TRUE (runMessageLoopUntil (
            [this, &record, status] { return manager->taskPool.getNumJobs() == 0 && record.status.load() == status; },
            waitMs))
            << "status " << record.status.load();
    }
}

//==============================================================================
// Queueing without transfers: the file-list request waits at a gate, so every job stays in the pool.

class QueueTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        ASSERT_TRUE (
            standin.script (R"({"name": "list", "match": "/products/urls/.*", "replies": [{"fault": "hold"}]})"));
    }
};

TEST_F (QueueTest, OnlyProductsToInstallOrUpdateAreQueuedAndOnlyOnce)
{
    manager->getProduct (mainId).status = product::installed;
    manager->getProduct (padsId).status = product::notAvailable;
    manager->download (mainId, false);
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueueSize(), 0);

    manager->getProduct (keysId).status = product::outdated;
    manager->download (keysId, false);
    manager->download (keysId, false);
    EXPECT_EQ (manager->getQueueSize(), 1);
    EXPECT_GE (manager->getProduct (keysId).activity.load(), (int) product::queued);
    runMessageLoopFor (50);
    EXPECT_EQ (actions.messages.indexOf ("flash:queued:302"), 0);
    EXPECT_EQ (actions.messages.indexOf ("flash:queued:302", false, 1), -1);

    // A product waiting for its deep verification cannot be queued.
    {
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.add ({&manager->getProduct (padsId), ProductManager::QueueEntry::verify});
    }
    manager->getProduct (padsId).status = product::notInstalled;
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueueSize(), 2);
}

TEST_F (QueueTest, FreeSpaceDecidesWithoutMarginCountingWhatQueuedProductsStillNeed)
{
    juce::int64 free = 0;
    Talmo::VolumeSources sources = Talmo::getVolumeSources();
    sources.freeSpace = [&free] (const juce::File&) { return free; };
    Talmo::ScopedVolumeSources scoped (sources);

    auto& keys = manager->getProduct (keysId);
    auto& pads = manager->getProduct (padsId);
    keys.totalLength = 1000;
    pads.totalLength = 1500;

    free = 999;
    EXPECT_FALSE (manager->checkFreeSpace (keysId));
    // A figure below 1 kB has one blank after it, as every other.
    EXPECT_EQ (listener.events.strings.getLast(),
               "error Insufficent free space on content drive. 999 avaliable. 1 kB required.");

    free = 1000;
    EXPECT_TRUE (manager->checkFreeSpace (keysId));

    // What is already on disk counts against the need; nothing left to fetch needs no room at all.
    free = 0;
    keys.files.resize (1);
    keys.files[0].sizeOnDisk = 1000;
    EXPECT_TRUE (manager->checkFreeSpace (keysId));
    keys.files[0].sizeOnDisk = 400;

    // A queued or downloading product's missing bytes add to every later need.
    free = 2000;
    manager->download (keysId, false);
    EXPECT_EQ (manager->getQueueSize(), 1);
    listener.events.clear();
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueueSize(), 1);
    EXPECT_EQ (listener.events.strings.getLast(),
               "error Insufficent free space on content drive. 2 kB avaliable. 2.1 kB required.");

    // No library folder: nothing can be worked out.
    manager->getProduct (padsId).family = "Nowhere";
    EXPECT_FALSE (manager->checkFreeSpace (padsId));
    EXPECT_EQ (listener.events.strings.getLast(), juce::String ("error Library folder can not be found."));
}

TEST_F (QueueTest, InstallAllAddsMissingExpansionsAndRequirementsFollowTheProduct)
{
    auto& keys = manager->getProduct (keysId);
    auto& pads = manager->getProduct (padsId);

    EXPECT_EQ (manager->getMissingExpansions (mainId).count, 2);

    // Outdated and in-development expansions are not part of "Install all".
    keys.status = product::outdated;
    const auto missing = manager->getMissingExpansions (mainId);
    EXPECT_EQ (missing.count, 1);
    EXPECT_EQ (missing.bytes, pads.totalLength);
    pads.inDevelopment = true;
    EXPECT_EQ (manager->getMissingExpansions (mainId).count, 0);
    pads.inDevelopment = false;

    manager->getProduct (mainId).requirements = {keysId};
    manager->download (mainId, true);
    EXPECT_EQ (manager->getQueuePosition (mainId), 0);
    EXPECT_EQ (manager->getQueuePosition (padsId), 1);
    EXPECT_LT (manager->getQueuePosition (keysId), 0); // a requirement is not pulled in by "Install all"
    EXPECT_EQ (manager->getMissingExpansions (mainId).count, 0);
}

TEST_F (QueueTest, RequirementsAndTheirsFollowAnOrdinaryRequest)
{
    manager->getProduct (keysId).requirements = {mainId};
    manager->getProduct (padsId).requirements = {keysId, 999};
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueuePosition (padsId), 0);
    EXPECT_EQ (manager->getQueuePosition (keysId), 1);
    EXPECT_EQ (manager->getQueuePosition (mainId), 2);
}

TEST_F (QueueTest, QueueingStampsTheBatchAndProgressIsThrottled)
{
    auto& keys = manager->getProduct (keysId);
    keys.files.resize (3);
    keys.files[0].name = "$alpha$/x.bin";
    keys.files[0].size = 100;
    keys.files[0].verified = true;
    keys.files[0].batch = 7;
    keys.files[0].bytesDownloaded = 100;
    keys.files[1].name = "$tmp$/Setup.EXE";
    keys.files[1].size = 100;
    keys.files[1].verified = true;
    keys.files[2].name = "$alpha$/y.bin";
    keys.files[2].size = 800;
    keys.files[2].bytesDownloaded = 5;
    manager->downloadBatch = 3;

    manager->download (keysId, false);

    EXPECT_EQ (keys.files[0].batch, 7); // a verified content file keeps its batch and bytes
    EXPECT_EQ (keys.files[0].bytesDownloaded.load(), 100);
    EXPECT_EQ (keys.files[1].batch, 3); // an installer always counts in the batch
    EXPECT_EQ (keys.files[2].batch, 3);
    EXPECT_EQ (keys.files[2].bytesDownloaded.load(), 0);

    // Progress: at most every 50 ms and after 0.1 %, but always once it reaches 99.9 %.
    keys.completion = 0.0;
    keys.lastProgressNotify = juce::Time::getCurrentTime();
    keys.files[2].bytesDownloaded = 400;
    manager->updateProgress (keys);
    EXPECT_EQ (keys.completion.load(), 0.0);
    keys.lastProgressNotify = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (60);
    manager->updateProgress (keys);
    EXPECT_DOUBLE_EQ (keys.completion.load(), 0.5);
    EXPECT_DOUBLE_EQ (keys.fileFraction.load(), 1.0 / 3.0);
    keys.lastProgressNotify = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (60);
    keys.files[2].bytesDownloaded = 400; // no gain: nothing
    manager->updateProgress (keys);
    keys.files[0].bytesDownloaded = 100;
    keys.files[1].bytesDownloaded = 100;
    keys.files[2].bytesDownloaded = 800;
    keys.lastProgressNotify = juce::Time::getCurrentTime();
    manager->updateProgress (keys);
    EXPECT_DOUBLE_EQ (keys.completion.load(), 1.0);
    EXPECT_DOUBLE_EQ (keys.fileFraction.load(), 1.0);

    // An empty list is complete at once.
    auto& pads = manager->getProduct (padsId);
    pads.files.clear();
    pads.lastProgressNotify = juce::Time::getCurrentTime();
    manager->updateProgress (pads);
    EXPECT_DOUBLE_EQ (pads.completion.load(), 1.0);
    runMessageLoopFor (20);
    EXPECT_EQ (listener.count ("progress " + juce::String (padsId)), 1);
}

} // namespace
