/*
 * Tests overwriteFile and replaceFileAtomically in a sandbox folder, on /dev/full, and on FAT16
 * and exFAT drive images. overwriteFile must cut away old content, accept an empty write and
 * report failures, including those that show only at the flush. replaceFileAtomically must keep
 * the permission bits of the file it replaces or set the given ones on a new file, leave no
 * temporary file behind, and never touch the process umask while other threads may be creating
 * files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/OverwriteFile.h"
#include "support/FuseDrive.h"
#include "support/TestSandbox.h"

TEST (OverwriteFile, ShortOverLongLeavesExactlyTheShortText)
{
    Talmo::Test::TestSandbox sandbox;
    auto file = sandbox.getRoot().getChildFile ("a.txt");
    // The long first text would leave a visible tail if the second write did not truncate the
    // file.
    ASSERT_TRUE (Talmo::overwriteFile (file, juce::String ("a much longer text than the next one")));
    ASSERT_TRUE (Talmo::overwriteFile (file, juce::String ("short")));
    EXPECT_EQ (file.loadFileAsString(), "short");

    // A null buffer with length zero must still succeed and leave the file existing and empty.
    EXPECT_TRUE (Talmo::overwriteFile (file, nullptr, 0));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);
}

TEST (OverwriteFile, FailuresAreReported)
{
    Talmo::Test::TestSandbox sandbox;
    // The parent folder does not exist, so the file cannot be opened at all.
    EXPECT_FALSE (Talmo::overwriteFile (sandbox.getRoot().getChildFile ("missing/a.txt"), juce::String ("x")));

    // A full disk shows only when the buffer is flushed.
    juce::MemoryBlock big (100000, true);
    // Tried with a large block and with a text small enough to stay wholly in a buffer, so either
    // way the failure must reach the return value.
    EXPECT_FALSE (Talmo::overwriteFile (juce::File ("/dev/full"), big));
    EXPECT_FALSE (Talmo::overwriteFile (juce::File ("/dev/full"), juce::String ("tiny")));
}

TEST (OverwriteFile, AtomicReplaceKeepsOrSetsPermissionsAndLeavesNoTemporaryFile)
{
    Talmo::Test::TestSandbox sandbox;
    auto folder = sandbox.folder ("f");
    auto file = folder.getChildFile ("secret.json");

    ASSERT_TRUE (Talmo::replaceFileAtomically (file, juce::String ("{\"a\":1}"), 0600));
    ASSERT_TRUE (Talmo::replaceFileAtomically (file, juce::String ("{}")));
    EXPECT_EQ (file.loadFileAsString(), "{}");

    struct stat info {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    // Counting once without and once with hidden files shows that no dot-named temporary copy is
    // left next to the target.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Without the parent folder there is nowhere to write the temporary file, so the replace must
    // fail.
    EXPECT_FALSE (Talmo::replaceFileAtomically (folder.getChildFile ("no/such.json"), juce::String ("{}")));
}

TEST (OverwriteFile, AtomicReplaceNeverChangesTheProcessMask)
{
    // The mask is process-wide: while a save runs, a file that another thread creates must still get it. A
    // watcher reads the mask in force as fast as it can while new files are saved.
    Talmo::Test::TestSandbox sandbox;
    // 027 is unusual, so any other mask the watcher sees can only come from the saves. The old
    // mask returned here is put back after the watcher stops.
    const auto previousMask = ::umask (027);
    std::atomic<bool> stop{false}, sawAnotherMask{false};

    std::thread watcher (
        [&]
        {
            while (!stop && !sawAnotherMask)
            {
                // On Linux the Umask line of this file shows the mask in force for the whole
                // process; it is reread on every pass.
                std::ifstream status ("/proc/self/status");
                std::string line;
                while (std::getline (status, line))
                    if (line.rfind ("Umask:", 0) == 0 && line.find ("0027") == std::string::npos)
                        sawAnotherMask = true;
            }
        });

    // Twenty names reused over 600 saves mix new files with replacements. The loop stops early
    // once the watcher has seen a change.
    for (int i = 0; i < 600 && !sawAnotherMask; ++i)
        ASSERT_TRUE (Talmo::replaceFileAtomically (sandbox.getRoot().getChildFile ("s" + juce::String (i % 20)),
                                                   juce::String ("{}")));

    stop = true;
    watcher.join();
    ::umask (previousMask);
    EXPECT_FALSE (sawAnotherMask);

    // A new file gets the usual permissions less the mask.
    struct stat info {};
    ASSERT_EQ (::stat (sandbox.getRoot().getChildFile ("s0").getFullPathName().toRawUTF8(), &info), 0);
    // 0666 less 027 is 0640, so a newly created file was not forced to 0600 or to any other fixed
    // mode.
    EXPECT_EQ (info.st_mode & 0777, 0640u);
}

//==============================================================================
// FAT and exFAT drives keep no permissions of their own, and may refuse to have them set.

TEST (OverwriteFileOnADrive, DISABLED_ChildReplacesFilesOnTheDrive)
{
    // Run only as the child of the test below, which names the drive's format.
    const Talmo::Test::TestSandbox sandbox;
    // The empty folder is where the drive image gets mounted.
    const auto folder = sandbox.folder ("drive");
    ASSERT_TRUE (folder.createDirectory());
    const Talmo::Test::FuseDrive drive (Talmo::Test::requestedDrive(), sandbox.getRoot().getChildFile ("drive.img"),
                                        folder);
    // When the drive cannot be mounted, the reason is reported as a skip, not as a failure.
    if (drive.whyNotMounted().isNotEmpty())
        GTEST_SKIP() << drive.whyNotMounted();
    // Stops here if setting up the drive has already recorded a failure.
    ASSERT_FALSE (testing::Test::HasFailure());

    const auto file = folder.getChildFile ("likes.csv");
    ASSERT_TRUE (Talmo::replaceFileAtomically (file, juce::String ("Old/Pad")));
    // This second call replaces an existing file, the case where its permissions would be carried
    // over and such a drive may refuse them.
    ASSERT_TRUE (Talmo::replaceFileAtomically (file, juce::String ("New/Pad")));
    EXPECT_EQ (file.loadFileAsString(), "New/Pad");
    // A single entry shows the temporary file did not stay behind on this file system either.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
}

class OverwriteFileOnDrives : public ::testing::TestWithParam<Talmo::Test::DriveFormat>
{
};

TEST_P (OverwriteFileOnDrives, AtomicReplaceWritesWhereNoPermissionsAreKept)
{
    // Runs the DISABLED_ child test by its full name for this drive format; its skip reason and
    // exit code come back in result.
    const auto result = Talmo::Test::runTestInPrivateMounts ("OverwriteFileOnADrive.DISABLED_ChildReplacesFilesOnTheDrive",
                                                             GetParam(), 120000);
    if (result.skipped.isNotEmpty())
        GTEST_SKIP() << result.skipped;
    EXPECT_EQ (result.exitCode, 0) << "the child's own failures are in the output above";
}

// The name function gives each format its own readable suffix after "Formats/" in the test list.
INSTANTIATE_TEST_SUITE_P (Formats, OverwriteFileOnDrives,
                          ::testing::Values (Talmo::Test::DriveFormat::fat16, Talmo::Test::DriveFormat::exfat),
                          [] (const auto& info) { return Talmo::Test::nameOf (info.param).toStdString(); });
