/*
 * Tests how the product manager checks a product's listed files against its family's library
 * folder. A quick check judges each file by size and listed modification time, and a deep check
 * reads the contents for CRC-32C and puts listed times back. The results drive the counts, logged
 * error lines, status, completion and follow-up downloads. VerifyTest points family "Alpha" at a
 * sandbox library, builds product records whose entries start with "$alpha$/", and writes matching
 * files there. Tests call verifyFiles directly for counts, or call verifyProduct and run the
 * message loop until the queued job's notices arrive. Later groups cover numeric OS version
 * comparison, first-run jobs over a family's outdated products, and family names that differ only
 * in letter case.
 */
#include "products/ProductManagerFixture.h"

#include "core/BackgroundFileWriter.h"
#include "core/Crc32c.h"
#include "core/platform/FileTimes.h"
#include "core/platform/SpecialFolders.h"
#include "products/ApplicationHooks.h"
#include "products/FirstRunJob.h"
#include "products/VerifyJob.h"
#include "support/PeFixture.h"

#include <atomic>
#include <chrono>
#include <gmock/gmock.h>
#include <thread>

namespace Talmo::Test
{

namespace
{
// The listed time used by default, with a half-second part. JUCE counts months from zero, and
// false selects UTC rather than local time.
const juce::Time listTime (2025, 2, 3, 10, 20, 30, 500, false);
} // namespace

/** One family "Alpha" with its library folder in the sandbox, and products whose files are laid out there. */
class VerifyTest : public ProductManagerTest
{
protected:
    // Besides the base setup, sets the Alpha library folder and then forgets every notice and
    // action that this produced.
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        // The first run that setting the folder queues finds nothing to do.
        ASSERT_NO_FATAL_FAILURE (useAlphaLibrary (library));
        // Tests count notices such as "state 1" or "progress 1", and read actions.messages from
        // index 0, so anything left from the folder change would skew them.
        listener.events.clear();
        actions.messages.clear();
    }

    /** Lists a file of the product and, unless `onDisk` is false, writes it with the listed time. */
    product::Filesystem::File& addFile (product::Instance& record, const juce::String& relative,
                                        const juce::MemoryBlock& content, bool onDisk = true,
                                        juce::Time time = listTime)
    {
        // Builds the list entry: its name is under "$alpha$/", and its size, CRC-32C and time come
        // from the given content. The returned reference points into record.files, so a later
        // push_back may move it; callers change it before adding more files.
        product::Filesystem::File file;
        file.name = ("$alpha$/" + relative).toStdString();
        file.size = (juce::int64) content.getSize();
        file.crc32c = Talmo::crc32c (content);
        file.modificationTime = time;
        record.files.push_back (file);
        // Keeps the list total equal to the sum of the entries. The status test relies on this,
        // for example 2000 + 1000 + 1000 = 4000.
        record.totalLength += file.size;

        if (onDisk)
        {
            const auto target = library.getChildFile (relative);
            target.getParentDirectory().createDirectory();
            EXPECT_TRUE (target.replaceWithData (content.getData(), content.getSize()));
            // A default time stands for "no listed time", so the file keeps the time of its write.
            if (time != juce::Time())
            {
                EXPECT_TRUE (Talmo::setModificationTime (target, time));
            }
        }
        return record.files.back();
    }

    // The same seed gives the same bytes, and different seeds give different contents and so
    // different checksums.
    static juce::MemoryBlock bytes (size_t size, int seed = 1)
    {
        juce::MemoryBlock block (size);
        juce::Random random (seed);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    // Every product gets version "1.2.3", the version the plug-in test writes into its PE files.
    product::Instance& product (int id, const juce::String& name = "Alpha Pack", int status = product::notInstalled)
    {
        auto& record = add (id, name, status);
        record.version = "1.2.3";
        return record;
    }

    // Runs the check synchronously on this thread. With quiet false, the tests below see progress
    // notices and a paced run of about a second or more, and shouldStop is polled so the check can
    // end early.
    ProductManager::VerifyResult verify (product::Instance& record, bool deep, bool quiet = true,
                                         std::function<bool()> shouldStop = {})
    {
        return manager->verifyFiles (record, deep, quiet, std::move (shouldStop));
    }

    /** Runs a verification as the screens ask for it and waits until its product is idle with the result. */
    void verifyAndWait (int id, bool deep, bool autoUpdate = false)
    {
        // Waits up to 20 s for a state notice of this product and an empty queue, then runs the
        // loop 20 ms more so that messages posted at the end are delivered.
        manager->verifyProduct (id, deep, autoUpdate);
        ASSERT_TRUE (runMessageLoopUntil (
            [this, id] { return listener.count ("state " + juce::String (id)) > 0 && manager->getQueueSize() == 0; },
            20000));
        runMessageLoopFor (20);
    }

    // The sandbox folder that "$alpha$" expands to, set in SetUp.
    juce::File library;
};

//==============================================================================
TEST_F (VerifyTest, ModificationTimesAreJudgedWithinThreeSecondsAndRepairedByTheDeepCheck)
{
    // offsetMs moves the file's time on disk away from listTime, and quickGood is the expected
    // result of the quick check.
    struct Case
    {
        const char* what;
        juce::int64 offsetMs;
        bool listHasTime;
        bool quickGood;
    };
    // 2900 ms is within tolerance and 3000 ms is not, in either direction. With no listed time,
    // even a one-day offset passes.
    const Case cases[] = {
        {"2.9 s later", 2900, true, true},
        {"2.9 s earlier", -2900, true, true},
        {"3 s later", 3000, true, false},
        {"3 s earlier", -3000, true, false},
        {"no time in the list", 86400000, false, true},
    };

    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own product and file, so a repair in one case cannot affect the next.
        auto& record = product (id++);
        const auto relative = "Samples/" + juce::String (record.id) + ".bin";
        auto& file = addFile (record, relative, bytes (1000));
        const auto onDisk = library.getChildFile (relative);
        // Replaces the time addFile wrote with the offset one.
        ASSERT_TRUE (Talmo::setModificationTime (onDisk, listTime + juce::RelativeTime::milliseconds (c.offsetMs)));
        // Cleared after the file is written, so the disk keeps the offset time while the list has
        // none.
        if (!c.listHasTime)
            file.modificationTime = juce::Time();

        LogWatch log;
        const auto quick = verify (record, false);
        EXPECT_EQ (quick.filesGood, c.quickGood ? 1 : 0);
        EXPECT_EQ (quick.filesBroken, c.quickGood ? 0 : 1);
        EXPECT_EQ (record.files[0].verified, c.quickGood);
        EXPECT_EQ (log.contains ("Alpha Pack: Date mismatch: 1", (int) Logging::error), !c.quickGood);

        // The deep check trusts the contents and puts the listed time back.
        const auto deep = verify (record, true);
        EXPECT_EQ (deep.filesGood, 1);
        EXPECT_EQ (deep.bytesGood, 1000);
        EXPECT_TRUE (record.files[0].verified);
        if (c.listHasTime)
        {
            // The deep check writes the listed time only when the quick rule failed. For example,
            // 2.9 s later stays at listTime + 2900 ms, while 3 s later goes back to listTime.
            EXPECT_EQ (Talmo::getFileStatus (onDisk).modificationTime,
                       c.quickGood ? listTime + juce::RelativeTime::milliseconds (c.offsetMs) : listTime);
        }
        // After the repair, the quick check passes too.
        EXPECT_EQ (verify (record, false).filesGood, 1);
    }
}

TEST_F (VerifyTest, ContentsSizesAndMissingFilesAreCountedAsTheirKind)
{
    auto& record = product (1);
    addFile (record, "Samples/good.bin", bytes (5000, 1));
    auto& corrupt = addFile (record, "Samples/corrupt.bin", bytes (4000, 2));
    // Flips bit 0, which breaks the checksum's low 32 bits, and bit 32, which the check must
    // ignore. The result is one content mismatch and no other fault.
    corrupt.crc32c ^= 0x100000000LL | 1; // only the low 32 bits count
    addFile (record, "Samples/short.bin", bytes (3000, 3));
    // Rewrites the file one byte shorter than the listed 3000. Setting the time back afterwards
    // leaves size as its only difference.
    library.getChildFile ("Samples/short.bin").replaceWithData (bytes (2999, 3).getData(), 2999);
    ASSERT_TRUE (Talmo::setModificationTime (library.getChildFile ("Samples/short.bin"), listTime));
    // Three absent entries, two of them in a folder that does not exist; the log counts all three
    // as missing.
    addFile (record, "Samples/absent.bin", bytes (10), false);
    addFile (record, "Gone/a.bin", bytes (10), false);
    addFile (record, "Gone/b.bin", bytes (10), false);

    LogWatch quickLog;
    const auto quick = verify (record, false);
    EXPECT_EQ (quick.filesGood, 2); // the corrupt file has the right size and time
    // Of six entries, 2 are good, 1 is broken by size and 3 are missing. Missing files count in
    // neither filesGood nor filesBroken.
    EXPECT_EQ (quick.filesBroken, 1);
    // 5000 from good.bin plus 4000 from corrupt.bin, whose size and time pass the quick check.
    EXPECT_EQ (quick.bytesGood, 9000);
    // The size found on disk is recorded even for a broken file.
    EXPECT_EQ (record.files[2].sizeOnDisk.load(), 2999);
    EXPECT_EQ (quickLog.lines ((int) Logging::error),
               juce::StringArray ("Alpha Pack: Files missing: 3", "Alpha Pack: Size mismatch: 1"));

    LogWatch deepLog;
    const auto deep = verify (record, true);
    // Now only good.bin passes, so 5000 bytes are good, and short.bin and corrupt.bin are broken.
    // The content line follows the missing and size lines in the log.
    EXPECT_EQ (deep.filesGood, 1);
    EXPECT_EQ (deep.filesBroken, 2);
    EXPECT_EQ (deep.bytesGood, 5000);
    EXPECT_EQ (deepLog.lines ((int) Logging::error),
               juce::StringArray ("Alpha Pack: Files missing: 3", "Alpha Pack: Size mismatch: 1",
                                  "Alpha Pack: Content mismatch: 1"));
    // Only the first entry is verified; missing and broken files stay unverified.
    const bool expected[] = {true, false, false, false, false, false};
    for (size_t i = 0; i < record.files.size(); ++i)
        EXPECT_EQ (record.files[i].verified, expected[i]) << i;
}

TEST_F (VerifyTest, LargeFilesAreCheckedPieceByPiece)
{
    auto& record = product (1);
    // Three whole reads plus a last read of 17 bytes.
    const auto size = ProductManager::verifyReadSize * 3 + 17;
    addFile (record, "Samples/large.bin", bytes (size));

    const auto result = verify (record, true);
    EXPECT_EQ (result.filesGood, 1);
    EXPECT_EQ (result.bytesGood, (juce::int64) size);

    // A change in the last piece is still seen.
    juce::FileOutputStream out (library.getChildFile ("Samples/large.bin"));
    // Overwrites only the final byte, which lies in the last, partial piece. Size and length stay
    // the same, so only the contents differ.
    ASSERT_TRUE (out.setPosition ((juce::int64) size - 1));
    out.writeByte (0x5a);
    out.flush();
    EXPECT_EQ (verify (record, true).filesBroken, 1);
}

TEST_F (VerifyTest, AFileThatEndsBeforeItsSizeCountsAsAFailedRead)
{
    // System attribute files announce a whole page but read back a few bytes: a short read like a failing disk's.
    juce::File shortFile;
    // Linux sysfs files report a page-sized length but return only a few bytes; the check is
    // skipped when neither qualifies, for example on other systems.
    for (const auto* candidate : {"/sys/kernel/uevent_seqnum", "/sys/devices/system/cpu/online"})
    {
        const auto status = Talmo::getFileStatus (juce::File (candidate));
        if (status.isFile && status.size > juce::File (candidate).loadFileAsString().length())
        {
            shortFile = juce::File (candidate);
            break;
        }
    }
    if (shortFile == juce::File())
        GTEST_SKIP() << "no system file that reads shorter than its size";

    auto& record = product (1);
    product::Filesystem::File file;
    file.name = "$alpha$/Samples/short.bin";
    // The listed size is the reported one, so the reader expects more bytes than arrive. No
    // checksum is listed, so the failed read alone decides the result.
    file.size = Talmo::getFileStatus (shortFile).size;
    record.files = {file};
    record.totalLength = file.size;
    library.getChildFile ("Samples").createDirectory();
    // The library path becomes a link to the system file, so the check reads through it.
    ASSERT_TRUE (shortFile.createSymbolicLink (library.getChildFile ("Samples/short.bin"), true));

    LogWatch log;
    const auto result = verify (record, true);
    EXPECT_EQ (result.filesBroken, 1);
    EXPECT_EQ (result.filesGood, 0);
    EXPECT_TRUE (log.contains ("Alpha Pack: File content read failed: 1"));
}

TEST_F (VerifyTest, AnEmptyListIsCompleteAtOnce)
{
    auto& record = product (1);
    // Not quiet, so a single progress notice at 1.0 is sent even with nothing to read.
    const auto result = verify (record, true, false);
    EXPECT_EQ (result.bytesGood, 0);
    EXPECT_EQ (result.filesGood, 0);
    EXPECT_EQ (result.filesBroken, 0);
    EXPECT_DOUBLE_EQ (record.verifyProgress.load(), 1.0);
    EXPECT_EQ (listener.count ("progress 1"), 1);

    // A quiet run sends no notice, so the count stays at one.
    verify (record, true, true);
    EXPECT_EQ (listener.count ("progress 1"), 1);
}

TEST_F (VerifyTest, AWatchedDeepCheckLastsASecondAndItsProgressEndsAtTheWhole)
{
    auto& record = product (1);
    addFile (record, "Samples/a.bin", bytes (100));
    addFile (record, "Samples/b.bin", bytes (100));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (verify (record, true, false).filesGood, 2);
    // Two 100-byte files still take at least about a second when watched; 10 ms are left as clock
    // margin.
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (990));
    EXPECT_DOUBLE_EQ (record.verifyProgress.load(), 1.0);
    EXPECT_GE (listener.count ("progress 1"), 1);
}

TEST_F (VerifyTest, AStopLeavesTheRestOfTheFilesAsTheyWere)
{
    auto& record = product (1);
    addFile (record, "Samples/a.bin", bytes (100));
    addFile (record, "Samples/b.bin", bytes (100));
    record.files[1].verified = true;
    library.getChildFile ("Samples/b.bin").deleteFile();

    int asked = 0;
    // The first poll returns false and lets a.bin be checked; the second returns true, stopping
    // before b.bin. Because b.bin was never examined, its deletion is not seen and its flag is
    // kept.
    const auto result = verify (record, false, true, [&asked] { return ++asked > 1; });
    EXPECT_TRUE (result.stopped);
    EXPECT_EQ (result.filesGood, 1);
    EXPECT_TRUE (record.files[1].verified);
}

TEST_F (VerifyTest, StrayFilesGoOnlyFromThePresetFolderInsideTheLibrary)
{
    struct Case
    {
        const char* what;
        // Its folder decides which folder may be swept of files the list does not name.
        const char* presetName; // the first ".plm" of the list
        bool inDevelopment;
        bool swept;
    };
    // Only a subfolder of the library qualifies, for a product not in development. The upper-case
    // ".PLM" of the first case shows that the extension is matched without regard to case.
    const Case cases[] = {
        {"preset folder in the library", "$alpha$/Presets/Bank/a.PLM", false, true},
        {"product in development", "$alpha$/Presets/Bank/a.plm", true, false},
        {"preset file in the library folder itself", "$alpha$/a.plm", false, false},
        {"preset folder outside the library", "$tmp$/Bank/a.plm", false, false},
        {"preset folder leaving the library", "$alpha$/../Bank/a.plm", false, false},
    };

    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        library.createDirectory();
        // The folder is the expanded directory part of the preset name. "$tmp$" lies outside the
        // library, and "$alpha$/.." resolves to its parent.
        const auto folder = juce::File (
            manager->expandPathVariables (juce::String (c.presetName).upToLastOccurrenceOf ("/", false, false)));
        const auto libraryStray = library.getChildFile ("stray.txt");
        const auto stray = folder.getChildFile ("stray.txt");
        const auto listed = folder.getChildFile ("listed.fxp");
        const auto nested = folder.getChildFile ("Sub/keep.txt");
        for (const auto& f : {libraryStray, stray, listed, nested})
        {
            f.getParentDirectory().createDirectory();
            ASSERT_TRUE (f.replaceWithText ("x"));
        }

        auto& record = product (id++);
        record.inDevelopment = c.inDevelopment;
        product::Filesystem::File preset, other;
        preset.name = c.presetName;
        // Names the listed file by the same root as the preset, so the list covers it wherever the
        // folder lies.
        other.name = ("$alpha$/" + listed.getRelativePathFrom (library)).toStdString();
        if (!listed.isAChildOf (library))
            other.name =
                (juce::String (c.presetName).upToLastOccurrenceOf ("/", true, false) + "listed.fxp").toStdString();
        record.files = {preset, other};

        verify (record, false);
        EXPECT_EQ (stray.exists(), !c.swept);
        EXPECT_TRUE (listed.exists());
        // Only direct children of the preset folder are swept; files in its subfolders stay.
        EXPECT_TRUE (nested.exists());
        // The library's own stray file stays, except in the case where the preset folder is the
        // library, so both paths name one file.
        EXPECT_TRUE (libraryStray.exists() || stray == libraryStray);
        // Clears both folders so that the next case starts without files from this one.
        folder.deleteRecursively();
        libraryStray.deleteFile();
    }
}

TEST_F (VerifyTest, ThePlugInCountsOnlyWhenEveryFormatIsAtTheProductsVersion)
{
    const auto common = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonProgramFiles);
    const auto vst3 = common.getChildFile ("VST3/Alpha.vst3");
    // The VST3 and AAX binaries whose embedded versions are compared with the product's version.
    const auto aax = common.getChildFile ("Avid/Audio/Plug-Ins/Alpha.aaxplugin/Contents/x64/Alpha.aaxplugin");

    struct Case
    {
        const char* what;
        const char* vst3Version; // nullptr: not installed
        const char* aaxVersion;
        int good, broken;
        const char* logLine;
    };
    // Nothing installed counts as missing. One format older or absent makes the entry broken and
    // is logged as a size mismatch. Only both at 1.2.3 count as good, with the listed 777 bytes.
    const Case cases[] = {
        {"not installed", nullptr, nullptr, 0, 0, "Alpha Pack: Files missing: 1"},
        {"one format older", "1.2.3", "1.2.2", 0, 1, "Alpha Pack: Size mismatch: 1"},
        {"one format missing", "1.2.3", nullptr, 0, 1, "Alpha Pack: Size mismatch: 1"},
        {"both current", "1.2.3", "1.2.3", 1, 0, nullptr},
    };

    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes both formats left by the previous case.
        common.deleteRecursively();
        if (c.vst3Version != nullptr)
        {
            ASSERT_TRUE (writePeFile (vst3, c.vst3Version));
        }
        if (c.aaxVersion != nullptr)
        {
            ASSERT_TRUE (writePeFile (aax, c.aaxVersion));
        }

        auto& record = product (id++);
        product::Filesystem::File installer;
        // The list holds only the setup executable, with a size that does not exist on disk; the
        // result comes from the plug-in files.
        installer.name = "$tmp$/Alpha Setup.EXE";
        installer.size = 777;
        record.files = {installer};

        LogWatch log;
        const auto result = verify (record, false);
        EXPECT_EQ (result.filesGood, c.good);
        EXPECT_EQ (result.filesBroken, c.broken);
        EXPECT_EQ (result.bytesGood, c.good == 1 ? 777 : 0);
        EXPECT_EQ (record.files[0].verified, c.good == 1);
        if (c.logLine != nullptr)
        {
            EXPECT_TRUE (log.contains (c.logLine));
        }
    }
}

//==============================================================================
TEST_F (VerifyTest, TheMinimumSystemVersionIsComparedAsNumbers)
{
    struct Case
    {
        const char* minimum;
        const char* running;
        bool compatible;
    };
    // Compared as text, "8.1" would sort above "10" and pass; as numbers, 8.1 < 10 fails. "6.1" on
    // 7 passes, as do 11 and 12 against 10.
    const Case cases[] = {{"10", "8.1", false}, {"10", "10", true}, {"10", "11", true},
                          {"10", "12", true},   {"6.1", "7", true}, {"11", "10", false}};

    for (const auto& c : cases)
    {
        // Replaces the running version for the manager's check; the lambda reads the current case.
        Talmo::ApplicationHooks::setRunningOsVersion ([&c] { return juce::String (c.running); });
        EXPECT_EQ (manager->checkOsVersion (c.minimum), c.compatible) << c.minimum << " on " << c.running;
    }

    // After the hooks are reset, a new manager compares against the host's own version, which must
    // meet "11".
    Talmo::ApplicationHooks::resetAll();
    ProductManager other (*login, *settings);
    EXPECT_TRUE (other.checkOsVersion ("11"));
}

TEST_F (VerifyTest, TheStatusFollowsWhatLiesOnDisk)
{
    struct Case
    {
        const char* what;
        int filesOnDisk; // of three
        bool listTotalZero;
        const char* minWin;
        int status;
        double completion;
        const char* logLine;
    };
    // The files are 2000, 1000 and 1000 bytes. With only the first on disk, 2000 of 4000 gives
    // completion 0.5 and an outdated status. A list total of 0 makes the product unavailable even
    // with every file present, and a minimum system of 13 makes it incompatible.
    const Case cases[] = {
        {"all good", 3, false, "", product::installed, 1.0, nullptr},
        {"one of three good", 1, false, "", product::outdated, 0.5, "Alpha Pack: Total length incorrect: 2000 vs 4000"},
        {"none on disk", 0, false, "", product::notInstalled, 0.0, nullptr},
        {"total length 0 with files on disk", 3, true, "", product::notAvailable, 0.0, " is not available"},
        {"system too old", 3, false, "13", product::incompatible, 0.0,
         "Alpha Pack is incompativle with your OS Version"},
    };

    int id = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts at unknown status and 0.3 completion, so each expected value must be written by
        // the check.
        auto& record = product (id, "Alpha Pack", product::unknown);
        record.minWin = c.minWin;
        record.completion = 0.3;
        const size_t sizes[] = {2000, 1000, 1000};
        // Files with index below filesOnDisk are written, so with one on disk only the 2000-byte
        // file exists.
        for (int i = 0; i < 3; ++i)
            addFile (record, "Samples/" + juce::String (id) + "_" + juce::String (i), bytes (sizes[i], i),
                     i < c.filesOnDisk);
        if (c.listTotalZero)
            record.totalLength = 0;

        LogWatch log;
        verifyAndWait (id, false);
        EXPECT_EQ (record.status.load(), c.status);
        EXPECT_DOUBLE_EQ (record.completion.load(), c.completion);
        EXPECT_EQ (record.activity.load(), (int) product::idle);
        if (c.logLine != nullptr)
        {
            EXPECT_TRUE (log.contains (c.logLine, (int) Logging::error)) << log.lines().joinIntoString ("\n");
        }
        ++id;
    }
}

TEST_F (VerifyTest, AMissingLibraryFolderMeansNotInstalledWithoutAJob)
{
    auto& record = product (1, "Alpha Pack", product::installed);
    addFile (record, "Samples/a.bin", bytes (10));
    // Without the library folder, the result is set at once: not installed, one state notice and
    // nothing queued.
    library.deleteRecursively();

    manager->verifyProduct (1, true, false);
    EXPECT_EQ (record.status.load(), (int) product::notInstalled);
    EXPECT_EQ (manager->getQueueSize(), 0);
    EXPECT_EQ (listener.count ("state 1"), 1);
}

TEST_F (VerifyTest, ADeepCheckIsQueuedAndABrokenProductIsDownloadedAfterItLeftTheQueue)
{
    for (const bool option : {true, false})
    {
        SCOPED_TRACE (option ? "automatic updates on" : "automatic updates off");
        manager->setAutoUpdate (option);
        const int id = option ? 1 : 2;
        auto& record = product (id);
        addFile (record, "Samples/" + juce::String (id) + "a", bytes (10));
        // The second file is absent, so the check ends with the product outdated.
        addFile (record, "Samples/" + juce::String (id) + "b", bytes (10), false);
        listener.events.clear();
        actions.messages.clear();

        // The task pool may already have begun or even ended the check, so its activity says nothing here; the
        // queue entry leaves only on this thread.
        manager->verifyProduct (id, true, true);
        EXPECT_TRUE (manager->isQueuedForVerify (id));

        // Waits until the verification has left the queue; a download queued after it would raise
        // the count again.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return listener.events.indexOf ("queue 0") >= 0; }, 20000));
        runMessageLoopFor (100);
        EXPECT_EQ (record.status.load(), (int) product::outdated);

        juce::StringArray queueEvents;
        for (const auto& e : listener.events)
            if (e.startsWith ("queue ") && queueEvents.size() < 3)
                queueEvents.add (e);
        if (option)
        {
            // With automatic updates on, the queue empties and then holds the download, which is
            // also flashed as queued.
            EXPECT_EQ (queueEvents, juce::StringArray ("queue 1", "queue 0", "queue 1"));
            EXPECT_TRUE (actions.messages.contains ("flash:queued:" + juce::String (id)));
        }
        else
        {
            EXPECT_EQ (queueEvents, juce::StringArray ("queue 1", "queue 0"));
            EXPECT_FALSE (actions.messages.contains ("flash:queued:" + juce::String (id)));
        }
        // Stops the download and forces the record back to idle before the other option is tried.
        manager->stopAllJobs();
        runMessageLoopFor (50);
        record.activity = product::idle;
    }
}

TEST_F (VerifyTest, TheDeepCheckRemovesUnfinishedFilesOfKilledDownloadsFromTheProductsFolders)
{
    auto& record = product (1);
    addFile (record, "Samples/a.bin", bytes (10));
    addFile (record, "Keys/Deep/b.bin", bytes (10));

    // One left by a killed download in each folder, one being written right now, and a file of the user's.
    const auto samples = library.getChildFile ("Samples");
    // One unfinished download file in a direct product folder and one in a nested product folder.
    const auto leftovers = {samples.getChildFile (".nimbra-part:00000000000000a1"),
                            library.getChildFile ("Keys/Deep/.nimbra-part:00000000000000b2")};
    for (const auto& file : leftovers)
        ASSERT_TRUE (file.replaceWithText ("partial"));
    Talmo::BackgroundFileWriter writer (4096, 2);
    // A stream of the background writer that is open but not committed, standing for a download in
    // progress.
    Talmo::BackgroundFileWriter::Stream live (writer, samples.getChildFile ("c.bin"));
    ASSERT_TRUE (live.openedOk());
    // A file of the user's whose name does not have the shape of a download's leftover, so it must
    // stay.
    ASSERT_TRUE (samples.getChildFile ("notes.nimbra-part").replaceWithText ("mine"));

    verifyAndWait (1, false);
    for (const auto& file : leftovers)
        EXPECT_TRUE (file.existsAsFile()) << "a quick check only looks";

    // Only the deep check removes the leftovers; the product is still installed, since their names
    // are not in the list.
    verifyAndWait (1, true);
    EXPECT_EQ (record.status.load(), (int) product::installed);
    for (const auto& file : leftovers)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    EXPECT_TRUE (samples.getChildFile ("notes.nimbra-part").existsAsFile());
    // A file being written has no name yet, or one that its lock keeps.
    EXPECT_TRUE (live.getTemporaryFile() == juce::File() || live.getTemporaryFile().existsAsFile());
    // The live stream can still commit after the check, so its file was not taken away.
    EXPECT_TRUE (live.commit());
    EXPECT_TRUE (samples.getChildFile ("c.bin").existsAsFile());
}

TEST_F (VerifyTest, RequiredProductsMissingOrOutdatedAreDownloadedWhenAutomaticUpdatesApply)
{
    struct Case
    {
        const char* what;
        bool jobAutoUpdate;
        bool option;
        bool downloads;
    };
    // Downloads start only when the job asked for automatic updates and the option is on.
    const Case cases[] = {
        {"asked with automatic updates", true, true, true},
        {"the option is off", true, false, false},
        {"asked without automatic updates", false, true, false},
    };

    int id = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        manager->setAutoUpdate (c.option);
        const int main = id, missing = id + 1, current = id + 2, outdated = id + 3;
        id += 10;

        auto& record = product (main, "Alpha Pack", product::unknown);
        addFile (record, "Samples/" + juce::String (main), bytes (10));
        // Requirement 999 has no record and is passed over. The current requirement is already
        // installed, so only the missing and the outdated ones can be queued.
        record.requirements = {missing, current, 999, outdated};
        for (const auto& [required, status] : {std::pair<int, int>{missing, product::notInstalled},
                                               {current, product::installed},
                                               {outdated, product::outdated}})
            product (required, "Required " + juce::String (required), status).totalLength = 10;
        actions.messages.clear();
        listener.events.clear();

        manager->verifyProduct (main, true, c.jobAutoUpdate);
        // Waits for the main product's state and for its verification to leave the queue, which is
        // when the requirements are handled.
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return listener.count ("state " + juce::String (main)) > 0 && !manager->isQueuedForVerify (main); },
            20000));
        runMessageLoopFor (100);

        EXPECT_EQ (record.status.load(), (int) product::installed);
        const auto queued = [this] (int n) { return actions.messages.indexOf ("flash:queued:" + juce::String (n)); };
        EXPECT_EQ (queued (missing) >= 0, c.downloads);
        EXPECT_EQ (queued (outdated) >= 0, c.downloads);
        if (c.downloads)
        {
            // The missing requirement is queued before the outdated one, following the order of
            // record.requirements.
            EXPECT_LT (queued (missing), queued (outdated)) << "in the order of the requirements";
        }
        EXPECT_LT (queued (current), 0);
        EXPECT_LT (queued (main), 0) << "the product itself is complete";

        // Stops the queued downloads so that they do not overlap the next case, which uses fresh
        // ids.
        manager->stopAllJobs();
        runMessageLoopFor (50);
    }
}

TEST_F (VerifyTest, ABusyProductIsVerifiedOnceItIsIdleWhoeverAsked)
{
    auto& record = product (1, "Alpha Pack", product::unknown);
    addFile (record, "Samples/a.bin", bytes (10));
    // While the product is downloading, requests to verify it are deferred and its status stays as
    // it was.
    record.activity = product::downloading;

    manager->verifyProduct (1, false, false);
    runMessageLoopFor (100);
    EXPECT_EQ (record.status.load(), (int) product::unknown);

    // A job's request waits for the end of the download too, and both make one verification.
    std::thread job ([this] { manager->verifyProduct (1, true, false); });
    job.join();
    runMessageLoopFor (100);
    EXPECT_EQ (record.status.load(), (int) product::unknown);

    // Ending the download runs the deferred check once; afterwards nothing is deferred or queued.
    manager->finishDownload (1, true, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.status.load() == product::installed; }, 20000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.isIdle() && manager->getQueueSize() == 0; }, 20000));
    EXPECT_TRUE (manager->deferredVerifications.empty());
}

TEST_F (VerifyTest, AStoppedCheckKeepsThePreviousStatus)
{
    auto& record = product (1, "Alpha Pack", product::installed);
    record.completion = 1.0;
    addFile (record, "Samples/a.bin", bytes (100));
    // The second file is absent, so a finished check would lower the status; a stopped one must
    // not.
    addFile (record, "Samples/b.bin", bytes (100), false);

    manager->verifyProduct (1, true, false);
    // Half-way through, the paced check waits before the second file.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return record.activity.load() == product::verifying && record.verifyProgress.load() >= 0.5; }, 20000));
    manager->stopAllJobs();
    runMessageLoopFor (50);

    EXPECT_EQ (record.status.load(), (int) product::installed);
    EXPECT_DOUBLE_EQ (record.completion.load(), 1.0);
    EXPECT_EQ (record.activity.load(), (int) product::idle);
    EXPECT_EQ (manager->getQueueSize(), 0);
}

TEST_F (VerifyTest, ACheckShowsItsProgressFromZeroWhenItStartsVerifying)
{
    auto& record = product (1, "Alpha Pack", product::notInstalled);
    addFile (record, "Samples/a.bin", bytes (10));
    // What a check stopped near its end left behind.
    record.verifyProgress = 0.99;

    // Run on this thread, the job's notices reach the listeners at once, in the state the job was in when it sent.
    struct Watch : ProductManager::Listener
    {
        explicit Watch (product::Instance& r) : record (r) {}
        void stateUpdated (int) override
        {
            if (record.activity.load() == product::verifying)
                seen.add (record.taskProgress.load());
        }
        product::Instance& record;
        juce::Array<double> seen;
    } watch (record);
    manager->addListener (&watch);
    // Built directly and run on this thread, so every notice reaches Watch synchronously.
    ProductManager::VerifyJob (*manager, 1, true, false, nullptr, 0).runJob();
    manager->removeListener (&watch);

    // Exactly one notice while verifying, with progress 0.0 and not 0.99.
    EXPECT_EQ (watch.seen, juce::Array<double> ({0.0}));
    EXPECT_EQ (record.status.load(), (int) product::installed);
}

//==============================================================================
TEST_F (VerifyTest, AFirstRunWithoutOutdatedProductsOnlyRecordsTheFamily)
{
    auto& record = product (1, "Alpha Pack", product::installed);
    addFile (record, "Samples/a.bin", bytes (10));
    // Deleting the family's settings file and clearing the cache makes the family count as never
    // deep-checked.
    juce::File (ProductManager::getFamilySettingsFile ("Alpha")).deleteFile();
    manager->deepVerifiedFamilies.clear();

    // The count is raised before the job is added, as the job lowers it when it ends.
    ++manager->pendingRequests;
    manager->taskPool.addJob (new ProductManager::FirstRunJob (*manager, "Alpha"), true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->readDeepVerified ("Alpha"); }, 20000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->pendingRequests.load() == 0; }));
    runMessageLoopFor (300);
    // With no outdated product, the job records the family and sends no first-run messages.
    for (const auto& message : actions.messages)
        EXPECT_FALSE (message.startsWith ("firstrun:")) << message;
}

TEST_F (VerifyTest, AFirstRunReportsTheMeanProgressAndRecordsTheFamilyAtItsEnd)
{
    std::vector<product::Instance*> records;
    for (int id = 1; id <= 4; ++id)
    {
        auto& record = product (id, "Pack " + juce::String (id), product::outdated);
        addFile (record, "Samples/" + juce::String (id), bytes (10));
        records.push_back (&record);
    }
    // The first product is checked, then the run waits on product 2's list. Meanwhile the progress
    // can be read: 1 of 4 gives the mean of 0.25.
    manager->getProduct (2).fileListBusy = true; // holds the run after the first product
    juce::File (ProductManager::getFamilySettingsFile ("Alpha")).deleteFile();
    manager->deepVerifiedFamilies.clear();

    ++manager->pendingRequests;
    manager->taskPool.addJob (new ProductManager::FirstRunJob (*manager, "Alpha"), true);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return records[0]->status.load() == product::installed; }, 20000));
    EXPECT_EQ (actions.messages[0], "firstrun:start");
    const auto seen = actions.messages.size();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return actions.messages.size() > seen; }, 20000));
    EXPECT_EQ (actions.messages[seen], "firstrun:status:0.25");
    // The family is recorded only after every product has been checked.
    EXPECT_FALSE (manager->readDeepVerified ("Alpha"));

    // Releasing the list lets the run finish the remaining three.
    manager->getProduct (2).fileListBusy = false;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return actions.messages.contains ("firstrun:end"); }, 30000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->readDeepVerified ("Alpha"); }, 20000));
    for (auto* record : records)
        EXPECT_EQ (record->status.load(), (int) product::installed) << record->displayName;
    EXPECT_EQ (manager->getQueueSize(), 0);
    // The job lowers the count just after it recorded the family.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return manager->pendingRequests.load() == 0; }));
}

TEST_F (VerifyTest, AStoppedFirstRunLeavesTheFamilyUncheckedAndEveryQueuedOneStillEndsItsRequest)
{
    auto& record = product (1, "Alpha Pack", product::outdated);
    addFile (record, "Samples/a.bin", bytes (10));
    record.fileListBusy = true; // the run waits for the list
    juce::File (ProductManager::getFamilySettingsFile ("Alpha")).deleteFile();
    manager->deepVerifiedFamilies.clear();

    // Three first-run jobs for the same family. The first waits on the busy list, and the other
    // two are still queued when all are stopped.
    for (int i = 0; i < 3; ++i)
    {
        ++manager->pendingRequests;
        manager->taskPool.addJob (new ProductManager::FirstRunJob (*manager, "Alpha"), true);
    }
    ASSERT_TRUE (runMessageLoopUntil ([&] { return actions.messages.contains ("firstrun:start"); }, 20000));

    manager->stopAllJobs();
    runMessageLoopFor (300);
    // Each job, including one that never ran, lowers the count once, bringing it back to 0.
    EXPECT_EQ (manager->pendingRequests.load(), 0);
    EXPECT_FALSE (manager->readDeepVerified ("Alpha"));
    EXPECT_EQ (record.status.load(), (int) product::outdated);

    // A reset starts the count again from nothing.
    manager->pendingRequests = 5;
    // Reset sets the count to 0 whatever it was.
    manager->reset();
    EXPECT_EQ (manager->pendingRequests.load(), 0);
}

//==============================================================================
/** The service writes a product's family text in capitals; the family's page lists it all the same, and so do the
    checks of the family's products. */
class FamilySpellingsTest : public VerifyTest
{
protected:
    void SetUp() override
    {
        VerifyTest::SetUp();
        manager->addFamily ("Alpha"); // as a catalogue load registers it, with its library folder as stored
        // The family folder is stored as a full path equal to the sandbox library.
        ASSERT_EQ (manager->getFamilyFolder ("Alpha"), library.getFullPathName());
    }

    /** One product per spelling of the family, with its file in the library folder. */
    std::vector<product::Instance*> productsOfEachSpelling (int status)
    {
        std::vector<product::Instance*> records;
        int id = 0;
        for (const auto* text : spellings)
        {
            ++id;
            auto& record = product (id, "Pack " + juce::String (id), status);
            record.family = text;
            addFile (record, "Samples/" + juce::String (id) + ".bin", bytes (10, id));
            records.push_back (&record);
        }
        return records;
    }

    // The same family written as it is registered and in capitals.
    static constexpr const char* spellings[] = {"Alpha", "ALPHA"};
};

TEST_F (FamilySpellingsTest, ALibraryFolderChangeChecksEveryProductOfTheFamily)
{
    const auto records = productsOfEachSpelling (product::installed);
    const auto empty = sandbox.folder ("lib/Alpha elsewhere");
    ASSERT_TRUE (empty.createDirectory());

    // Moving the family to an empty folder checks the products of both spellings against it.
    manager->setLibraryFolder ("Alpha", empty, false);
    // Waits until every request has ended and nothing is queued, then delivers what was posted so
    // the statuses are up to date.
    ASSERT_TRUE (waitFor ([&] { return manager->pendingRequests.load() == 0 && manager->getQueueSize() == 0; }));
    ASSERT_TRUE (deliverPosted());

    // Nothing of either is in the new folder.
    for (auto* record : records)
        EXPECT_EQ (record->status.load(), (int) product::notInstalled) << record->family;
}

TEST_F (FamilySpellingsTest, AFirstRunChecksEveryOutdatedProductOfTheFamily)
{
    const auto records = productsOfEachSpelling (product::outdated);
    juce::File (ProductManager::getFamilySettingsFile ("Alpha")).deleteFile();
    manager->deepVerifiedFamilies.clear();

    ++manager->pendingRequests;
    manager->taskPool.addJob (new ProductManager::FirstRunJob (*manager, "Alpha"), true);
    // The run is over when its request count returns to 0; posted messages are then delivered
    // before the statuses are read.
    ASSERT_TRUE (waitFor ([&] { return manager->pendingRequests.load() == 0; }));
    ASSERT_TRUE (deliverPosted());

    // Each one's file is as listed.
    EXPECT_TRUE (manager->readDeepVerified ("Alpha"));
    for (auto* record : records)
        EXPECT_EQ (record->status.load(), (int) product::installed) << record->family;
}

} // namespace Talmo::Test
