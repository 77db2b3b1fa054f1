/*
 * Tests the process-wide Logging instance: how an entry is formatted with local time and a level
 * tag, the log file named from its start time and holding CRLF-ended UTF-8 lines, rotation of
 * older files, logging and deleting from several threads, and updates to the window and listeners.
 * The fixture deletes the instance before and after every test. After the last delete it also runs
 * the message loop, so calls an earlier logger posted run while no logger exists. ScopedTimeZone
 * sets TZ for the local-time checks. createInOrder builds older log files whose creation times
 * strictly increase, so that rotation order is well defined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/Logging.h"
#include "core/platform/FileTimes.h"
#include "support/TestSandbox.h"

using Talmo::Logging;

namespace
{

class LoggingTest : public ::testing::Test
{
protected:
    // The logger is one per process: every test starts and ends without one.
    void SetUp() override { Logging::deleteInstance(); }
    void TearDown() override
    {
        Logging::deleteInstance();
        Talmo::Test::runMessageLoopFor (10); // let calls posted by this test run against no logger
    }

    // Not created here; the tests that log into it expect openLogFile to make it.
    juce::File logFolder() const { return sandbox.getRoot().getChildFile ("log"); }

    // Recursive, so files in sub-folders count; links to folders are not followed, so nothing
    // outside the log folder is listed.
    static juce::Array<juce::File> filesUnder (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    }

    // Older logs must have distinct creation times for their order to mean anything; file times come from a coarse
    // clock, so a file that ties with the previous one is made again.
    static void createInOrder (const juce::Array<juce::File>& files)
    {
        // Zero is the starting bound, so the first file only needs a positive creation time.
        juce::int64 previous = 0;
        for (const auto& file : files)
        {
            for (;;)
            {
                file.getParentDirectory().createDirectory();
                ASSERT_TRUE (file.replaceWithText ("older log"));
                const auto created = Talmo::getCreationTime (file).toMilliseconds();
                if (created > previous)
                {
                    previous = created;
                    break;
                }
                // Deleted before the retry so that the next pass creates a new file instead of
                // rewriting one whose creation time is already set.
                file.deleteFile();
                juce::Thread::sleep (1);
            }
        }
    }

    Talmo::Test::TestSandbox sandbox;
};

struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* zone)
    {
        // The value getenv returns may not outlive the setenv below, so it is copied into a
        // std::string first.
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        ::setenv ("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        // An empty saved value stands for "TZ was not set", so TZ is removed rather than set to
        // empty.
        if (previous.empty())
            ::unsetenv ("TZ");
        else
            ::setenv ("TZ", previous.c_str(), 1);
        ::tzset();
    }
    std::string previous;
};

// Text built from UTF-8 bytes with characters outside ASCII; it shows that entries keep such text
// and that the file stores it as UTF-8.
const juce::String nonAscii = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac");

// The counter belongs to the test, so it can still be read once setWindow has handed the window
// itself to the logger.
struct CountingWindow : Logging::Window
{
    explicit CountingWindow (std::atomic<int>& c) : updates (c) {}
    void updateEntries() override { ++updates; }
    std::atomic<int>& updates;
};

// allOnMessageThread starts true, and one call made off the message thread turns it false for
// good.
struct RecordingListener : Logging::Listener
{
    void entryAdded (const Logging::Entry& entry) override
    {
        texts.add (entry.text);
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
    juce::StringArray texts;
    bool allOnMessageThread = true;
};

} // namespace

TEST_F (LoggingTest, EntryLineShowsLocalTimeTagAndTextUnchanged)
{
    struct Case
    {
        int level;
        const char* tag;
        juce::String text;
    };
    // Levels 0 to 4 have four-character tags (some padded with a space), while any other level,
    // negative included, gets three spaces. Text is shown unchanged, even with a line break in it.
    const Case cases[] = {
        {0, "DLOG", "debug"},          {1, "LOG ", "plain"},      {2, "INFO", "step"},
        {3, "WARN", "elevating"},      {4, "ERR ", "failed"},     {9, "   ", "odd level"},
        {-1, "   ", "negative level"}, {2, "INFO", "two\nlines"}, {2, "INFO", nonAscii},
    };
    // Entry times are whole seconds since the epoch. With the zone below, 12:13:27 UTC plus 5:30
    // gives the 17:43:27 the lines must show.
    const juce::int64 time = 1700050407; // 2023-11-15 12:13:27 UTC

    // The clock is local time: half an hour off UTC shows it is not UTC by accident.
    const ScopedTimeZone india ("IST-05:30");
    for (const auto& c : cases)
    {
        const Logging::Entry entry{time, c.text, static_cast<Logging::LogLevel> (c.level)};
        EXPECT_EQ (entry.toString(), juce::String ("17:43:27: ") + c.tag + " - " + c.text) << "level " << c.level;
    }

    // The padded "ERR " tag leaves two spaces before the dash.
    EXPECT_TRUE (Logging::Entry ({0, "x", Logging::error}).toString().endsWith (": ERR  - x"));
}

TEST_F (LoggingTest, LogFileHoldsOneUtf8LinePerEntryEndedByCrLf)
{
    auto* logger = Logging::getInstance();
    logger->openLogFile (logFolder());

    Logging::logMessage ("first", Logging::info);
    Logging::logMessage ("two\nlines", 3);
    Logging::logMessage (nonAscii, Logging::error);
    Logging::logMessage ("odd", 9);
    logger->logMessage ("through juce::Logger");

    // Every line is on disk when the call returns: read while the stream is still open.
    const auto files = filesUnder (logFolder());
    ASSERT_EQ (files.size(), 1);
    const auto name = files[0].getFileName();
    EXPECT_TRUE (name.endsWith (".txt"));
    // Removing ".txt" leaves the start time, which must parse as ISO 8601 and lie within a minute
    // of now.
    const auto started = juce::Time::fromISO8601 (name.dropLastCharacters (4)).toMilliseconds();
    EXPECT_NEAR ((double) started, (double) juce::Time::currentTimeMillis(), 60000.0) << name;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (files[0].loadFileAsData (bytes));
    juce::String expected;
    // Built from the stored entries, so the file must match Entry::toString exactly for every
    // line.
    for (const auto& entry : logger->getEntries())
        expected << entry.toString() << "\r\n";
    EXPECT_EQ (bytes.toString(), expected);
    // Equal byte counts rule out a byte-order mark, and the string comparison above shows the
    // bytes decode as UTF-8.
    EXPECT_EQ (bytes.getSize(), expected.getNumBytesAsUTF8()); // UTF-8, no byte-order mark

    const auto entries = logger->getEntries();
    // Five entries, including the one sent through the juce::Logger interface, which is stored at
    // info level.
    ASSERT_EQ (entries.size(), 5);
    EXPECT_EQ (entries[1].text, "two\nlines");
    // A level outside the named ones is stored as given, not clamped.
    EXPECT_EQ ((int) entries[3].level, 9);
    EXPECT_EQ (entries[4].level, Logging::info);
    // Seconds compared with milliseconds divided by 1000.
    EXPECT_NEAR ((double) entries[0].time, (double) juce::Time::currentTimeMillis() / 1000.0, 5.0);
    EXPECT_TRUE (bytes.toString().contains (": WARN - two\nlines\r\n"));
    EXPECT_TRUE (bytes.toString().contains (": ERR  - "));
    EXPECT_TRUE (bytes.toString().contains (":     - odd\r\n"));
}

TEST_F (LoggingTest, FileNameIsCompactIso8601LocalTime)
{
    struct Case
    {
        const char* zone;
        const char* name;
    };
    const Case cases[] = {
        {"IST-05:30", "20240105T070809.045+0530.txt"},
        {"EST5", "20240105T070809.045-0500.txt"},
        {"UTC0", "20240105T070809.045Z.txt"},
    };
    for (const auto& c : cases)
    {
        const ScopedTimeZone zone (c.zone);
        // Months count from 0 here, and the final true means local time, so every zone shows the
        // same digits with only the offset changing; UTC shows "Z".
        EXPECT_EQ (Logging::getLogFileName (juce::Time (2024, 0, 5, 7, 8, 9, 45, true)), c.name) << c.zone;
    }
}

TEST_F (LoggingTest, EntriesBeforeTheFileAndAfterClosingStayInMemory)
{
    Logging::logMessage ("before any file", Logging::info);
    auto* logger = Logging::getInstance();
    EXPECT_EQ (logger->getLogFolder(), juce::File());

    logger->openLogFile (logFolder());
    EXPECT_EQ (logger->getLogFolder(), logFolder());
    Logging::logMessage ("written", Logging::info);

    // An empty folder closes the file and clears the folder, while later entries are still kept in
    // memory.
    logger->openLogFile (juce::File());
    EXPECT_EQ (logger->getLogFolder(), juce::File());
    Logging::logMessage ("after closing", Logging::info);

    const auto files = filesUnder (logFolder());
    ASSERT_EQ (files.size(), 1);
    const auto content = files[0].loadFileAsString();
    EXPECT_TRUE (content.contains ("written"));
    EXPECT_FALSE (content.contains ("before any file"));
    EXPECT_FALSE (content.contains ("after closing"));

    const auto entries = logger->getEntries();
    ASSERT_EQ (entries.size(), 3);
    EXPECT_EQ (entries[0].text, "before any file");
    EXPECT_EQ (entries[2].text, "after closing");
}

TEST_F (LoggingTest, LoggingAfterDeletionMakesAFreshLoggerWithoutFile)
{
    auto* first = Logging::getInstance();
    first->creator = "Talmo Nimbra 3.1.3";
    // Set on the old instance to show that none of these settings carry over to the new one.
    first->logLevel = 3;
    first->openLogFile (logFolder());
    Logging::logMessage ("old run", Logging::info);

    Logging::deleteInstance();
    // A second delete with no instance must do nothing.
    Logging::deleteInstance(); // nothing left to delete
    // Logging with no instance creates a new one with defaults and no file, so the old file never
    // gets this line.
    Logging::logMessage ("new run", Logging::info);

    auto* fresh = Logging::getInstance();
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getEntries().size(), 1);
    EXPECT_EQ (fresh->getEntries()[0].text, "new run");
    EXPECT_EQ (fresh->getLogFolder(), juce::File());
    EXPECT_TRUE (fresh->creator.isEmpty());
    EXPECT_EQ (fresh->logLevel, 0);
    EXPECT_EQ (fresh->getWindow(), nullptr);

    const auto files = filesUnder (logFolder());
    ASSERT_EQ (files.size(), 1);
    EXPECT_FALSE (files[0].loadFileAsString().contains ("new run"));
}

TEST_F (LoggingTest, OpeningKeepsTheThreeMostRecentlyCreatedOlderFiles)
{
    struct Case
    {
        juce::StringArray olderInCreationOrder;
        juce::StringArray kept;
    };
    // Older files are ranked by creation time across sub-folders and whatever their extension, and
    // only the three newest survive. In the first row a and b are deleted, so four files remain
    // once the new log is added.
    const Case cases[] = {
        // A file in a sub-folder counts like the others and can be deleted.
        {{"sub/a.txt", "b.txt", "c.log", "sub/d", "e.txt"}, {"c.log", "sub/d", "e.txt"}},
        {{"a.txt", "b.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}},
        {{}, {}},
    };

    for (const auto& c : cases)
    {
        // Each row gets its own sandbox, and the instance is deleted at the end, so every open
        // starts fresh.
        Talmo::Test::TestSandbox caseSandbox;
        const auto folder = caseSandbox.getRoot().getChildFile ("log");
        juce::Array<juce::File> older;
        for (const auto& name : c.olderInCreationOrder)
            older.add (folder.getChildFile (name));
        createInOrder (older);

        // A fixed start makes the new file's name known through getLogFileName.
        const juce::Time start (2030, 5, 1, 12, 0, 0, 0, true);
        Logging::getInstance()->openLogFile (folder, start);

        for (const auto& file : older)
            EXPECT_EQ (file.existsAsFile(), c.kept.contains (file.getRelativePathFrom (folder)))
                << file.getRelativePathFrom (folder);
        EXPECT_TRUE (folder.getChildFile (Logging::getLogFileName (start)).existsAsFile());
        EXPECT_EQ (filesUnder (folder).size(), c.kept.size() + 1);

        Logging::deleteInstance();
    }
}

TEST_F (LoggingTest, RotationNeverDeletesWhatSymbolicLinksLeadTo)
{
    const auto outside = sandbox.folder ("precious");
    juce::Array<juce::File> outsideFiles{outside.getChildFile ("1.txt"), outside.getChildFile ("2.txt"),
                                         outside.getChildFile ("3.txt"), outside.getChildFile ("lone.txt")};
    // Made before the links and logs; had rotation followed the links, these files would have been
    // deleted first.
    createInOrder (outsideFiles); // older than every log, so first in line if they were listed

    const auto folder = sandbox.folder ("log");
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("linked-folder"), true));
    ASSERT_TRUE (outsideFiles[3].createSymbolicLink (folder.getChildFile ("linked-file"), true));
    // Keeps the logs' creation times after the links'.
    juce::Thread::sleep (5);
    createInOrder ({folder.getChildFile ("a.txt"), folder.getChildFile ("b.txt"), folder.getChildFile ("c.txt")});

    // Four candidates, linked-file plus a, b and c, so only the link is removed.
    Logging::getInstance()->openLogFile (folder);

    for (const auto& file : outsideFiles)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();
    EXPECT_TRUE (folder.getChildFile ("linked-folder").isDirectory());
    // The link to a file is a file of the log folder, the oldest here: the link goes, its target stays.
    EXPECT_FALSE (folder.getChildFile ("linked-file").isSymbolicLink());
    EXPECT_TRUE (folder.getChildFile ("a.txt").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("c.txt").existsAsFile());
}

TEST_F (LoggingTest, TwoOpensInOneMillisecondAppendToOneFile)
{
    const auto folder = logFolder();
    const juce::Time start (2030, 5, 1, 12, 0, 0, 123, true);
    auto* logger = Logging::getInstance();

    // The same start twice gives the same name, and the second open must append rather than empty
    // the file or make another.
    logger->openLogFile (folder, start);
    Logging::logMessage ("from the first open", Logging::info);
    logger->openLogFile (folder, start);
    Logging::logMessage ("from the second open", Logging::info);

    const auto files = filesUnder (folder);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), Logging::getLogFileName (start));
    juce::StringArray lines;
    // Each of CR and LF breaks a token, which leaves empty strings between them; those are removed
    // next.
    lines.addTokens (files[0].loadFileAsString(), "\r\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].endsWith ("from the first open"));
    EXPECT_TRUE (lines[1].endsWith ("from the second open"));
}

TEST_F (LoggingTest, AFolderThatCannotBeMadeLeavesEntriesInMemory)
{
    const auto blocker = sandbox.getRoot().getChildFile ("a-file");
    // A regular file where the folder's parent should be, so the log folder cannot be made.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    auto* logger = Logging::getInstance();

    logger->openLogFile (blocker.getChildFile ("log"));
    Logging::logMessage ("still kept", Logging::error);

    // The folder is still recorded although no file could be opened there.
    EXPECT_EQ (logger->getLogFolder(), blocker.getChildFile ("log"));
    ASSERT_EQ (logger->getEntries().size(), 1);
    EXPECT_EQ (logger->getEntries()[0].text, "still kept");
}

TEST_F (LoggingTest, LinesFromManyThreadsArriveWholeAndComplete)
{
    constexpr int threads = 4, linesEach = 100;
    auto* logger = Logging::getInstance();
    logger->openLogFile (logFolder());

    // A long payload makes torn or interleaved lines likely if a line were not written in one
    // piece.
    const juce::String payload = juce::String::repeatedString ("x", 300);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [t, &payload]
            {
                for (int i = 0; i < linesEach; ++i)
                    Logging::logMessage ("thread " + juce::String (t) + " line " + juce::String (i) + " " + payload,
                                         Logging::info);
            });
    for (auto& w : workers)
        w.join();

    const auto entries = logger->getEntries();
    ASSERT_EQ (entries.size(), threads * linesEach);

    juce::StringArray lines;
    lines.addTokens (filesUnder (logFolder())[0].loadFileAsString(), "\r\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), threads * linesEach);

    // Each thread's lines appear whole and in its own order, matching the entries one for one.
    std::vector<int> next ((size_t) threads, 0);
    for (int i = 0; i < lines.size(); ++i)
    {
        // The file's order equals the in-memory order, line for line.
        ASSERT_EQ (lines[i], entries[i].toString());
        const auto words = juce::StringArray::fromTokens (entries[i].text, " ", "");
        // "thread", t, "line", i and the payload give exactly five words.
        ASSERT_EQ (words.size(), 5);
        const auto t = (size_t) words[1].getIntValue();
        // next holds the line number expected from each thread, so a line from one thread that
        // arrives out of order fails here.
        EXPECT_EQ (words[3].getIntValue(), next[t]++);
        EXPECT_EQ (words[4], payload);
    }
}

TEST_F (LoggingTest, DeletingWhileOtherThreadsLogIsSafe)
{
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back (
            [&]
            {
                // Each logMessage creates an instance again whenever the loop below has just
                // deleted it.
                while (!stop)
                {
                    Logging::logMessage ("a job still running", Logging::info);
                    ++logged;
                }
            });

    for (int round = 0; round < 200; ++round)
    {
        Logging::deleteInstance();
        // Every twentieth round runs the message loop, so calls posted by deleted loggers run in
        // the middle of the race.
        if (round % 20 == 0)
            Talmo::Test::runMessageLoopFor (1);
        else
            std::this_thread::yield();
    }
    stop = true;
    for (auto& w : workers)
        w.join();

    EXPECT_GT (logged.load(), 0);
    // The workers have joined, so this entry must be the last one.
    Logging::logMessage ("after the race", Logging::info);
    EXPECT_EQ (Logging::getInstance()->getEntries().getLast().text, "after the race");
}

TEST_F (LoggingTest, ABurstRefreshesTheWindowOnceAndTellsListenersOfEachEntry)
{
    std::atomic<int> windowUpdates{0};
    RecordingListener listener;
    auto* logger = Logging::getInstance();
    // The logger owns the window from here on.
    logger->setWindow (std::make_unique<CountingWindow> (windowUpdates));
    logger->addListener (&listener);

    juce::StringArray sent;
    std::thread worker (
        [&sent]
        {
            for (int i = 0; i < 50; ++i)
            {
                sent.add ("entry " + juce::String (i));
                Logging::logMessage (sent[i], Logging::info);
            }
        });
    worker.join();
    // The worker logs off the message thread, and updates are only delivered by the message loop,
    // which has not run yet.
    EXPECT_EQ (windowUpdates.load(), 0); // nothing happens off the message thread

    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return listener.texts.size() == 50; }));
    // Waits a little longer so any extra window update would arrive before it is counted; 50
    // entries must lead to exactly one.
    Talmo::Test::runMessageLoopFor (20);
    EXPECT_EQ (windowUpdates.load(), 1);
    // sent is only read after the join, and the listener must see every entry in the order it was
    // sent.
    EXPECT_EQ (listener.texts.joinIntoString ("|"), sent.joinIntoString ("|"));
    EXPECT_TRUE (listener.allOnMessageThread);

    logger->removeListener (&listener);
}

TEST_F (LoggingTest, CallsPostedByADeletedLoggerReachNobody)
{
    RecordingListener oldListener, newListener;
    Logging::getInstance()->addListener (&oldListener);
    Logging::logMessage ("posted by the old logger", Logging::info);
    Logging::deleteInstance();

    // The new logger may well take the old one's place in memory.
    Logging::getInstance()->addListener (&newListener);
    Logging::logMessage ("posted by the new logger", Logging::info);

    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return newListener.texts.size() >= 1; }));
    Talmo::Test::runMessageLoopFor (20);
    EXPECT_EQ (newListener.texts.joinIntoString ("|"), "posted by the new logger");
    // The old listener was registered only with the deleted logger, so the call posted for its
    // entry must be dropped.
    EXPECT_TRUE (oldListener.texts.isEmpty());

    Logging::getInstance()->removeListener (&newListener);
}
