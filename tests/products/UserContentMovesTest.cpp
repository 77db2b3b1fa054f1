/*
 * Tests how moveUserContentFiles and mergeSubfolders rearrange files inside a sandbox folder. Each
 * test writes a tree of relative paths and contents, runs the operation, and compares readTree
 * snapshots, which map each file's relative path to its contents, against the expected trees. The
 * first test fixes which names move and which stay. The second checks that a non-empty destination
 * file blocks its move on every call, while an empty one is replaced once. The third checks that
 * merging copies strictly newer files up from 32-character subfolders and that a second merge
 * changes nothing.
 */
#include <gtest/gtest.h>

#include "UpkeepFixtures.h"
#include "products/UserContentMoves.h"
#include "support/TestSandbox.h"

using namespace Talmo;
using Talmo::Test::ContentTree;

TEST (UserContentMoves, ListsPreferencesAndDirectUserFilesMoveTheRestStays)
{
    Talmo::Test::TestSandbox sandbox;
    auto oldFolder = sandbox.folder ("common/Talmo/pellar");
    // This is only a path and is not created here, so the test expects the move itself to make the
    // destination folder.
    auto newFolder = sandbox.getRoot().getChildFile ("user/pellar");
    Talmo::Test::writeTree (oldFolder, {
                                           {"bookmarks.csv", "b"},
                                           {"favorites.csv", "f"},
                                           {"LIKES.CSV", "l"},
                                           {"preferences.json", "p"},
                                           {"user_tags.csv", "t"},
                                           {"history.csv", "h"},
                                           {"notes.txt", "n"},
                                           {"User presets/Mine.fxp", "preset"},
                                           {"User presets/.hidden.fxp", "hidden preset"},
                                           {"user samples/Kick.wav", "sample"},
                                           {"User presets/Bass/Deep.fxp", "one level deeper"},
                                           {"Backup/likes.csv", "old likes"},
                                       });

    // In the expected split, the named lists and preferences.json move whatever their case, and
    // LIKES.CSV keeps its upper-case name. Files directly inside a subfolder move, hidden ones
    // included, while User presets/Bass/Deep.fxp, one level further down, stays behind with
    // history.csv and notes.txt.
    moveUserContentFiles (oldFolder, newFolder);

    EXPECT_EQ (Talmo::Test::readTree (newFolder), (ContentTree{
                                                      {"bookmarks.csv", "b"},
                                                      {"favorites.csv", "f"},
                                                      {"LIKES.CSV", "l"},
                                                      {"preferences.json", "p"},
                                                      {"user_tags.csv", "t"},
                                                      {"User presets/Mine.fxp", "preset"},
                                                      {"User presets/.hidden.fxp", "hidden preset"},
                                                      {"user samples/Kick.wav", "sample"},
                                                      {"Backup/likes.csv", "old likes"},
                                                  }));
    // The old folder is expected to survive because it still holds the files that did not move.
    EXPECT_EQ (Talmo::Test::readTree (oldFolder), (ContentTree{
                                                      {"history.csv", "h"},
                                                      {"notes.txt", "n"},
                                                      {"User presets/Bass/Deep.fxp", "one level deeper"},
                                                  }));
}

TEST (UserContentMoves, NonEmptyDestinationBlocksEveryTimeAndAnEmptyOneIsReplaced)
{
    Talmo::Test::TestSandbox sandbox;
    auto oldFolder = sandbox.folder ("old");
    auto newFolder = sandbox.folder ("new");
    Talmo::Test::writeTree (oldFolder, {{"likes.csv", "old likes"}, {"favorites.csv", "old favourites"}});
    // The destination's likes.csv holds 5 bytes ("newer") and its favorites.csv holds 0, which
    // sets up the two cases: 5 bytes blocks the move and 0 bytes is replaced.
    Talmo::Test::writeTree (newFolder, {{"likes.csv", "newer"}, {"favorites.csv", ""}});

    // A second call shows that the block is not a one-off. The blocked likes.csv stays in the old
    // folder and is logged again, so the error count equals the call number. The replacement is
    // logged only once, because after the first call favorites.csv is neither empty nor left in
    // the old folder.
    for (int call = 1; call <= 2; ++call)
    {
        moveUserContentFiles (oldFolder, newFolder);
        EXPECT_EQ (Talmo::Test::readTree (newFolder),
                   (ContentTree{{"likes.csv", "newer"}, {"favorites.csv", "old favourites"}}));
        EXPECT_EQ (Talmo::Test::readTree (oldFolder), (ContentTree{{"likes.csv", "old likes"}}));
        EXPECT_EQ (
            Talmo::Test::logLinesContaining ("Destination already exists with size 5 and date ", Logging::error).size(),
            call);
    }
    EXPECT_EQ (
        Talmo::Test::logLinesContaining ("Destination already exists but is 0 bytes, replacing", Logging::info).size(),
        1);
}

TEST (UserContentMoves, MergeCopiesUpOnlyFrom32CharacterFoldersAndOnlyNewerFiles)
{
    Talmo::Test::TestSandbox sandbox;
    auto folder = sandbox.folder ("pellar");
    // The 32-character name is the only subfolder expected to be merged; e.fxp sits under 31
    // characters and f.fxp under 33, and neither is copied.
    const juce::String id32 ("0123456789abcdef0123456789abcdef");
    Talmo::Test::writeTree (folder, {
                                        {(id32 + "/Bass/a.fxp").toStdString(), "newer a"},
                                        {(id32 + "/b.fxp").toStdString(), "same age b"},
                                        {(id32 + "/c.fxp").toStdString(), "older c"},
                                        {(id32 + "/d.fxp").toStdString(), "new d"},
                                        {(id32.dropLastCharacters (1) + "/e.fxp").toStdString(), "31 characters"},
                                        {(id32 + "x/f.fxp").toStdString(), "33 characters"},
                                        {"Bass/a.fxp", "older a"},
                                        {"b.fxp", "b here"},
                                        {"c.fxp", "c here"},
                                    });
    // Months count from zero in juce::Time, so these are 1 January of 2020 and of 2022.
    const juce::Time older (2020, 0, 1, 0, 0), newer (2022, 0, 1, 0, 0);
    // ASSERT_TRUE inside this void lambda returns only from the lambda, so a failed time change is
    // reported but the test goes on.
    auto setTime = [&] (const juce::String& path, juce::Time time)
    { ASSERT_TRUE (folder.getChildFile (path).setLastModificationTime (time)); };
    // The pairs cover each case: a's source is newer and replaces the target, b's is the same age
    // and c's is older so both targets stay, and d has no target so it is copied.
    setTime (id32 + "/Bass/a.fxp", newer);
    setTime ("Bass/a.fxp", older);
    setTime (id32 + "/b.fxp", older);
    setTime ("b.fxp", older);
    setTime (id32 + "/c.fxp", older);
    setTime ("c.fxp", newer);

    mergeSubfolders (folder);
    auto tree = Talmo::Test::readTree (folder);
    EXPECT_EQ (tree["Bass/a.fxp"], "newer a");
    EXPECT_EQ (tree["b.fxp"], "b here");
    EXPECT_EQ (tree["c.fxp"], "c here");
    EXPECT_EQ (tree["d.fxp"], "new d");
    EXPECT_EQ (tree.count ("e.fxp") + tree.count ("f.fxp"), 0u);
    EXPECT_EQ (tree[(id32 + "/Bass/a.fxp").toStdString()], "newer a"); // sources stay
    // The ten files are the six under the three subfolders plus Bass/a.fxp, b.fxp, c.fxp and d.fxp
    // at the top.
    EXPECT_EQ (tree.size(), 10u);

    // Merging again finds every target as new as its source.
    mergeSubfolders (folder);
    // The comparison is of paths and contents only, so it shows that nothing was copied over
    // again.
    EXPECT_EQ (Talmo::Test::readTree (folder), tree);
}
