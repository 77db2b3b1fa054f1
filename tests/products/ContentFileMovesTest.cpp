/*
 * Tests the content file helpers inside a sandbox. The helpers are moving without replacing,
 * copying that only replaces with a complete copy, numbered sibling names, removing folder
 * artefacts and recognising one file reached through a link. Each test builds a tree with
 * writeTree, applies the helpers, and compares readTree with the exact tree expected. One test
 * needs a second file system beside the sandbox and skips when there is none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "UpkeepFixtures.h"
#include "core/NumberedSibling.h"
#include "products/ContentFileMoves.h"
#include "support/TestSandbox.h"

using namespace Talmo;
using Talmo::Test::ContentTree;

namespace
{
bool onOtherFileSystem (const juce::File& a, const juce::File& b)
{
    struct stat first = {}, second = {};
    // Different device numbers mean different file systems; if either stat fails the answer is
    // false, so the cross-device test skips rather than fails.
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev != second.st_dev;
}
} // namespace

TEST (ContentFileMoves, MoveNeverReplacesWhatIsThereAndKeepsTheModificationTime)
{
    Talmo::Test::TestSandbox sandbox;
    auto root = sandbox.folder ("t");
    Talmo::Test::writeTree (root, {{"a.fxp", "mine"}, {"b.fxp", "other"}, {"taken.fxp", "theirs"}});
    // A fixed past time shows whether the move kept it, since a fresh copy would carry the current
    // time.
    const juce::Time stamp (2020, 1, 2, 3, 4, 5);
    ASSERT_TRUE (root.getChildFile ("a.fxp").setLastModificationTime (stamp));
    ASSERT_TRUE (root.getChildFile ("folder").createDirectory());

    // An existing file and a directory as target both give targetKept, a missing source or missing
    // target folder gives failed, and only "folder/a.fxp" is moved.
    EXPECT_EQ (moveFileKeepingTarget (root.getChildFile ("a.fxp"), root.getChildFile ("taken.fxp")),
               MoveResult::targetKept);
    EXPECT_EQ (moveFileKeepingTarget (root.getChildFile ("b.fxp"), root.getChildFile ("folder")),
               MoveResult::targetKept);
    EXPECT_EQ (moveFileKeepingTarget (root.getChildFile ("missing.fxp"), root.getChildFile ("x.fxp")),
               MoveResult::failed);
    EXPECT_EQ (moveFileKeepingTarget (root.getChildFile ("a.fxp"), root.getChildFile ("no/folder/a.fxp")),
               MoveResult::failed);
    EXPECT_EQ (moveFileKeepingTarget (root.getChildFile ("a.fxp"), root.getChildFile ("folder/a.fxp")),
               MoveResult::moved);

    EXPECT_EQ (Talmo::Test::readTree (root),
               (ContentTree{{"b.fxp", "other"}, {"taken.fxp", "theirs"}, {"folder/a.fxp", "mine"}}));
    EXPECT_EQ (root.getChildFile ("folder/a.fxp").getLastModificationTime(), stamp);
}

TEST (ContentFileMoves, MoveToAnotherFileSystemCopiesVerifiesThenDeletes)
{
    Talmo::Test::TestSandbox sandbox;
    const juce::File shm ("/dev/shm");
    // /dev/shm is usually a memory file system on Linux; the test runs only when it really is
    // another device than the sandbox.
    if (!shm.isDirectory() || !onOtherFileSystem (sandbox.getRoot(), shm))
        GTEST_SKIP() << "no second file system beside the sandbox";

    auto other = shm.getNonexistentChildFile ("talmo-move-test", "");
    ASSERT_TRUE (other.createDirectory());
    auto source = sandbox.getRoot().getChildFile ("big.wav");
    // A size of 3 MiB plus 17 bytes with varying content, byte i holding i * 7919 % 251 (byte 1
    // holds 138), so any lost, shifted or repeated block changes the comparison.
    juce::MemoryBlock data (3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 7919 % 251);
    ASSERT_TRUE (source.replaceWithData (data.getData(), data.getSize()));
    const juce::Time stamp (2021, 5, 6, 7, 8, 9);
    ASSERT_TRUE (source.setLastModificationTime (stamp));

    ASSERT_TRUE (other.getChildFile ("kept.wav").replaceWithText ("theirs"));
    // Across file systems too, an existing target is kept and the source stays where it was.
    EXPECT_EQ (moveFileKeepingTarget (source, other.getChildFile ("kept.wav")), MoveResult::targetKept);
    EXPECT_TRUE (source.existsAsFile());
    EXPECT_EQ (other.getChildFile ("kept.wav").loadFileAsString(), "theirs");

    EXPECT_EQ (moveFileKeepingTarget (source, other.getChildFile ("big.wav")), MoveResult::moved);
    EXPECT_FALSE (source.exists());
    juce::MemoryBlock arrived;
    ASSERT_TRUE (other.getChildFile ("big.wav").loadFileAsData (arrived));
    EXPECT_EQ (arrived, data);
    EXPECT_EQ (other.getChildFile ("big.wav").getLastModificationTime(), stamp);
    // No partial copy is left beside the target.
    EXPECT_EQ (other.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    // The folder lies outside the sandbox, so the test removes it itself.
    other.deleteRecursively();
}

TEST (ContentFileMoves, SafeCopyReplacesOnlyAFileWithACompleteCopy)
{
    Talmo::Test::TestSandbox sandbox;
    auto root = sandbox.folder ("t");
    Talmo::Test::writeTree (root, {{"new.fxp", "newer content"}, {"old.fxp", "old"}, {"dir/x", "x"}});

    // Replacing an existing file and creating a new one both succeed; a directory target and a
    // missing source both fail, leaving old.fxp as it was.
    EXPECT_TRUE (copyFileSafely (root.getChildFile ("new.fxp"), root.getChildFile ("old.fxp")));
    EXPECT_TRUE (copyFileSafely (root.getChildFile ("new.fxp"), root.getChildFile ("fresh.fxp")));
    EXPECT_FALSE (copyFileSafely (root.getChildFile ("new.fxp"), root.getChildFile ("dir")));
    EXPECT_FALSE (copyFileSafely (root.getChildFile ("missing.fxp"), root.getChildFile ("old.fxp")));

    EXPECT_EQ (Talmo::Test::readTree (root), (ContentTree{{"new.fxp", "newer content"},
                                                          {"old.fxp", "newer content"},
                                                          {"fresh.fxp", "newer content"},
                                                          {"dir/x", "x"}}));
}

TEST (ContentFileMoves, NumberedSiblingsAndArtefacts)
{
    Talmo::Test::TestSandbox sandbox;
    auto root = sandbox.folder ("t");
    Talmo::Test::writeTree (root, {{"a.txt", ""},
                                   {"a (2).txt", ""},
                                   {"b", ""},
                                   {".DS_Store", ""},
                                   {"Thumbs.db", ""},
                                   {"thumbs.db", ""},
                                   {"keep.db", ""}});
    // link.txt is a link to a missing target, so its name is taken even though nothing exists
    // behind it.
    ASSERT_TRUE (root.getChildFile ("nowhere").createSymbolicLink (root.getChildFile ("link.txt"), true));

    struct Case
    {
        const char* name;
        const char* expected;
    };
    // "a.txt" gets "(3)" because "a (2).txt" is taken, names without an extension get the number
    // at the end, and the dangling link counts as taken.
    for (const auto& c : {Case{"free.txt", "free.txt"}, Case{"a.txt", "a (3).txt"}, Case{"b", "b (2)"},
                          Case{".DS_Store", ".DS_Store (2)"}, Case{"link.txt", "link (2).txt"}})
        EXPECT_EQ (getNumberedSibling (root.getChildFile (c.name)).getFileName(), c.expected) << c.name;

    // Removes .DS_Store and Thumbs.db in either case, and keeps keep.db and the dangling link.
    deleteFolderArtefacts (root);
    EXPECT_EQ (Talmo::Test::readTree (root),
               (ContentTree{{"a.txt", ""}, {"a (2).txt", ""}, {"b", ""}, {"keep.db", ""}, {"link.txt", ""}}));
}

TEST (ContentFileMoves, SameFileThroughALink)
{
    Talmo::Test::TestSandbox sandbox;
    auto root = sandbox.folder ("t");
    Talmo::Test::writeTree (root, {{"real/a.txt", "x"}, {"copy/a.txt", "x"}});
    ASSERT_TRUE (root.getChildFile ("real").createSymbolicLink (root.getChildFile ("alias"), true));

    EXPECT_TRUE (isSameFile (root.getChildFile ("alias/a.txt"), root.getChildFile ("real/a.txt")));
    EXPECT_TRUE (isSameFile (root.getChildFile ("alias"), root.getChildFile ("real")));
    EXPECT_FALSE (isSameFile (root.getChildFile ("copy/a.txt"), root.getChildFile ("real/a.txt")));
    // A missing path is not reported as the same file as itself.
    EXPECT_FALSE (isSameFile (root.getChildFile ("missing"), root.getChildFile ("missing")));
}
