#include "ProductManagerFixture.h"

#include "products/DownloadJob.h"
#include "products/FamilyMatch.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
using Talmo::Logging;
using Talmo::Test::LogWatch;
using Talmo::Test::ProductManagerTest;
using Talmo::Test::waitFor;

/** "YYYY-MM-DD" of the local day `days` before today. */
std::string daysAgo (int days)
{
    const auto t = juce::Time::getCurrentTime() - juce::RelativeTime::days (days);
    return t.formatted ("%Y-%m-%d").toStdString();
}

/** What a held download saw; lives in the test, since the pool deletes the job. */
struct HeldDownloadFlags
{
    std::atomic<bool> started{false};
    std::atomic<bool> tookQueueLock{false};
    std::atomic<bool> sawRemoveFiles{false};
};

/** A download that runs until it is told to stop, then takes the queue lock as a failing download does. */
struct HeldDownloadJob : public ProductManager::DownloadJob
{
    HeldDownloadJob (ProductManager& m, int id, HeldDownloadFlags& f) : DownloadJob (m, id), flags (f) {}

    JobStatus runJob() override
    {
        manager.getProduct (productId).activity = product::downloading;
        flags.started = true;
        while (!shouldExit())
            juce::Thread::sleep (2);
        {
            const juce::ScopedLock sl (manager.queueLock);
            flags.tookQueueLock = true;
        }
        flags.sawRemoveFiles = removeFilesOnCancel.load();
        return jobHasFinished;
    }

    HeldDownloadFlags& flags;
};

class LookupTest : public ProductManagerTest
{
};

TEST_F (LookupTest, UnknownIdsShareOneLoggedEmptyRecord)
{
    LogWatch log;
    auto& first = manager->getProduct (404);
    auto& second = manager->getProduct (405);

    EXPECT_EQ (&first, &second);
    EXPECT_EQ (first.id, 0);
    EXPECT_FALSE (manager->hasProduct (404));
    EXPECT_EQ (log.lines (Logging::error), juce::StringArray ({"Unknown product id: 404", "Unknown product id: 405"}));
}

TEST_F (LookupTest, AnIdListedTwiceKeepsBothPlacesAndTheLastRecord)
{
    add (1, "First");
    add (2, "Other");
    add (1, "Again");

    EXPECT_EQ (manager->getProductIds(), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ (manager->getProduct (1).displayName, "Again");
}

TEST_F (LookupTest, FilterMatchesNamesAndStates)
{
    const juce::String nbsp = juce::String::charToString ((juce::juce_wchar) 0x00a0);
    add (1, "Grand" + nbsp + "PIANO", product::installed);
    add (2, "Strings", product::outdated).free = true;
    add (3, "Drums", product::notInstalled).activity = product::verifying;
    add (4, "Bass", product::installed).activity = product::uninstalling;
    add (5, "Pads", product::notInstalled).paymentDate = daysAgo (30);
    add (6, "Keys", product::notInstalled).paymentDate = daysAgo (31);
    add (7, "Organ", product::notInstalled).paymentDate = "0000-00-00";

    struct Case
    {
        const char* search;
        int filter;
        std::vector<int> visible;
    };
    const Case cases[] = {
        {"", 0, {1, 2, 3, 4, 5, 6, 7}},
        {"***", 0, {1, 2, 3, 4, 5, 6, 7}},
        {"piano", 0, {1}}, // ignoring case
        {"and p", 0, {1}}, // the middle of a name, a blank for the catalogue's no-break space
        {"r", 0, {1, 2, 3, 7}},
        {"", 1, {1, 2, 4}}, // installed or outdated
        {"", 2, {3, 5, 6, 7}},
        {"", 3, {2}},
        {"", 4, {3}}, // verifying counts, uninstalling does not
        {"", 5, {2}},
        {"", 6, {5}}, // 30 days ago is new, 31 days ago is not, no date never
        {"", 7, {}},
        {"s", 1, {2, 4}},
        {"zzz", 0, {}},
    };

    for (const auto& c : cases)
    {
        manager->filterProducts (c.search, c.filter);
        std::vector<int> visible;
        for (int id = 1; id <= 7; ++id)
            if (manager->getProduct (id).visible)
                visible.push_back (id);
        EXPECT_EQ (visible, c.visible) << "search \"" << c.search << "\" filter " << c.filter;
    }
}

TEST_F (LookupTest, SearchesFullOfWildcardsFinishAtOnce)
{
    // A matcher that tries every way to spread the stars over a name takes years on these; one that only ever goes
    // back to its last star, a moment.
    for (int id = 1; id <= 500; ++id)
        add (id, "Family 0 Expansion Item With A Long Name " + juce::String (id));
    add (501, "Family 0 Expansion Item With A Long Name #501");

    // The filter runs on a thread of its own: when it is still running after a minute it never ends, and the test
    // reports that and ends the process rather than wait for it.
    std::atomic<bool> finished{false};
    std::thread filtering (
        [&]
        {
            manager->filterProducts ("?*?*?*?*?*?*?*?*?*?*?*?*#", 0);
            finished = true;
        });
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (!finished && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    if (!finished)
    {
        ADD_FAILURE() << "the search did not finish";
        std::_Exit (1);
    }
    filtering.join();

    EXPECT_FALSE (manager->getProduct (500).visible);
    EXPECT_TRUE (manager->getProduct (501).visible);
}

TEST_F (LookupTest, DisplayNamesSortNaturallyIgnoringCase)
{
    add (1, "Pack 10");
    add (2, "pack 2");
    add (3, "Pack" + juce::String::charToString ((juce::juce_wchar) 0x00a0) + "3");
    add (4, "Alpha");

    std::vector<int> ids{1, 2, 3, 4};
    std::sort (ids.begin(), ids.end(), [this] (int a, int b) { return manager->displayNameLess (a, b); });
    EXPECT_EQ (ids, (std::vector<int>{4, 2, 3, 1}));
}

TEST_F (LookupTest, InstalledParentsBlockUninstallAndSizesFollowCompletion)
{
    auto& parent = add (1, "Main", product::installed);
    auto& expansion = add (2, "Expansion", product::installed);
    expansion.parents = {1, 99};
    parent.totalLength = 1000;
    parent.completion = 0.5;
    expansion.totalLength = 301;
    expansion.completion = 1.0 / 3.0;

    EXPECT_FALSE (manager->isUninstallable (2));
    parent.status = product::notInstalled;
    EXPECT_TRUE (manager->isUninstallable (2));
    EXPECT_FALSE (manager->isUninstallable (1));
    EXPECT_FALSE (manager->isUninstallable (77));

    EXPECT_EQ (manager->getInstalledSize ("ALPHA"), 500 + 100);
    EXPECT_EQ (manager->getInstalledSize ("Beta"), 0);
}

TEST_F (LookupTest, AProductBelongsToItsFamilyWhateverTheScriptOfItsLetters)
{
    struct Case
    {
        const char* familyText; // as the service writes it on the product
        const char* family;     // the family's name in the catalogue
        bool belongs;
    };
    const Case cases[] = {
        {"ALPHA", "Alpha", true},
        {"\xc3\x96" "DD F\xc3\x84MILY", "\xc3\x96" "dd F\xc3\xa4mily", true},  // Ödd Fämily
        {"\xce\x91\xce\xa1\xce\x93\xce\x9f", "\xce\x91\xcf\x81\xce\xb3\xce\xbf", true}, // Greek: ΑΡΓΟ, Αργο
        {"\xd0\x9b\xd0\xa0", "\xd0\xbb\xd1\x80", true},                    // Cyrillic: ЛР, лр
        {"GROSSKLANG", "Gro\xc3\x9f" "klang", true},                                // ß is SS in capitals
        {"GROSKLANG", "Gro\xc3\x9f" "klang", false},
        {"ODD FAMILY", "\xc3\x96" "dd Family", false},                          // O is not Ö
        {"ALPHA", "Alph", false},
        {"ALPH", "Alpha", false},
        {"", "Alpha", false},
    };
    for (const auto& c : cases)
    {
        auto record = makeProduct (1, "Product", c.familyText);
        EXPECT_EQ (product::isOfFamily (record, juce::String::fromUTF8 (c.family)), c.belongs)
            << c.familyText << " / " << c.family;
    }

    // The drive bar's sizes count a family's products by the same rule.
    manager->addProduct (makeProduct (5, "Odd", "\xc3\x96" "DD F\xc3\x84MILY"));
    auto& record = manager->getProduct (5);
    record.totalLength = 800;
    record.completion = 0.5;
    EXPECT_EQ (manager->getInstalledSize (juce::String::fromUTF8 ("\xc3\x96" "dd F\xc3\xa4mily")), 400);

    manager->addProduct (makeProduct (6, "Gross", "GROSSKLANG"));
    auto& longer = manager->getProduct (6);
    longer.totalLength = 300;
    longer.completion = 1.0;
    EXPECT_EQ (manager->getInstalledSize (juce::String::fromUTF8 ("Gro\xc3\x9f" "klang")), 300);
}

TEST_F (LookupTest, TheBatchFiguresCountWhatTheRunFetchesUntilTheRunIsAnnounced)
{
    const auto addFile = [] (product::Instance& record, const char* name, juce::int64 size, bool verified)
    {
        product::Filesystem::File file;
        file.name = name;
        file.size = size;
        file.verified = verified;
        record.files.push_back (file);
    };
    auto& first = add (1, "First");
    addFile (first, "$alpha$/a.bin", 100, true); // in place: not fetched, not counted
    addFile (first, "$alpha$/b.bin", 200, false);
    addFile (first, "$tmp$/Setup.exe", 50, true); // an installer always comes again
    auto& second = add (2, "Second");
    addFile (second, "$alpha$/c.bin", 300, false);
    auto& later = add (3, "Later");
    addFile (later, "$alpha$/d.bin", 400, false);
    later.files[0].batch = 0; // of an earlier run

    HeldDownloadFlags flags1, flags2;
    manager->downloadPool.addJob (new HeldDownloadJob (*manager, 1, flags1), true);
    manager->downloadPool.addJob (new HeldDownloadJob (*manager, 2, flags2), true);
    EXPECT_EQ (manager->getBatchFileCount(), 3);
    EXPECT_EQ (manager->getBatchBytesTotal(), 200 + 50 + 300);
    EXPECT_EQ (manager->getBatchBytesDone(), 0);
    EXPECT_EQ (manager->getBatchFilesDone(), 0);

    first.files[1].bytesDownloaded = 200;
    second.files[0].bytesDownloaded = 120;
    EXPECT_EQ (manager->getBatchBytesDone(), 320);
    EXPECT_EQ (manager->getBatchFilesDone(), 1);

    // The run ends with a finished download: once the run is announced, the next one starts from nothing.
    ASSERT_TRUE (waitFor ([&] { return flags1.started.load(); }));
    manager->stopAllJobs();
    ASSERT_TRUE (waitFor ([&] { return manager->getQueueSize() == 0; }));
    EXPECT_EQ (manager->getBatchFileCount(), 3) << "not announced yet";
    manager->finishDownload (1, false, false);
    ASSERT_TRUE (waitFor ([&] { return manager->getBatchFileCount() == 0; }));
    EXPECT_EQ (manager->getBatchBytesTotal(), 0);
    EXPECT_EQ (manager->getBatchBytesDone(), 0);
    EXPECT_EQ (manager->getBatchFilesDone(), 0);

    HeldDownloadFlags flags3;
    manager->downloadPool.addJob (new HeldDownloadJob (*manager, 3, flags3), true);
    EXPECT_EQ (manager->getBatchFileCount(), 1);
    EXPECT_EQ (manager->getBatchBytesTotal(), 400);
    manager->stopAllJobs();
}

TEST_F (LookupTest, CancellingAQueuedDownloadEndsItAsCancelled)
{
    // Keeps the download pool busy so that the product's job waits in it; shared, since the pool may outlive the test.
    auto blocker = std::make_shared<std::atomic<int>> (0);
    manager->downloadPool.addJob (
        [blocker]
        {
            *blocker = 1;
            while (*blocker != 2)
                juce::Thread::sleep (2);
        });
    ASSERT_TRUE (waitFor ([blocker] { return blocker->load() == 1; }));

    auto& record = add (1, "One");
    manager->downloadPool.addJob (new ProductManager::DownloadJob (*manager, 1), true);
    EXPECT_EQ (manager->getQueuePosition (1), 0);
    EXPECT_EQ (record.activity, product::queued);

    manager->cancelDownload (1, true);

    const bool cancelArrived = waitFor ([this] { return actions.messages.contains ("flash:cancel:1"); });
    *blocker = 2;
    ASSERT_TRUE (cancelArrived);
    EXPECT_TRUE (record.isIdle());
    EXPECT_EQ (manager->getQueueSize(), 0);
    EXPECT_EQ (listener.events[listener.events.size() - 1], "queue 0");
}

TEST_F (LookupTest, CancellingARunningDownloadRemovesFilesOfNewInstallsOnly)
{
    for (int status : {product::notInstalled, product::outdated})
    {
        manager->reset();
        add (1, "One", status).files.resize (2);
        HeldDownloadFlags flags;
        manager->downloadPool.addJob (new HeldDownloadJob (*manager, 1, flags), true);
        ASSERT_TRUE (waitFor ([&flags] { return flags.started.load(); }));

        manager->cancelDownload (1, true);

        EXPECT_TRUE (flags.tookQueueLock);
        EXPECT_EQ (flags.sawRemoveFiles, status == product::notInstalled) << status;
        EXPECT_EQ (manager->downloadPool.getNumJobs(), 0);
    }
}

TEST_F (LookupTest, CancelAllLetsStoppingJobsTakeTheQueueLock)
{
    auto& running = add (1, "One");
    auto& waiting = add (2, "Two");
    running.files.resize (3);
    waiting.files.resize (2);

    HeldDownloadFlags flags;
    manager->downloadPool.addJob (new HeldDownloadJob (*manager, 1, flags), true);
    manager->downloadPool.addJob (new ProductManager::DownloadJob (*manager, 2), true);
    ASSERT_TRUE (waitFor ([&flags] { return flags.started.load(); }));
    EXPECT_EQ (manager->getQueueSize(), 2);
    EXPECT_EQ (manager->getBatchFileCount(), 5);

    manager->cancelAllDownloads (false);

    // Waiting for the running job while holding the queue lock would have kept it from ending until the time-out.
    EXPECT_TRUE (flags.tookQueueLock);
    EXPECT_EQ (manager->downloadPool.getNumJobs(), 0);
    EXPECT_EQ (manager->getQueueSize(), 0);
    EXPECT_EQ (manager->getBatchFileCount(), 0);
    ASSERT_TRUE (waitFor (
        [this]
        { return actions.messages.contains ("flash:cancel:1") && actions.messages.contains ("flash:cancel:2"); }));
    EXPECT_TRUE (running.isIdle());
    EXPECT_TRUE (waiting.isIdle());
}

TEST_F (LookupTest, CancellingAnUnknownIdOnlyLogs)
{
    LogWatch log;
    manager->cancelDownload (9, true);
    EXPECT_TRUE (log.contains ("Invalid product id: 9", Logging::error));
}

} // namespace
