/*
 * Tests renaming preset content in a library folder and rewriting the user's preset lists (likes,
 * history, bookmarks) whose entries are keyed by preset path. The fixture writes the three lists
 * into a sandbox user folder before each test. Each test renames a file or folder under the
 * library, hands the returned pairs to rewritePresetLists, then compares the library and the lists
 * with expected trees. An empty list of pairs must leave every list byte for byte as written, CRLF
 * line ends included, while a rewritten list comes back with LF line ends.
 */
#include <gtest/gtest.h>

#include "UpkeepFixtures.h"
#include "products/RenameListFiles.h"
#include "support/TestSandbox.h"

using namespace Talmo;
using Talmo::Test::ContentTree;

namespace
{
// Each key ends in a double quote and is followed here by a comma and a number, with CRLF line
// ends. Deep and Deeper share a prefix, so only an exact-key match leaves Deeper alone.
const std::string likes = "Bass/Deep\",1\r\nBass/Deeper\",2\r\nLeads/Saw\",3\r\n";
// Two copies of the same key on one line, separated by ';', so a rename has to replace every
// occurrence on the line, not just the first.
const std::string history = "Bass/Deep\";Bass/Deep\"\n";
// Holds only a Leads key, so a rename under Bass must leave this file as written.
const std::string bookmarks = "Leads/Saw\"\n";

struct RenameFixture : ::testing::Test
{
    Talmo::Test::TestSandbox sandbox;
    juce::File library = sandbox.folder ("library");
    juce::File user = sandbox.folder ("user/pellar");

    void SetUp() override
    {
        // Runs before every test on a fresh fixture, so each test starts from the same three lists
        // whatever an earlier test rewrote.
        Talmo::Test::writeTree (user, {{"likes.csv", likes}, {"history.csv", history}, {"bookmarks.csv", bookmarks}});
    }

    // Reads every file below the user folder, so a list file added or removed by the code under
    // test also shows up in the comparison.
    ContentTree lists() const { return Talmo::Test::readTree (user); }

    // Exactly what SetUp wrote; comparing against it proves no list was rewritten, since a rewrite
    // would turn the CRLF ends of likes.csv into LF.
    static ContentTree unchangedLists()
    {
        return {{"likes.csv", likes}, {"history.csv", history}, {"bookmarks.csv", bookmarks}};
    }
};
} // namespace

// The cases trace the rule: the key is what follows the last Presets folder (matched without
// regard to case), cut at .fxp (also any case, and even when more follows, as in .fxp.bak), plus a
// closing quote. Backslashes are not treated as separators, so a Windows path keeps its full text.
// A .wav path keeps its extension.
TEST (RenameListKeys, KeyIsThePathAfterTheLastPresetsFolderUpToFxp)
{
    struct Case
    {
        const char* path;
        const char* key;
    };
    for (const auto& c : {
             Case{"/lib/Presets/Bass/Deep.fxp", "Bass/Deep\""},
             Case{"/lib/presets/Bass/Deep.FXP", "Bass/Deep\""},
             Case{"/a/Presets/b/Presets/Deep.fxp", "Deep\""},
             Case{"/lib/Presets/Bass/Deep.fxp.bak", "Bass/Deep\""},
             Case{"C:\\lib\\Presets\\Deep.fxp", "C:\\lib\\Presets\\Deep\""},
             Case{"/lib/Presets/Bass/Deep.wav", "Bass/Deep.wav\""},
         })
        EXPECT_EQ (getPresetKey (c.path), c.key) << c.path;
}

// With no source file nothing is moved, no pair is returned, and rewriting with the empty list
// leaves all three lists untouched.
TEST_F (RenameFixture, MissingSourceChangesNothing)
{
    const auto pairs = renameContentFile (library.getChildFile ("Presets/Bass/Gone.fxp"),
                                          library.getChildFile ("Presets/Bass/New.fxp"));
    EXPECT_TRUE (pairs.empty());
    rewritePresetLists (user, pairs);
    EXPECT_EQ (lists(), unchangedLists());
}

// When the target already exists, the source is deleted, the target keeps its own content, and no
// pair is returned, so no list entry moves.
TEST_F (RenameFixture, ExistingTargetOnlyRemovesTheOldCopy)
{
    Talmo::Test::writeTree (library, {{"Presets/Bass/Deep.fxp", "old"}, {"Presets/Bass/Deeper Still.fxp", "new"}});
    const auto pairs = renameContentFile (library.getChildFile ("Presets/Bass/Deep.fxp"),
                                          library.getChildFile ("Presets/Bass/Deeper Still.fxp"));
    EXPECT_TRUE (pairs.empty());
    rewritePresetLists (user, pairs);
    EXPECT_EQ (Talmo::Test::readTree (library), (ContentTree{{"Presets/Bass/Deeper Still.fxp", "new"}}));
    EXPECT_EQ (lists(), unchangedLists());
}

// Moves the preset into a new folder, creating it, and renames it in the same step; the spaces in
// the new name are carried into the new key.
TEST_F (RenameFixture, FileRenameRewritesOnlyTheExactKeyWithNewLineEnds)
{
    Talmo::Test::writeTree (library, {{"Presets/Bass/Deep.fxp", "preset"}});
    const auto pairs = renameContentFile (library.getChildFile ("Presets/Bass/Deep.fxp"),
                                          library.getChildFile ("Presets/Low End/Deep One.fxp"));
    ASSERT_EQ (pairs.size(), 1u);
    rewritePresetLists (user, pairs);

    EXPECT_EQ (Talmo::Test::readTree (library), (ContentTree{{"Presets/Low End/Deep One.fxp", "preset"}}));
    // Both copies on the history line change. Bass/Deeper stays despite its shared prefix, and
    // bookmarks stays byte for byte because it held no matching key.
    EXPECT_EQ (lists(), (ContentTree{
                            {"likes.csv", "Low End/Deep One\",1\nBass/Deeper\",2\nLeads/Saw\",3\n"},
                            {"history.csv", "Low End/Deep One\";Low End/Deep One\"\n"},
                            {"bookmarks.csv", bookmarks},
                        }));
}

// A folder move carries every file, hidden and system files included, but only the .fxp pairs have
// keys found in the lists.
TEST_F (RenameFixture, FolderRenameMovesEverythingAndRewritesListsForPresetsOnly)
{
    Talmo::Test::writeTree (library, {
                                         {"Presets/Leads/Saw.fxp", "saw"},
                                         {"Presets/Leads/Saw.wav", "sample"},
                                         {"Presets/Leads/Sub/Pluck.fxp", "pluck"},
                                         {"Presets/Leads/.DS_Store", ""},
                                         {"Presets/Leads/Thumbs.db", ""},
                                         {"Presets/Leads/thumbs.db", ""},
                                     });
    const auto pairs =
        renameFolderContent (library.getChildFile ("Presets/Leads"), library.getChildFile ("Presets/Lead Synths"));
    // Six pairs, one per moved file, including the two thumbs files that differ only in case.
    EXPECT_EQ (pairs.size(), 6u);
    rewritePresetLists (user, pairs);

    // The sub-folder was emptied but stays, and with it the old folder.
    EXPECT_EQ (Talmo::Test::readTree (library), (ContentTree{
                                                    {"Presets/Lead Synths/Saw.fxp", "saw"},
                                                    {"Presets/Lead Synths/Saw.wav", "sample"},
                                                    {"Presets/Lead Synths/Sub/Pluck.fxp", "pluck"},
                                                    {"Presets/Lead Synths/.DS_Store", ""},
                                                    {"Presets/Lead Synths/Thumbs.db", ""},
                                                    {"Presets/Lead Synths/thumbs.db", ""},
                                                }));
    // readTree lists only files, so the emptied sub-folder's survival has to be checked on its
    // own.
    EXPECT_TRUE (library.getChildFile ("Presets/Leads/Sub").isDirectory());
    EXPECT_EQ (lists(), (ContentTree{
                            {"likes.csv", "Bass/Deep\",1\nBass/Deeper\",2\nLead Synths/Saw\",3\n"},
                            {"history.csv", history},
                            {"bookmarks.csv", "Lead Synths/Saw\"\n"},
                        }));
}

// The first move empties Bass, so Bass is removed. The second move fails because its target's
// parent is a file.
TEST_F (RenameFixture, EmptiedFolderGoesAndAFailedMoveIsNotRecorded)
{
    Talmo::Test::writeTree (library, {
                                         {"Presets/Bass/Deep.fxp", "deep"},
                                         {"Presets/Bass/.DS_Store", ""},
                                         {"Presets/Pads/Warm.fxp", "warm"},
                                         {"Presets/Strings", "a file where the new folder would be"},
                                     });

    // Two pairs: the preset and the .DS_Store beside it.
    EXPECT_EQ (renameFolderContent (library.getChildFile ("Presets/Bass"), library.getChildFile ("Presets/Low")).size(),
               2u);
    EXPECT_FALSE (library.getChildFile ("Presets/Bass").exists());

    const auto pairs =
        renameFolderContent (library.getChildFile ("Presets/Pads"), library.getChildFile ("Presets/Strings/Pads"));
    // The failed move gives no pair, and Pads with its preset stays where it was.
    EXPECT_TRUE (pairs.empty());
    rewritePresetLists (user, pairs);
    EXPECT_EQ (Talmo::Test::readTree (library), (ContentTree{
                                                    {"Presets/Low/Deep.fxp", "deep"},
                                                    {"Presets/Low/.DS_Store", ""},
                                                    {"Presets/Pads/Warm.fxp", "warm"},
                                                    {"Presets/Strings", "a file where the new folder would be"},
                                                }));
    EXPECT_EQ (lists(), unchangedLists());
}

// Alias is a symbolic link to Bass, so each source and target name the same folder or file.
TEST_F (RenameFixture, SameFolderThroughALinkLosesNothing)
{
    Talmo::Test::writeTree (library, {{"Presets/Bass/Deep.fxp", "deep"}});
    ASSERT_TRUE (
        library.getChildFile ("Presets/Bass").createSymbolicLink (library.getChildFile ("Presets/Alias"), true));

    // Moving a folder onto itself through the link returns no pairs.
    EXPECT_TRUE (
        renameFolderContent (library.getChildFile ("Presets/Bass"), library.getChildFile ("Presets/Alias")).empty());
    // The file case must not be handled like an existing target, which would delete the source and
    // with it the only copy.
    EXPECT_TRUE (renameContentFile (library.getChildFile ("Presets/Bass/Deep.fxp"),
                                    library.getChildFile ("Presets/Alias/Deep.fxp"))
                     .empty());
    // The preset is still readable with its content, so neither call deleted it.
    EXPECT_EQ (library.getChildFile ("Presets/Bass/Deep.fxp").loadFileAsString(), "deep");
}
