/*
 * Tests moveUserFolderContent, which moves a family folder's content from an old place to a new
 * one and returns whether everything moved. Each test builds trees in a sandbox, runs the move,
 * and checks both sides with readTree, which lists files and their contents, and readFolders,
 * which lists folders. The cases are files already present with the same bytes, conflicting files
 * that arrive under the next free numbered name, hidden and system files, a destination blocked by
 * a file standing where a folder must go, and source and destination that are one folder reached
 * through a link or nested one in the other.
 */
#include <gtest/gtest.h>

#include "UpkeepFixtures.h"
#include "products/UserFolderMoves.h"
#include "support/TestSandbox.h"

using namespace Talmo;
using Talmo::Test::ContentTree;

TEST (UserFolderMoves, SameBytesDropTheOldCopyOtherBytesArriveNumbered)
{
    Talmo::Test::TestSandbox sandbox;
    auto oldBase = sandbox.folder ("old base");
    auto newBase = sandbox.folder ("new base");
    // Here likes.csv has the same bytes on both sides, and Pad.fxp differs while Pad (2).fxp is
    // already taken, so the changed Pad.fxp is expected to arrive as Pad (3).fxp.
    Talmo::Test::writeTree (oldBase, {
                                         {"pellar/likes.csv", "same"},
                                         {"pellar/User presets/Pad.fxp", "mine, changed"},
                                         {"pellar/User presets/Lead.fxp", "another"},
                                         {"pellar/User presets/Sub/.hidden", "hidden"},
                                         {"pellar/.DS_Store", ""},
                                         {"pellar/Empty/Thumbs.db", ""},
                                         {"pellar/Empty/thumbs.db", ""},
                                         {"stelmor/keep.txt", "another family, not moved here"},
                                         {"Holiday photos/beach.jpg", "the user's other material"},
                                     });
    // This empty folder holds no files, so readTree cannot show it; readFolders checks below that
    // it survives.
    ASSERT_TRUE (oldBase.getChildFile ("Empty elsewhere").createDirectory());
    Talmo::Test::writeTree (newBase, {
                                         {"pellar/likes.csv", "same"},
                                         {"pellar/User presets/Pad.fxp", "theirs"},
                                         {"pellar/User presets/Pad (2).fxp", "taken too"},
                                     });

    EXPECT_TRUE (moveUserFolderContent (oldBase.getChildFile ("pellar"), newBase.getChildFile ("pellar")));

    // .DS_Store and both Thumbs.db spellings arrive as well, and the two case variants sit side by
    // side in the destination.
    EXPECT_EQ (Talmo::Test::readTree (newBase), (ContentTree{
                                                    {"pellar/likes.csv", "same"},
                                                    {"pellar/User presets/Pad.fxp", "theirs"},
                                                    {"pellar/User presets/Pad (2).fxp", "taken too"},
                                                    {"pellar/User presets/Pad (3).fxp", "mine, changed"},
                                                    {"pellar/User presets/Lead.fxp", "another"},
                                                    {"pellar/User presets/Sub/.hidden", "hidden"},
                                                    {"pellar/.DS_Store", ""},
                                                    {"pellar/Empty/Thumbs.db", ""},
                                                    {"pellar/Empty/thumbs.db", ""},
                                                }));
    // The family's old folder is gone; the previous user folder and everything else in it stay.
    EXPECT_EQ (Talmo::Test::readTree (oldBase), (ContentTree{
                                                    {"stelmor/keep.txt", "another family, not moved here"},
                                                    {"Holiday photos/beach.jpg", "the user's other material"},
                                                }));
    // pellar is gone from the list, while the untouched stelmor and Holiday photos stay, and so
    // does the empty folder.
    EXPECT_EQ (Talmo::Test::readFolders (oldBase),
               (std::set<std::string>{"stelmor", "Holiday photos", "Empty elsewhere"}));
}

TEST (UserFolderMoves, AFileThatCannotMoveKeepsItsFolder)
{
    Talmo::Test::TestSandbox sandbox;
    auto oldFolder = sandbox.folder ("old/pellar");
    auto newFolder = sandbox.folder ("new/pellar");
    Talmo::Test::writeTree (oldFolder, {{"Stuck/a.fxp", "a"}, {"Stuck/.DS_Store", ""}, {"b.fxp", "b"}});
    // A file named Stuck stands where the folder Stuck would have to be made, so Stuck/a.fxp has
    // nowhere to go.
    Talmo::Test::writeTree (newFolder, {{"Stuck", "a file where the folder would go"}});

    // One file that cannot move makes the whole call report false, yet b.fxp still moves.
    EXPECT_FALSE (moveUserFolderContent (oldFolder, newFolder));
    // Stuck stays because a.fxp is still in it, but its .DS_Store is expected to be gone from both
    // sides.
    EXPECT_EQ (Talmo::Test::readTree (oldFolder), (ContentTree{{"Stuck/a.fxp", "a"}}));
    EXPECT_EQ (Talmo::Test::readTree (newFolder),
               (ContentTree{{"Stuck", "a file where the folder would go"}, {"b.fxp", "b"}}));
}

TEST (UserFolderMoves, OverlappingOrLinkedFoldersLoseNothing)
{
    Talmo::Test::TestSandbox sandbox;
    auto folder = sandbox.folder ("base/pellar");
    Talmo::Test::writeTree (folder, {{"a.fxp", "a"}, {"User presets/b.fxp", "b"}});
    // JUCE makes the link at the argument, so alias points at base and alias/pellar is the same
    // folder as base/pellar.
    ASSERT_TRUE (
        sandbox.getRoot().getChildFile ("base").createSymbolicLink (sandbox.getRoot().getChildFile ("alias"), true));

    // The same folder reached through a link: every file would otherwise be "already there with the same bytes".
    EXPECT_TRUE (moveUserFolderContent (folder, sandbox.getRoot().getChildFile ("alias/pellar")));
    // Every file is still there with its contents, so none of them was deleted as a duplicate of
    // itself.
    EXPECT_EQ (Talmo::Test::readTree (folder), (ContentTree{{"a.fxp", "a"}, {"User presets/b.fxp", "b"}}));

    // The new folder inside the old one.
    Talmo::Test::writeTree (folder, {{"inner/pellar/c.fxp", "already in the new place"}});
    // The destination lies inside the source folder, so the source's own content has to move into
    // the nested folder without moving that folder into itself.
    EXPECT_TRUE (moveUserFolderContent (folder, folder.getChildFile ("inner/pellar")));
    // Everything the old folder held now sits under inner/pellar, next to the c.fxp that was
    // already there, and nothing is left at the top.
    EXPECT_EQ (Talmo::Test::readTree (folder), (ContentTree{{"inner/pellar/a.fxp", "a"},
                                                            {"inner/pellar/User presets/b.fxp", "b"},
                                                            {"inner/pellar/c.fxp", "already in the new place"}}));
}
