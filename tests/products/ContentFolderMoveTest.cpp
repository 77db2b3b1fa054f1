/*
 * Tests moving a family's content folder with ProductManager::moveContentFolder. They cover a
 * complete move with ordered progress, failures that put every file back and keep the old setting,
 * files already at the destination, copying to another file system, links, refused requests, and
 * other work waiting while a move runs. The fixture registers a family by writing its settings
 * file before adding it. It then starts a move and pumps the message loop until TaskRecorder sees
 * a finished report. HeldMove and OtherFileSystem swap the job's rename function and must restore
 * it when they go, because the function is shared by every later job.
 */
#include "ProductManagerFixture.h"
#include "UpkeepFixtures.h"

#include "core/Crc32c.h"
#include "products/ContentFileMoves.h"
#include "products/MoveContentFolderJob.h"

#include <atomic>
#include <map>
#include <set>
#include <vector>

namespace
{
using Talmo::Test::ContentTree;
using Talmo::Test::readTree;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::writeTree;

/** The task reports of a move with their progress values, in order of arrival. */
struct TaskRecorder : public ProductManager::Listener
{
    // Reports of every other task are dropped, so the progress checks see only the move's own
    // reports.
    void taskStateChanged (Task task, State state, float progress) override
    {
        if (task == Task::moveContent)
            reports.push_back ({state, progress});
    }

    // A failed move also ends with a finished report: the failure tests wait on this and then look
    // for the error event. With no reports yet this is false.
    bool finished() const { return !reports.empty() && reports.back().state == State::finished; }

    // Only progress reports count here; started and finished carry no meaningful value.
    std::vector<float> progressValues() const
    {
        std::vector<float> values;
        for (const auto& report : reports)
            if (report.state == State::progress)
                values.push_back (report.progress);
        return values;
    }

    struct Report
    {
        State state;
        float progress;
    };
    std::vector<Report> reports;
};

/** Holds every content move at its first file until it is let go (or this ends). */
struct HeldMove
{
    // They are static so that the lambda, which captures nothing, can reach them. They are atomic
    // because the job's thread writes held and spins on released while the test thread does the
    // opposite.
    static inline std::atomic<bool> held{false}, released{false};

    // The statics outlive each test, so both flags are reset before the new rename function is
    // installed.
    HeldMove()
    {
        held = false;
        released = false;
        // Each rename the job makes goes through here. The first one sets held and spins until
        // released. Once released is set, every later call passes straight through to the real
        // non-replacing rename.
        ProductManager::MoveContentFolderJob::setRenameFunction (
            [] (const juce::File& source, const juce::File& target)
            {
                held = true;
                while (!released)
                    juce::Thread::sleep (1);
                return Talmo::renameWithoutReplacing (source, target);
            });
    }

    // released is set before the function is cleared, so a job thread still spinning inside the
    // lambda leaves its loop even if the test never released it.
    ~HeldMove()
    {
        released = true;
        ProductManager::MoveContentFolderJob::setRenameFunction (nullptr);
    }
};

class ContentFolderMoveTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        manager->addListener (&tasks);
        refuseElevation(); // whatever needs rights is refused
    }

    void TearDown() override
    {
        manager->removeListener (&tasks);
        ProductManagerTest::TearDown();
    }

    /** Registers the family as a load does, with its folder as recorded by an earlier run. */
    void registerFamily (const juce::String& family, const juce::String& folder)
    {
        // The folder is saved in the family's settings before addFamily, so the manager finds it
        // there as it would after a load.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        familySettings.set ("/library_folder", folder);
        ASSERT_TRUE (familySettings.save());
        manager->addFamily (family);
    }

    // Reads the setting from disk rather than from the manager, so tests can check what a later
    // run would see apart from getFamilyFolder.
    juce::String storedFolder (const juce::String& family) const
    {
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        // Gives an empty string when the key is absent.
        return familySettings.get<juce::String> ("/library_folder", {});
    }

    // Spreads the files over seven set folders by i % 7. With 20 files, i = 3 gives "Samples/Set
    // 3/s3.wav" holding "sample 3", which the no-replacement test relies on.
    static ContentTree makeLibrary (int files)
    {
        ContentTree tree;
        for (int i = 0; i < files; ++i)
            tree["Samples/Set " + std::to_string (i % 7) + "/s" + std::to_string (i) + ".wav"] =
                "sample " + std::to_string (i);
        return tree;
    }

    /** Gives every file its own time in the past, so that a copy stamped with the time it was made shows. */
    static void backdate (const juce::File& root)
    {
        // The counter is incremented before use, so the first file is one second past the base
        // time and every file gets a distinct time. Links are not followed.
        juce::int64 seconds = 0;
        for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            file.setLastModificationTime (juce::Time (2021, 2, 3, 4, 5) +
                                          juce::RelativeTime::seconds ((double) ++seconds));
    }

    /** Every file's modification time, by relative path: a move keeps them, as the file lists compare them. */
    static std::map<std::string, juce::int64> modificationTimes (const juce::File& root)
    {
        // Keyed by relative path, so trees under different roots compare directly. Millisecond
        // values make a lost timestamp show as a mismatch.
        std::map<std::string, juce::int64> times;
        for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            times[file.getRelativePathFrom (root).toStdString()] = file.getLastModificationTime().toMilliseconds();
        return times;
    }

    // Always moves the family "Alpha". It returns false only when no finished report arrives
    // within timeoutMs, so a failed move still returns true.
    bool moveAndWait (const juce::File& destination, int timeoutMs = 60000)
    {
        manager->moveContentFolder ("Alpha", destination);
        return runMessageLoopUntil ([this] { return tasks.finished(); }, timeoutMs);
    }

    TaskRecorder tasks;
};

TEST_F (ContentFolderMoveTest, MovesEveryFileReportsProgressInOrderAndRecordsTheNewFolder)
{
    const auto oldFolder = sandbox.folder ("old/Alpha Library");
    const auto library = makeLibrary (200);
    writeTree (oldFolder, library);
    registerFamily ("Alpha", oldFolder.getFullPathName());
    // Cleared so that the "folders" count below covers only what the move reports, not the
    // registration.
    listener.events.clear();

    const auto destination = path ("new/Alpha Library");
    ASSERT_TRUE (moveAndWait (destination));

    // At least a started report, one progress report and a finished report.
    ASSERT_GE (tasks.reports.size(), 3u);
    EXPECT_EQ (tasks.reports.front().state, State::started);
    EXPECT_EQ (tasks.reports.back().state, State::finished);
    // Every report between the first and the last must be progress; nothing else is interleaved.
    for (size_t i = 1; i + 1 < tasks.reports.size(); ++i)
        EXPECT_EQ (tasks.reports[i].state, State::progress);

    // Steps of more than 0.005, never above 0.99 until every file has arrived, and 1 at the end.
    const auto values = tasks.progressValues();
    ASSERT_FALSE (values.empty());
    EXPECT_FLOAT_EQ (values.back(), 1.0f);
    float last = 0.0f;
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Each value must exceed the previous one by more than 0.005. last starts at 0, so the
        // first value must be above 0.005.
        EXPECT_GT (values[i], last + 0.005f);
        if (i + 1 < values.size())
        {
            // Only the final value may go above 0.99.
            EXPECT_LE (values[i], 0.99f);
        }
        last = values[i];
    }

    EXPECT_EQ (readTree (destination), library);
    EXPECT_FALSE (oldFolder.exists());
    EXPECT_TRUE (oldFolder.getParentDirectory().isDirectory()); // only the library folder itself goes
    EXPECT_EQ (manager->readLibraryFolder ("Alpha"), destination);
    EXPECT_EQ (manager->getFamilyFolder ("Alpha"), destination.getFullPathName());
    EXPECT_GE (listener.count ("folders"), 1);
    EXPECT_EQ (listener.count ("error Failed to move content folder"), 0);
}

TEST_F (ContentFolderMoveTest, TheOldFolderIsRemovedWithoutHoldingTheMessageThread)
{
    // Static so the capture-less observer can count. Atomic because the removal runs on the job's
    // thread.
    static std::atomic<int> removals{0}, removalsUnderLock{0};
    removals = removalsUnderLock = 0;
    ProductManager::MoveContentFolderJob::setRemovalObserver (
        []
        {
            ++removals;
            if (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
                ++removalsUnderLock;
        });

    const auto oldFolder = sandbox.folder ("old/Alpha");
    writeTree (oldFolder, makeLibrary (10));
    registerFamily ("Alpha", oldFolder.getFullPathName());
    const bool finished = moveAndWait (path ("new/Alpha"));
    // Cleared before the assertions, so an early ASSERT cannot leave the observer installed for
    // later tests.
    ProductManager::MoveContentFolderJob::setRemovalObserver (nullptr);

    ASSERT_TRUE (finished);
    EXPECT_FALSE (oldFolder.exists());
    // Exactly one removal of the old folder, and none of it while the message manager is locked.
    EXPECT_EQ (removals, 1);
    EXPECT_EQ (removalsUnderLock, 0);
}

TEST_F (ContentFolderMoveTest, ADestinationThatAlreadyHoldsFilesNeverShowsTheMoveAsComplete)
{
    const auto oldFolder = sandbox.folder ("old/Alpha");
    const auto library = makeLibrary (40);
    writeTree (oldFolder, library);
    registerFamily ("Alpha", oldFolder.getFullPathName());

    const auto destination = sandbox.folder ("new/Alpha");
    // The earlier files live in a folder the library does not have, so they sit beside the moved
    // files without conflict.
    const ContentTree earlier{{"earlier/a.txt", "a"}, {"earlier/b.txt", "b"}, {"earlier/c.txt", "c"}};
    writeTree (destination, earlier);

    ASSERT_TRUE (moveAndWait (destination));

    // Unlike a move into an empty folder, here even the last progress value stays at or below
    // 0.99.
    for (auto value : tasks.progressValues())
        EXPECT_LE (value, 0.99f);

    // Library and earlier files share no path, so the union is simply both trees.
    auto expected = library;
    expected.insert (earlier.begin(), earlier.end());
    EXPECT_EQ (readTree (destination), expected);
    EXPECT_FALSE (oldFolder.exists());
    EXPECT_EQ (manager->readLibraryFolder ("Alpha"), destination);
}

TEST_F (ContentFolderMoveTest, AChildThatCannotBeCopiedKeepsTheOldFolderAndTheSetting)
{
    const auto oldFolder = sandbox.folder ("old/Alpha");
    // Three children; blocked.wav meets its obstacle after a.txt may already have moved.
    const ContentTree library{{"a.txt", "first"}, {"blocked.wav", "data"}, {"z/c.txt", "last"}};
    writeTree (oldFolder, library);
    registerFamily ("Alpha", oldFolder.getFullPathName());
    listener.events.clear();

    // A folder holding a file sits where the copy of blocked.wav must go: no copy can take its place, not even
    // with every right.
    const auto destination = sandbox.folder ("new/Alpha");
    // A non-empty folder named blocked.wav takes the place the copied file needs.
    writeTree (destination, {{"blocked.wav/inside.txt", "keep"}});

    ASSERT_TRUE (moveAndWait (destination));

    EXPECT_EQ (listener.count ("error Failed to move content folder"), 1);
    EXPECT_EQ (readTree (oldFolder), library);
    EXPECT_EQ (storedFolder ("Alpha"), oldFolder.getFullPathName());
    EXPECT_EQ (manager->getFamilyFolder ("Alpha"), oldFolder.getFullPathName());
    // A failed move announces no change of folders.
    EXPECT_EQ (listener.count ("folders"), 0);

    // The children moved before the failure went back; what was there before is untouched.
    EXPECT_EQ (readTree (destination), (ContentTree{{"blocked.wav/inside.txt", "keep"}}));
}

TEST_F (ContentFolderMoveTest, AFailurePartWayPutsEveryMovedFileBack)
{
    const auto oldFolder = sandbox.folder ("old/Alpha");
    const auto library = makeLibrary (70);
    writeTree (oldFolder, library);
    // Times are set and captured before the move, so the files that went back can be shown to keep
    // their own times.
    backdate (oldFolder);
    const auto times = modificationTimes (oldFolder);
    registerFamily ("Alpha", oldFolder.getFullPathName());
    listener.events.clear();

    // A file sits where a folder of the library must go: the sets before it have moved by the time the move meets
    // it, and must all go back.
    const auto destination = sandbox.folder ("new/Alpha");
    // "Samples/Set 3" is a plain file here, so the move fails when it reaches that set after
    // earlier sets may have moved.
    writeTree (destination, {{"Samples/Set 3", "not a folder"}});

    ASSERT_TRUE (moveAndWait (destination));

    EXPECT_EQ (listener.count ("error Failed to move content folder"), 1);
    EXPECT_EQ (readTree (oldFolder), library);
    EXPECT_EQ (modificationTimes (oldFolder), times);
    EXPECT_EQ (readTree (destination), (ContentTree{{"Samples/Set 3", "not a folder"}}));
    // Only the Samples folder that held the blocker remains; folders made for sets that went back
    // are removed.
    EXPECT_EQ (Talmo::Test::readFolders (destination), (std::set<std::string>{"Samples"}));
    EXPECT_EQ (storedFolder ("Alpha"), oldFolder.getFullPathName());
    EXPECT_EQ (manager->getFamilyFolder ("Alpha"), oldFolder.getFullPathName());
    EXPECT_EQ (listener.count ("folders"), 0);
}

TEST_F (ContentFolderMoveTest, AFileAlreadyAtTheDestinationIsNeverReplaced)
{
    struct Case
    {
        const char* name;
        std::string existing;
        bool moves;
    };
    // An identical file lets the move complete. A different file makes the whole move fail rather
    // than be overwritten.
    const Case cases[] = {
        {"identical copy", "sample 3", true},
        {"different file", "the user's own", false},
    };

    int run = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own old and new folders. run++ on the next line gives both the same
        // number.
        const auto oldFolder = sandbox.folder ("old" + juce::String (run) + "/Alpha");
        const auto destination = sandbox.folder ("new" + juce::String (run++) + "/Alpha");
        const auto library = makeLibrary (20);
        writeTree (oldFolder, library);
        writeTree (destination, {{"Samples/Set 3/s3.wav", c.existing}});
        registerFamily ("Alpha", oldFolder.getFullPathName());
        listener.events.clear();
        // Without clearing, the previous case's finished report would end the wait at once.
        tasks.reports.clear();

        ASSERT_TRUE (moveAndWait (destination));

        // In both cases the file already there keeps its own content.
        EXPECT_EQ (destination.getChildFile ("Samples/Set 3/s3.wav").loadFileAsString().toStdString(), c.existing);
        if (c.moves)
        {
            EXPECT_EQ (listener.count ("error Failed to move content folder"), 0);
            EXPECT_EQ (readTree (destination), library);
            EXPECT_FALSE (oldFolder.exists());
            EXPECT_EQ (storedFolder ("Alpha"), destination.getFullPathName());
        }
        else
        {
            EXPECT_EQ (listener.count ("error Failed to move content folder"), 1);
            EXPECT_EQ (readTree (oldFolder), library);
            EXPECT_EQ (readTree (destination), (ContentTree{{"Samples/Set 3/s3.wav", c.existing}}));
            EXPECT_EQ (storedFolder ("Alpha"), oldFolder.getFullPathName());
        }
    }
}

// While the folder moves, what is asked for the family waits: the automatic updates of the post-load tasks probe no
// family folder that is moving (a probe file would be carried along) and start no download of its products, and the
// screens' folder check does not probe it either. Once the move has ended, the waiting download runs.
TEST_F (ContentFolderMoveTest, NothingTouchesTheFamilysFilesWhileItsFolderMoves)
{
    // Holds the move at its first rename for the whole test.
    const HeldMove held;

    const auto oldFolder = sandbox.folder ("old/Alpha");
    const auto library = makeLibrary (10);
    writeTree (oldFolder, library);
    registerFamily ("Alpha", oldFolder.getFullPathName());
    // An outdated product with one file in the family's folder and a non-zero length, so an
    // automatic update would want to download it.
    manager->addProduct (makeProduct (1, "Alpha Pack"));
    auto& record = manager->getProduct (1);
    record.status = product::outdated;
    record.files.resize (1);
    record.files[0].name = "$alpha$/Samples/Set 0/s0.wav";
    record.files[0].size = record.totalLength = 100;

    const auto destination = path ("new/Alpha");
    manager->moveContentFolder ("Alpha", destination);
    // Waits until the job's thread is stuck inside the rename, so the folder is mid-move for the
    // checks below.
    ASSERT_TRUE (runMessageLoopUntil ([] { return HeldMove::held.load(); }, 20000));

    // Any file made or removed in the folder would show in its time.
    ASSERT_TRUE (oldFolder.setLastModificationTime (juce::Time (2021, 2, 3, 4, 5)));
    // Read back after setting, so the comparison uses the time as the file system stores it.
    const auto folderTime = oldFolder.getLastModificationTime();
    manager->runAutoUpdates();
    // The folder still counts as usable while it moves, without anything being written into it.
    EXPECT_TRUE (manager->isLibraryFolderUsable ("Alpha"));
    EXPECT_EQ (oldFolder.getLastModificationTime(), folderTime) << "the moving folder was probed";
    EXPECT_EQ (manager->downloadPool.getNumJobs(), 0) << "a download started beside the move";
    // The product waits at the head of the queue instead of downloading.
    EXPECT_EQ (manager->getQueuePosition (1), 0);
    EXPECT_EQ (record.activity.load(), (int) product::queued);

    // Cleared so the download message awaited below can only come from after the release.
    actions.messages.clear();
    // Releases the held rename; the remaining renames pass straight through.
    HeldMove::released = true;
    ASSERT_TRUE (runMessageLoopUntil ([this] { return tasks.finished(); }, 60000));
    EXPECT_EQ (readTree (destination), library);
    EXPECT_FALSE (oldFolder.exists());
    EXPECT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("flash:download:1"); }, 20000))
        << "the waiting download runs once the move has ended";
}

// The move is asked by the family's name, its products carry the name in capitals: a letter that grows in capitals
// ("ß", "SS") still makes them the family's, so they wait for the move and are taken up once it has ended.
TEST_F (ContentFolderMoveTest, TheFamilysProductsWaitForItsMoveWhateverTheCaseOfTheirFamilyText)
{
    const HeldMove held;

    // The family name is built from UTF-8 bytes. The product below names its family only in
    // capitals.
    const auto family = juce::String::fromUTF8 ("Gro\xc3\x9fklang");
    const auto oldFolder = sandbox.folder ("old/Grossklang");
    writeTree (oldFolder, makeLibrary (3));
    registerFamily (family, oldFolder.getFullPathName());
    // The third argument is the family text the product carries.
    manager->addProduct (makeProduct (1, "Gross Pack", "GROSSKLANG"));
    auto& record = manager->getProduct (1);
    record.status = product::outdated;
    record.totalLength = 100;

    manager->moveContentFolder (family, path ("new/Grossklang"));
    ASSERT_TRUE (runMessageLoopUntil ([] { return HeldMove::held.load(); }, 20000));

    // An explicit download request during the move must also wait in the queue.
    manager->download (1, false);
    EXPECT_EQ (manager->downloadPool.getNumJobs(), 0) << "a download started beside the move";
    EXPECT_EQ (manager->getQueuePosition (1), 0);
    EXPECT_EQ (record.activity.load(), (int) product::queued);

    HeldMove::released = true;
    ASSERT_TRUE (runMessageLoopUntil ([this] { return tasks.finished(); }, 60000));
    // Activity leaving queued shows the waiting download was taken up after the move ended.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return record.activity.load() != (int) product::queued; }, 20000))
        << "the waiting download was left waiting after the move";
}

TEST_F (ContentFolderMoveTest, ToAnotherFileSystemTheFilesAreCopiedAndTheOriginalsGoOnlyAfterSuccess)
{
    // Every rename claims another file system, so the job takes its copying path for each file.
    struct OtherFileSystem
    {
        OtherFileSystem()
        {
            ProductManager::MoveContentFolderJob::setRenameFunction ([] (const juce::File&, const juce::File&)
                                                                     { return Talmo::RenameResult::otherFileSystem; });
        }
        ~OtherFileSystem() { ProductManager::MoveContentFolderJob::setRenameFunction (nullptr); }
    } otherFileSystem;

    const auto oldFolder = sandbox.folder ("old/Alpha");
    const auto library = makeLibrary (30);
    writeTree (oldFolder, library);
    backdate (oldFolder);
    const auto times = modificationTimes (oldFolder);
    registerFamily ("Alpha", oldFolder.getFullPathName());

    // First a copy that cannot complete: the originals stay, the copies made so far go.
    const auto destination = sandbox.folder ("new/Alpha");
    // A file where the "Set 5" folder must go makes the copy fail part way.
    writeTree (destination, {{"Samples/Set 5", "blocker"}});
    listener.events.clear();
    ASSERT_TRUE (moveAndWait (destination));

    EXPECT_EQ (listener.count ("error Failed to move content folder"), 1);
    EXPECT_EQ (readTree (oldFolder), library);
    EXPECT_EQ (readTree (destination), (ContentTree{{"Samples/Set 5", "blocker"}}));
    EXPECT_EQ (storedFolder ("Alpha"), oldFolder.getFullPathName());

    // With the blocker gone, the same destination is tried again.
    ASSERT_TRUE (destination.getChildFile ("Samples/Set 5").deleteFile());
    listener.events.clear();
    // Cleared so the first attempt's finished report does not end this wait.
    tasks.reports.clear();
    ASSERT_TRUE (moveAndWait (destination));

    EXPECT_EQ (listener.count ("error Failed to move content folder"), 0);
    EXPECT_EQ (readTree (destination), library);
    // The copies keep the originals' modification times.
    EXPECT_EQ (modificationTimes (destination), times);
    EXPECT_FALSE (oldFolder.exists());
    EXPECT_EQ (storedFolder ("Alpha"), destination.getFullPathName());
    EXPECT_FLOAT_EQ (tasks.progressValues().back(), 1.0f);
}

TEST_F (ContentFolderMoveTest, LinkedContentArrivesAsFilesAndWhatTheLinkNamesStays)
{
    const auto oldFolder = sandbox.folder ("old/Alpha");
    writeTree (oldFolder, {{"own/a.wav", "a"}});
    const ContentTree outside{{"b.wav", "b"}, {"deeper/c.wav", "c"}};
    writeTree (path ("outside"), outside);
    // A folder link and a file link inside the old folder, both pointing outside it.
    ASSERT_TRUE (path ("outside").createSymbolicLink (oldFolder.getChildFile ("linked"), true));
    ASSERT_TRUE (path ("outside/b.wav").createSymbolicLink (oldFolder.getChildFile ("linked.wav"), true));
    registerFamily ("Alpha", oldFolder.getFullPathName());

    const auto destination = path ("new/Alpha");
    ASSERT_TRUE (moveAndWait (destination));

    EXPECT_EQ (listener.count ("error Failed to move content folder"), 0);
    EXPECT_EQ (
        readTree (destination),
        (ContentTree{{"own/a.wav", "a"}, {"linked/b.wav", "b"}, {"linked/deeper/c.wav", "c"}, {"linked.wav", "b"}}));
    // The linked folder arrives as a real folder, not as a link.
    EXPECT_FALSE (destination.getChildFile ("linked").isSymbolicLink());
    // The move leaves the link targets as they were.
    EXPECT_EQ (readTree (path ("outside")), outside);
    EXPECT_FALSE (Talmo::pathIsTaken (oldFolder));
}

TEST_F (ContentFolderMoveTest, OverlappingOrUnsafeFoldersAreRefusedWithoutAJob)
{
    // Falls back to "/root" when HOME is unset.
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", "/root");

    struct Case
    {
        const char* name;
        juce::String oldFolder;
        juce::String destination;
    };
    const Case cases[] = {
        {"same folder", path ("lib/Alpha").getFullPathName(), path ("lib/Alpha").getFullPathName()},
        {"destination inside the old folder", path ("lib/Alpha").getFullPathName(),
         path ("lib/Alpha/moved").getFullPathName()},
        {"old folder inside the destination", path ("lib/Alpha").getFullPathName(), path ("lib").getFullPathName()},
        {"same folder through a link", path ("lib/Alpha").getFullPathName(), path ("alias").getFullPathName()},
        {"no old folder", {}, path ("elsewhere").getFullPathName()},
        {"file-system root", "/", path ("elsewhere").getFullPathName()},
        {"home folder", home, path ("elsewhere").getFullPathName()},
    };

    writeTree (path ("lib/Alpha"), {{"keep.txt", "keep"}});
    // The alias leads to lib/Alpha, so moving "into" it would be moving the folder onto itself.
    ASSERT_TRUE (path ("lib/Alpha").createSymbolicLink (path ("alias"), true));
    registerFamily ("Alpha", path ("lib/Alpha").getFullPathName());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            // Each case writes its old folder straight into the setting, including an empty one,
            // while the family stays registered.
            Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
            familySettings.set ("/library_folder", c.oldFolder);
            ASSERT_TRUE (familySettings.save());
        }
        listener.events.clear();
        tasks.reports.clear();

        manager->moveContentFolder ("Alpha", juce::File (c.destination));
        // A refused request gives no finished report to wait on, so the loop just runs a fixed 300
        // ms for the error to arrive.
        runMessageLoopFor (300);

        EXPECT_EQ (listener.count ("error Failed to move content folder"), 1);
        // No task report at all: the request is refused before any job starts.
        EXPECT_TRUE (tasks.reports.empty());
        EXPECT_EQ (storedFolder ("Alpha"), c.oldFolder);
        // Neither the old folder's file nor any destination path was touched.
        EXPECT_EQ (path ("lib/Alpha/keep.txt").loadFileAsString(), "keep");
        EXPECT_FALSE (path ("elsewhere").exists());
        EXPECT_FALSE (path ("lib/Alpha/moved").exists());
    }
}

TEST_F (ContentFolderMoveTest, ADestinationThatCannotBeCreatedIsReportedWithoutAJob)
{
    const auto oldFolder = sandbox.folder ("old/Alpha");
    writeTree (oldFolder, {{"a.txt", "a"}});
    registerFamily ("Alpha", oldFolder.getFullPathName());
    writeTree (path ("plain"), {{"file.txt", "not a folder"}});
    listener.events.clear();

    // A path below a plain file, which can never be made into a folder.
    const auto destination = path ("plain/file.txt/Alpha");
    manager->moveContentFolder ("Alpha", destination);
    runMessageLoopFor (300);

    // The message holds a newline before the destination's full path.
    EXPECT_EQ (listener.count ("error Library folder not found: \n" + destination.getFullPathName()), 1);
    // Unlike a failed move, this refusal still announces the folders once.
    EXPECT_EQ (listener.count ("folders"), 1);
    EXPECT_TRUE (tasks.reports.empty());
    EXPECT_EQ (storedFolder ("Alpha"), oldFolder.getFullPathName());
}

TEST_F (ContentFolderMoveTest, AGeneratedLibraryOfOneGibibyteArrivesByteForByte)
{
    // 2,000 files of 512 KiB in 20 folders, each filled from its own seed, so that a misplaced or mixed-up
    // block shows in the file's checksum.
    constexpr int fileCount = 2000;
    // 2,000 files of 524,288 bytes each, 1,048,576,000 bytes in all.
    constexpr size_t fileSize = 512 * 1024;
    const auto oldFolder = sandbox.folder ("old/Alpha");

    std::vector<juce::uint32> expected (fileCount);
    // One buffer of 65,536 words is refilled for each file.
    std::vector<juce::uint64> words (fileSize / sizeof (juce::uint64));
    for (int i = 0; i < fileCount; ++i)
    {
        // Each file's generator state starts from its own index plus one, so every file gets a
        // different byte stream from the shift-and-xor steps below.
        juce::uint64 state = 0x9e3779b97f4a7c15ull * (juce::uint64) (i + 1);
        for (auto& word : words)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The checksum is taken from the buffer before writing, so a fault in writing, moving or
        // reading would all show.
        expected[(size_t) i] = Talmo::crc32c (words.data(), fileSize);

        // Folder by i % 20, so file 45 goes to "Folder 5/f45.bin".
        const auto file = oldFolder.getChildFile ("Folder " + juce::String (i % 20) + "/f" + juce::String (i) + ".bin");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (words.data(), fileSize));
    }
    registerFamily ("Alpha", oldFolder.getFullPathName());

    const auto destination = path ("new/Alpha");
    // Five minutes, given the amount of data.
    ASSERT_TRUE (moveAndWait (destination, 300000));
    ASSERT_EQ (listener.count ("error Failed to move content folder"), 0);

    EXPECT_FALSE (oldFolder.exists());
    // The destination holds exactly the generated files, nothing extra.
    EXPECT_EQ (ProductManager::countFiles (destination), fileCount);

    for (int i = 0; i < fileCount; ++i)
    {
        juce::MemoryBlock content; // loading appends to a block
        const auto file =
            destination.getChildFile ("Folder " + juce::String (i % 20) + "/f" + juce::String (i) + ".bin");
        ASSERT_TRUE (file.loadFileAsData (content)) << file.getFullPathName();
        ASSERT_EQ (Talmo::crc32c (content), expected[(size_t) i]) << file.getFullPathName();
    }
}

TEST_F (ContentFolderMoveTest, FolderSizeAndFileCountDoNotFollowLinks)
{
    const auto folder = sandbox.folder ("sizes");
    // Sizes 3 + 5 + 0 make 8 bytes in three files. The empty c.bin still counts as a file.
    writeTree (folder, {{"a.bin", "123"}, {"sub/b.bin", "12345"}, {"sub/deeper/c.bin", ""}});
    writeTree (path ("outside"), {{"big.bin", std::string (1000, 'x')}});
    ASSERT_TRUE (path ("outside").createSymbolicLink (folder.getChildFile ("linked"), true));

    // The linked folder's 1000-byte file is neither counted nor sized.
    EXPECT_EQ (ProductManager::getFolderSize (folder), 8);
    EXPECT_EQ (ProductManager::countFiles (folder), 3);
    // A missing folder gives zero for both.
    EXPECT_EQ (ProductManager::getFolderSize (path ("missing")), 0);
    EXPECT_EQ (ProductManager::countFiles (path ("missing")), 0);
}

TEST_F (ContentFolderMoveTest, VerifyingFoldersQueuesNothingWhenAllAreThere)
{
    registerFamily ("Alpha", sandbox.folder ("lib/Alpha").getFullPathName());

    // Returns true and queues no action message once the folder exists.
    EXPECT_TRUE (manager->verifyContentFolders());
    runMessageLoopFor (300);
    EXPECT_TRUE (actions.messages.isEmpty());
}

TEST_F (ContentFolderMoveTest, AFolderThatCannotBeCreatedFailsTheVerification)
{
    writeTree (path ("plain"), {{"file.txt", "not a folder"}});
    const auto unreachable = path ("plain/file.txt/Alpha");
    registerFamily ("Alpha", unreachable.getFullPathName());

    EXPECT_FALSE (manager->verifyContentFolders());
    // The failure is also reported asynchronously through an action message, so the loop runs
    // until one arrives.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return !actions.messages.isEmpty(); }, 30000));
    // The message names the folder that could not be reached.
    EXPECT_EQ (actions.messages[0], "verifycontent:fail: " + unreachable.getFullPathName());
}

} // namespace
