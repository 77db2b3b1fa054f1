#include "DownloadFixture.h"

#include "core/BackgroundFileWriter.h"
#include "core/SystemUtilities.h"
#include "core/platform/Volumes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Talmo::Test::DownloadTest;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

//==============================================================================
// Downloads that do not get to their end: a folder that cannot be written, cancelling, stopping all jobs.

TEST_F (DownloadTest, AnUnwritableContentFolderCancelsTheWholeQueue)
{
    // A file where the folder must go: no user, root included, can create anything below it.
    ASSERT_TRUE (library.getChildFile ("Keys").replaceWithText ("in the way"));
    ASSERT_TRUE (holdFileList (keysId));

    manager->download (keysId, false);
    manager->download (padsId, false);
    manager->download (mainId, false);
    EXPECT_EQ (manager->getQueueSize(), 3);
    standin.release ("list", -1);

    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId) && ended (mainId); }, waitMs));
    runMessageLoopFor (100);

    const auto folder = library.getFullPathName();
    const auto expected = "permission_error:" + folder + ":Failed to download *" +
                          manager->getProduct (keysId).displayName +
                          "*.\n\nTalmo Nimbra can not create "
                          "files in *" +
                          folder + "*.\n\nEnsure you have write access to this folder and try again.";
    EXPECT_TRUE (actions.messages.contains (expected)) << actions.messages.joinIntoString ("|");
    for (const auto id : {keysId, padsId, mainId})
    {
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (id))) << id;
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (id))) << id;
    }
    EXPECT_EQ (manager->getQueueSize(), 0);
    EXPECT_FALSE (library.getChildFile ("Pads").exists());
    EXPECT_EQ (standin.requests ("^/products/urls/.*/303/$").size(), 0);
}

TEST_F (DownloadTest, CancellingWhileFilesArriveStopsAtOnceAndLeavesNoPartialFile)
{
    ASSERT_TRUE (standin.script (R"({"match": ")" + blobPath (keysId, 1) +
                                 R"(", "replies": [{"fault": "slow", "bytesPerSecond": 1000, "bodySize": 25000}]})"));
    LogWatch log;
    const auto content = contentOf (keysId);

    // The two quick files are in place and the slow one is arriving.
    manager->download (keysId, false);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return content[0].first.existsAsFile() && content[2].first.existsAsFile(); }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requestCount (blobPath (keysId, 1)) == 1; }, waitMs));
    runMessageLoopFor (300);

    const auto started = juce::Time::getMillisecondCounter();
    manager->cancelDownload (keysId, true);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, 10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
    EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
    EXPECT_FALSE (content[1].first.exists());
    EXPECT_TRUE (leftovers (library).isEmpty());
    EXPECT_FALSE (log.contains ("Download completed successfully"));

    // A new install cancelled while downloading has what it wrote removed.
    EXPECT_TRUE (
        runMessageLoopUntil ([&] { return !content[0].first.exists() && !content[2].first.exists(); }, waitMs));
    EXPECT_EQ (requestCount (blobPath (keysId, 1)), 1);
}

TEST_F (DownloadTest, StoppingAllJobsMidDownloadEndsAsACancel)
{
    ASSERT_TRUE (standin.script (R"({"match": ")" + blobPath (keysId, 1) +
                                 R"(", "replies": [{"fault": "slow", "bytesPerSecond": 1000, "bodySize": 25000}]})"));
    LogWatch log;

    manager->download (keysId, false);
    manager->download (padsId, false);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requestCount (blobPath (keysId, 1)) == 1; }, waitMs));
    runMessageLoopFor (300);

    manager->stopAllJobs();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId); }, 10000));
    runMessageLoopFor (100);

    for (const auto id : {keysId, padsId})
    {
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (id)));
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (id)));
        EXPECT_EQ (manager->getProduct (id).activity.load(), (int) product::idle);
    }
    EXPECT_FALSE (log.contains ("Download completed successfully"));
    EXPECT_TRUE (manager->completedDownloads.isEmpty());
    EXPECT_FALSE (contentOf (keysId)[1].first.exists());
    EXPECT_TRUE (leftovers (library).isEmpty());
    EXPECT_TRUE (toasts.isEmpty());
}

//==============================================================================
// Two products of one family write into the same folders. Uninstalling one removes the folders it emptied, and a
// file of the other being downloaded there has no name yet, so it keeps none of them from being empty.

TEST_F (DownloadTest, UninstallingAProductWhileAnotherDownloadsIntoItsFoldersLeavesThatDownloadWhole)
{
    constexpr int stringsId = 311, brassId = 312;
    generated = generateCatalogue (R"({"seed": 11, "families": [{"name": "Alpha", "products": [
    {"id": 311, "name": "Alpha_Strings", "category": "exp", "installer": false,
     "files": [{"name": "Samples/Shared/s1.bin", "size": 20000}, {"name": "Samples/Shared/s2.bin", "size": 300}]},
    {"id": 312, "name": "Alpha_Brass", "category": "exp", "installer": false,
     "files": [{"name": "Samples/Shared/b1.bin", "size": 30000}, {"name": "Samples/Shared/b2.bin", "size": 500}]}
]}]})");
    ASSERT_TRUE (generated.isObject());
    ASSERT_NO_FATAL_FAILURE (loadCatalogue());
    ASSERT_TRUE (manager->hasProduct (stringsId) && manager->hasProduct (brassId));
    for (const auto id : {stringsId, brassId})
        manager->getProduct (id).status = product::notInstalled;

    downloadAndWait (stringsId);
    expectCompleteOnDisk (stringsId);
    auto& brass = manager->getProduct (brassId);

    // Both files of the second product are open where they go, and held before their first byte.
    const auto blobs = blobPath (brassId, 0) + "|" + blobPath (brassId, 1);
    ASSERT_TRUE (standin.script (R"({"match": ")" + blobs + R"(", "pace": {"hold": "brass"}})"));
    manager->download (brassId, false);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return (int) standin.holds()["brass"]["waiting"] == 2; }, waitMs));

    actions.messages.clear();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->deleteProduct (stringsId); }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil (
        [this] { return actions.messages.contains ("flash:delete:" + juce::String (stringsId)); }, waitMs));
    ASSERT_FALSE (library.getChildFile ("Samples/Shared").exists()) << "the uninstall left the shared folder";

    standin.release ("brass", -1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ended (brassId); }, waitMs));
    runMessageLoopFor (100);

    EXPECT_FALSE (actions.messages.joinIntoString ("|").contains ("permission_error:"));
    EXPECT_FALSE (actions.messages.contains ("flash:cancel:" + juce::String (brassId)));
    ASSERT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (brassId)))
        << actions.messages.joinIntoString ("|");
    expectCompleteOnDisk (brassId);
    EXPECT_TRUE (leftovers (library).isEmpty());
    for (const auto& [file, crc] : contentOf (stringsId))
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    EXPECT_TRUE (
        runMessageLoopUntil ([&] { return brass.status.load() == product::installed && brass.isIdle(); }, waitMs))
        << brass.status.load();
    EXPECT_EQ (manager->getProduct (stringsId).status.load(), (int) product::notInstalled);
}

//==============================================================================
// Children of the tests that follow: this test binary again, running one disabled test, with extra settings in its
// environment and optionally behind a program (unshare) that sets up its process first.

pid_t startChildTest (const juce::String& testName, const std::vector<std::string>& extraEnvironment,
                      std::vector<std::string> launcher = {})
{
    // Everything the child needs is made before the fork: only exec follows it there.
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back (*entry);
    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    auto arguments = std::move (launcher);
    arguments.push_back (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString());
    arguments.push_back ("--gtest_also_run_disabled_tests");
    arguments.push_back ("--gtest_filter=DownloadTest." + testName.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const auto pid = fork();
    if (pid == 0)
    {
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }
    return pid;
}

/** Waits for the child's end: its exit code, or -1 when it had to be killed. */
int waitForChild (pid_t pid, int timeoutMs)
{
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        runMessageLoopFor (20);
    }
    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return -1;
}

//==============================================================================
// A download process killed in the middle of a file: the target is the old file or absent, never partial.

TEST_F (DownloadTest, DISABLED_ChildDownloadsUntilKilled)
{
    // Run only as the child of the test below, which names the blob to slow down and the file to watch.
    const auto blob = juce::SystemStats::getEnvironmentVariable ("TALMO_TEST_SLOW_BLOB", {});
    const auto marker = juce::File (juce::SystemStats::getEnvironmentVariable ("TALMO_TEST_MARKER", {}));
    const auto oldFile = juce::SystemStats::getEnvironmentVariable ("TALMO_TEST_OLD_FILE", {});
    ASSERT_TRUE (blob.isNotEmpty() && marker != juce::File());

    ASSERT_TRUE (standin.script (R"({"match": ")" + blob +
                                 R"(", "replies": [{"fault": "slow", "bytesPerSecond": 2000, "bodySize": 25000}]})"));
    if (oldFile.isNotEmpty())
    {
        contentOf (keysId)[1].first.getParentDirectory().createDirectory();
        contentOf (keysId)[1].first.replaceWithText (oldFile);
    }

    // Report the library folder so that the parent looks where this process writes.
    manager->download (keysId, false);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requestCount (blobPath (keysId, 1)) == 1; }, waitMs));
    runMessageLoopFor (1500);
    marker.replaceWithText (contentOf (keysId)[1].first.getFullPathName());
    runMessageLoopUntil ([] { return false; }, 120000);
}

TEST_F (DownloadTest, AKilledDownloadLeavesTheOldFileOrNone)
{
    const auto run = [this] (const juce::String& oldContent)
    {
        const auto marker = sandbox.getRoot().getChildFile ("marker-" + juce::String (oldContent.length()));
        marker.deleteFile();

        const auto pid = startChildTest ("DISABLED_ChildDownloadsUntilKilled",
                                         {"TALMO_TEST_SLOW_BLOB=" + blobPath (keysId, 1).toStdString(),
                                          "TALMO_TEST_MARKER=" + marker.getFullPathName().toStdString(),
                                          "TALMO_TEST_OLD_FILE=" + oldContent.toStdString()});
        ASSERT_GT (pid, 0);

        const bool reached = runMessageLoopUntil ([&marker] { return marker.existsAsFile(); }, 90000);
        kill (pid, SIGKILL);
        waitForChild (pid, 10000);
        ASSERT_TRUE (reached);

        const juce::File target (marker.loadFileAsString());
        const auto folder = target.getParentDirectory();
        if (oldContent.isEmpty())
            EXPECT_FALSE (target.exists());
        else
            EXPECT_EQ (target.loadFileAsString(), oldContent);

        // The child's sandbox outlives it: remove it here.
        const auto childRoot = folder.getParentDirectory().getParentDirectory();
        if (childRoot.getFileName().startsWith ("talmo-test-"))
            childRoot.deleteRecursively();
    };

    run ({});
    run ("the file of the earlier version");
}

// Where files are written under a temporary name (drives without unnamed files, or a version of this program that
// wrote all files so), a killed download leaves that file behind, unlocked; the next download of the product takes it.
TEST_F (DownloadTest, LeftoversOfAKilledDownloadGoWithTheNextDownloadOfTheProduct)
{
    const auto keys = library.getChildFile ("Keys");
    ASSERT_TRUE (keys.createDirectory());
    const auto left = keys.getChildFile (".nimbra-part:00000000000000c3");
    ASSERT_TRUE (left.replaceWithText ("the unfinished file of a killed download"));
    ASSERT_TRUE (Talmo::BackgroundFileWriter::Stream::isTemporaryFileName (left.getFileName()));

    downloadAndWait (keysId);

    expectCompleteOnDisk (keysId);
    EXPECT_TRUE (leftovers (library).isEmpty()) << leftovers (library)[0].getFullPathName();
}

/** The one error a full disk gives, as the listener heard it, or the empty text with a failure. */
juce::String noSpaceError (const Talmo::Test::RecordingListener& listener)
{
    juce::StringArray errors;
    for (const auto& event : listener.events)
        if (event.startsWith ("error "))
            errors.add (event);
    EXPECT_EQ (errors.size(), 1) << errors.joinIntoString ("|");
    return errors[0];
}

TEST_F (DownloadTest, AFolderThatCannotBeMadeForWantOfRoomIsReportedAsTooLittleFreeSpace)
{
    Talmo::VolumeSources sources = Talmo::getVolumeSources();
    sources.freeSpace = [] (const juce::File&) { return (juce::int64) 5'000'000; };
    const auto keysFolder = library.getChildFile ("Keys");

    struct Case
    {
        int folderError;
        bool diskFull;
    };
    for (const auto c : {Case{ENOSPC, true}, Case{EDQUOT, true}, Case{EACCES, false}})
    {
        sources.createFolder = [&keysFolder, c] (const juce::File& folder)
        { return folder == keysFolder ? c.folderError : 0; };
        Talmo::ScopedVolumeSources scoped (sources);
        manager->getProduct (keysId).status = product::notInstalled;
        actions.messages.clear();
        listener.events.clear();

        downloadAndWait (keysId);

        bool permissionDialog = false;
        for (const auto& message : actions.messages)
            permissionDialog = permissionDialog || message.startsWith ("permission_error:");
        EXPECT_EQ (permissionDialog, !c.diskFull) << std::strerror (c.folderError);
        if (c.diskFull)
        {
            EXPECT_EQ (noSpaceError (listener),
                       "error Insufficent free space on content drive. 5 MB avaliable. 45.3 kB required.")
                << std::strerror (c.folderError);
        }
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
    }
}

TEST_F (DownloadTest, DISABLED_ChildDownloadsOntoAFullDisk)
{
    // Run only as the child of the test below, in a mount namespace of its own: a small disk in the library's place,
    // without room for the files ("bytes") or without a free inode for their folder ("inodes").
    const juce::String kind (std::getenv ("TALMO_TEST_FULL_DISK"));
    const auto options = kind == "inodes" ? "size=1m,nr_inodes=16" : "size=16k";
    ASSERT_EQ (::mount ("tmpfs", library.getFullPathName().toRawUTF8(), "tmpfs", 0, options), 0)
        << std::strerror (errno);
    struct Unmount
    {
        juce::File folder;
        ~Unmount() { ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmountAtEnd{library};

    if (kind == "inodes")
    {
        for (int i = 0; library.getChildFile ("used " + juce::String (i)).create().wasOk(); ++i)
            ASSERT_LT (i, 100) << "the small disk never ran out of inodes";
    }

    // Room enough as far as the check before the download can tell.
    Talmo::VolumeSources sources = Talmo::getVolumeSources();
    sources.freeSpace = [] (const juce::File&) { return (juce::int64) 5'000'000; };
    Talmo::ScopedVolumeSources scoped (sources);

    downloadAndWait (keysId);
    runMessageLoopFor (200);

    // The disk's own cause, not the folder's rights, with what is still needed (one blank before each unit).
    const auto error = noSpaceError (listener);
    const juce::String prefix = "error Insufficent free space on content drive. 5 MB avaliable. ";
    EXPECT_TRUE (error.startsWith (prefix) && error.endsWith (" required.")) << error;
    const auto required = error.fromFirstOccurrenceOf (prefix, false, false).upToLastOccurrenceOf (" required.", false, false);
    EXPECT_FALSE (required.startsWith ("0") || required.contains ("  ")) << error;
    if (kind == "inodes")
    {
        EXPECT_EQ (required, "45.3 kB"); // nothing of the product could be written
    }
    for (const auto& message : actions.messages)
        EXPECT_FALSE (message.startsWith ("permission_error:")) << message;

    // As with any write failure: the download is cancelled and nothing half-written stays.
    EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
    EXPECT_TRUE (leftovers (library.getChildFile ("Keys")).isEmpty())
        << leftovers (library.getChildFile ("Keys"))[0].getFullPathName();
    for (const auto& [file, crc] : contentOf (keysId))
    {
        if (file.exists())
        {
            EXPECT_EQ (crcOf (file), crc) << file.getFullPathName();
        }
    }
}

TEST_F (DownloadTest, AFullDiskIsReportedAsTooLittleFreeSpace)
{
    // A small disk of its own needs a mount namespace of its own, which only a privileged process may make.
    if (std::system ("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no private mount namespace can be made here";

    for (const std::string kind : {"bytes", "inodes"})
    {
        const auto pid = startChildTest ("DISABLED_ChildDownloadsOntoAFullDisk", {"TALMO_TEST_FULL_DISK=" + kind},
                                         {"/usr/bin/unshare", "-m"});
        ASSERT_GT (pid, 0);
        EXPECT_EQ (waitForChild (pid, waitMs), 0) << kind << ": the child's own failures are in the output above";
    }
}

} // namespace
