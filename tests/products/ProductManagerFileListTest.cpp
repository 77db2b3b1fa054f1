/*
 * Tests how the product manager takes in a product's file list given as JSON text. Parsing runs on
 * the calling job thread and marks the record busy. Later, on the message thread, the parsed
 * files, addresses and total length replace the record's own, and a single "filelist <id>" event
 * follows. Further tests cover refusing texts that are not JSON objects, dropping a list whose
 * manager was destroyed before delivery, and loading a cached list through the task pool.
 */
#include "ProductManagerFixture.h"

#include <thread>

namespace
{
using Talmo::Test::deliverPosted;
using Talmo::Test::ProductManagerTest;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::waitFor;

// Adds helpers that call updateFileList from another thread, as jobs do, and read back the file
// names.
class FileListTest : public ProductManagerTest
{
protected:
    /** Hands the text over as a job thread does and waits until the message thread has applied it. */
    bool apply (product::Instance& record, const juce::String& text)
    {
        bool accepted = false;
        // The lambda writes accepted by reference, so it is read only after join; the separate
        // thread makes the message-thread hand-over take place.
        std::thread worker ([&] { accepted = manager->updateFileList (record, text); });
        worker.join();
        // A refused text never sets fileListBusy, so waiting on the flag only means something
        // after acceptance.
        if (accepted)
        {
            EXPECT_TRUE (waitFor ([&record] { return !record.fileListBusy; }));
        }
        return accepted;
    }

    // Keeps list order so that whole lists compare in one EXPECT_EQ.
    static std::vector<std::string> names (const product::Instance& record)
    {
        std::vector<std::string> result;
        for (const auto& file : record.files)
            result.push_back (file.name);
        return result;
    }
};

TEST_F (FileListTest, ListsAreParsedOnTheCallerAndAppliedOnTheMessageThread)
{
    auto& record = add (5, "Five");
    // The text mixes several cases: an address key above INT_MAX, two keys ("7" and "07") for one
    // number, size and checksum values beyond 32 bits, an entry without MTIME, and entries the
    // manager leaves out (".NKSF" extension, the $nks_system$ variable).
    const auto text = R"({"urls": {"4294967295": "https://h/a", "7": "https://h/old", "07": "https://h/new"},
        "files": [{"NAME": "$alpha$/Samples/a.plm", "MTIME": "2024-01-02T03:04:05.123456Z", "SIZE": 5000000000,
                   "CRC32C": 8589934593},
                  {"NAME": "$alpha$/NKS/x.NKSF", "SIZE": 1},
                  {"NAME": "$nks_system$/y", "SIZE": 1},
                  {"NAME": "$tmp$/Alpha Setup.exe", "SIZE": 10, "CRC32C": 7}],
        "total_length": 5000000010, "last_modification": "stamp"})";

    std::thread worker ([&] { EXPECT_TRUE (manager->updateFileList (record, text)); });
    worker.join();

    // Accepted, not yet applied: the list is only ever replaced on the message thread.
    EXPECT_TRUE (record.fileListBusy);
    EXPECT_TRUE (record.files.empty());
    ASSERT_TRUE (waitFor ([&record] { return !record.fileListBusy; }));

    // Two of the four entries survive. The NKSF file and the $nks_system$ entry are filtered out
    // during parsing, and the rest keep their order.
    EXPECT_EQ (names (record), (std::vector<std::string>{"$alpha$/Samples/a.plm", "$tmp$/Alpha Setup.exe"}));
    EXPECT_EQ (record.files[0].size, 5000000000LL);
    // 8589934593 does not fit in 32 bits, so the checksum must be held in full 64-bit width.
    EXPECT_EQ (record.files[0].crc32c, 8589934593LL);
    // The fractional seconds .123456 end up as 123 ms; finer digits are cut off.
    EXPECT_EQ (record.files[0].modificationTime.toMilliseconds(), 1704164645123LL);
    EXPECT_EQ (record.files[1].modificationTime.toMilliseconds(), 0); // no date given
    EXPECT_EQ (record.totalLength, 5000000010LL);
    // The key does not fit an int, and the test expects it stored under the int that this unsigned
    // value converts to, not refused.
    EXPECT_EQ (record.urls.at ((int) 4294967295u), "https://h/a");
    EXPECT_EQ (record.urls.at (7), "https://h/new"); // two names for one number: the later wins
    EXPECT_EQ (listener.events, juce::StringArray ("filelist 5"));
}

TEST_F (FileListTest, AListWithoutAddressesOrLengthKeepsOnlyWhatItHolds)
{
    auto& record = add (5, "Five");
    ASSERT_TRUE (apply (record, R"({"urls": {"1": "https://h/1"}, "files": [{"NAME": "$tmp$/a", "SIZE": 1}],
                                   "total_length": 42})"));
    ASSERT_TRUE (apply (record, R"({"files": [{"NAME": "$tmp$/b", "SIZE": 2}]})"));

    // Two absent keys are handled differently: a missing "urls" clears the addresses, while a
    // missing total_length keeps the earlier 42.
    EXPECT_TRUE (record.urls.empty());
    EXPECT_EQ (names (record), std::vector<std::string>{"$tmp$/b"});
    EXPECT_EQ (record.totalLength, 42);

    // A list whose entries are all filtered out still replaces the old one. Lower-case ".nksf" is
    // dropped, and so is $nks_system$ nested after another variable.
    ASSERT_TRUE (apply (record, R"({"files": [{"NAME": "a.nksf"}, {"NAME": "$pellar$/$nks_system$/b"}]})"));
    EXPECT_TRUE (record.files.empty());
}

TEST_F (FileListTest, TextsThatAreNoObjectAreRefused)
{
    auto& record = add (5, "Five");
    // A placeholder file, so any refused text that still reached the record would show as a
    // changed size.
    record.files.resize (1);
    // Empty text and non-JSON text are refused, and so are valid JSON values that are an array,
    // number or string.
    for (const char* text : {"", "not json", "[1, 2]", "42", "\"text\""})
    {
        EXPECT_FALSE (manager->updateFileList (record, text)) << text;
        EXPECT_FALSE (record.fileListBusy);
    }
    // Gives any wrongly posted update time to arrive before the checks.
    runMessageLoopFor (50);
    EXPECT_EQ (record.files.size(), 1u);
    EXPECT_TRUE (listener.events.isEmpty());
}

TEST_F (FileListTest, AListArrivingAfterTheManagerIsGoneIsDropped)
{
    auto& record = add (5, "Five");
    std::thread worker ([&] { EXPECT_TRUE (manager->updateFileList (record, R"({"files": [{"NAME": "$tmp$/a"}]})")); });
    worker.join();

    // A manager made in its place (often at the same address) gets nothing of the list meant for the old one.
    destroyManager();
    createManager();
    auto& successor = add (5, "Five");
    // The old manager's update is delivered only now, after a record with the same id exists in
    // the new one.
    ASSERT_TRUE (deliverPosted());
    EXPECT_TRUE (successor.files.empty());
    EXPECT_FALSE (successor.fileListBusy);
    EXPECT_FALSE (listener.events.contains ("filelist 5"));
}

TEST_F (FileListTest, CachedListsAreLoadedOnTheTaskPool)
{
    auto& withCache = add (5, "Five");
    auto& withoutCache = add (6, "Six");
    // The cache path depends only on the id: cache/products/<id>.json under the application data
    // folder.
    const auto cache = ProductManager::getCachedFileListFile (5);
    EXPECT_EQ (cache, Talmo::getApplicationDataFolder().getChildFile ("cache/products/5.json"));
    ASSERT_TRUE (cache.getParentDirectory().createDirectory());
    ASSERT_TRUE (cache.replaceWithText (R"({"files": [{"NAME": "$tmp$/cached", "SIZE": 3}], "total_length": 3})"));

    // Product 6 has no cache file, so no job is queued.
    manager->loadCachedFileList (withoutCache);
    EXPECT_EQ (manager->taskPool.getNumJobs(), 0);

    manager->loadCachedFileList (withCache);
    // Loading runs as a pool job, so the test waits for the listener event instead of checking
    // right after the call.
    ASSERT_TRUE (waitFor ([this] { return listener.count ("filelist 5") == 1; }));
    EXPECT_EQ (names (withCache), std::vector<std::string>{"$tmp$/cached"});
    EXPECT_EQ (withCache.totalLength, 3);
}

} // namespace
