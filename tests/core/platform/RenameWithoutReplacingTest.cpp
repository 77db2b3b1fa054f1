/*
 * Tests renameWithoutReplacing, which moves a file or folder to a new name only when nothing of
 * any kind holds that name. It reports renamed, targetExists, failed or otherFileSystem. An
 * existing file, an empty folder, a dangling link and the source's own name all count as taken,
 * and then neither side changes. A missing source or a missing target folder gives failed. A
 * target on another device gives otherFileSystem and leaves the source in place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/platform/RenameWithoutReplacing.h"
#include "support/TestSandbox.h"

using Talmo::RenameResult;

TEST (RenameWithoutReplacing, RenamesToAFreeNameAndNeverReplacesWhatIsThere)
{
    Talmo::Test::TestSandbox sandbox;
    auto folder = sandbox.folder ("f");
    auto source = folder.getChildFile ("a.txt");
    ASSERT_TRUE (source.replaceWithText ("mine"));

    auto taken = folder.getChildFile ("taken.txt");
    ASSERT_TRUE (taken.replaceWithText ("theirs"));
    // Both target and source keep their content.
    EXPECT_EQ (Talmo::renameWithoutReplacing (source, taken), RenameResult::targetExists);
    EXPECT_EQ (taken.loadFileAsString(), "theirs");
    EXPECT_EQ (source.loadFileAsString(), "mine");

    // A plain rename would silently take the place of an empty folder.
    auto emptyFolder = folder.getChildFile ("empty");
    ASSERT_TRUE (emptyFolder.createDirectory());
    auto otherFolder = folder.getChildFile ("other");
    ASSERT_TRUE (otherFolder.createDirectory());
    EXPECT_EQ (Talmo::renameWithoutReplacing (otherFolder, emptyFolder), RenameResult::targetExists);
    EXPECT_TRUE (otherFolder.isDirectory());

    // A dangling link still holds its name.
    auto link = folder.getChildFile ("link.txt");
    // Makes link.txt point at "nowhere", which does not exist, so the link dangles.
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (link, true));
    EXPECT_EQ (Talmo::renameWithoutReplacing (source, link), RenameResult::targetExists);

    // Renaming onto its own name counts as taken, not as success.
    EXPECT_EQ (Talmo::renameWithoutReplacing (source, source), RenameResult::targetExists);
    EXPECT_EQ (Talmo::renameWithoutReplacing (folder.getChildFile ("missing"), folder.getChildFile ("x")),
               RenameResult::failed);
    // A target whose folder does not exist fails; no folders are made for it.
    EXPECT_EQ (Talmo::renameWithoutReplacing (source, folder.getChildFile ("no/such/folder.txt")),
               RenameResult::failed);

    auto moved = folder.getChildFile ("sub").getChildFile ("b.txt");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    // Moving into another existing folder works.
    EXPECT_EQ (Talmo::renameWithoutReplacing (source, moved), RenameResult::renamed);
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (moved.loadFileAsString(), "mine");
    // Folders can be renamed too, once the name is free.
    EXPECT_EQ (Talmo::renameWithoutReplacing (otherFolder, folder.getChildFile ("renamed")), RenameResult::renamed);
}

TEST (RenameWithoutReplacing, ReportsAnotherFileSystem)
{
    Talmo::Test::TestSandbox sandbox;
    const juce::File shm ("/dev/shm");
    struct stat here = {}, there = {};
    // The test needs /dev/shm on a different device from the sandbox, judged by st_dev; otherwise
    // it is skipped.
    if (!shm.isDirectory() || ::stat (sandbox.getRoot().getFullPathName().toRawUTF8(), &here) != 0 ||
        ::stat ("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system beside the sandbox";

    auto source = sandbox.getRoot().getChildFile ("a.txt");
    ASSERT_TRUE (source.replaceWithText ("x"));
    // getNonexistentChildFile picks a free name, so the result cannot be targetExists.
    auto target = shm.getNonexistentChildFile ("talmo-rename-test", ".txt");
    EXPECT_EQ (Talmo::renameWithoutReplacing (source, target), RenameResult::otherFileSystem);
    EXPECT_TRUE (source.existsAsFile());
    EXPECT_FALSE (target.exists());
}
