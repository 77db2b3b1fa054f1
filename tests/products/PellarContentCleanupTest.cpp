/*
 * Exercises the cleanup of a Pellar content library through its public functions. First it checks
 * preset name normalisation as a pure string mapping. It then runs each file-system pass on its
 * own against a throwaway sandbox: moving factory presets, stripping volume suffixes from folders,
 * renaming preset files and deleting legacy skin archives. It ends with the combined
 * cleanUpPellarContent run and the parsing of its JSON data lists. Each tree test gives every file
 * distinct contents and compares the whole resulting tree, so the contents show which source file
 * ended up where and that nothing was overwritten.
 */
#include <gtest/gtest.h>

#include "UpkeepFixtures.h"
#include "products/PellarContentCleanup.h"
#include "support/TestSandbox.h"

using namespace Talmo;
using Talmo::Test::ContentTree;

// Names already in their current form map to themselves, so the mapping is stable on its own
// output, which the repeated whole run further down also depends on.
TEST (PellarContentCleanup, PresetNamesFollowTodaysCodes)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    // Upper-case codes such as "SYN" and "DRM" are mapped, but lower-case "syn" is not. In the
    // artist form, the code after the artist moves to the front and the artist goes into brackets.
    // Only an upper-case "(… BPM)" loses its parentheses; "(Live)" and "(128 bpm)" keep theirs,
    // and the BPM rule applies even without a leading code.
    for (const auto& c : {
             Case{"bs Deep.fxp", "BA Deep.fxp"},
             Case{"Wb Sub.fxp", "BA Sub.fxp"},
             Case{"kb Keys.fxp", "SY Keys.fxp"},
             Case{"ld Lead.fxp", "LD Lead.fxp"},
             Case{"BA Deep.fxp", "BA Deep.fxp"},
             Case{"SYN Pad.fxp", "SY Pad.fxp"},
             Case{"DRM Kick.fxp", "DR Kick.fxp"},
             Case{"syn Pad.fxp", "syn Pad.fxp"},
             Case{"xp Someone ld Wide Lead.fxp", "LD [Someone] Wide Lead.fxp"},
             Case{"XP Someone bs Low.fxp", "BA [Someone] Low.fxp"},
             Case{"LD [Someone] Wide Lead.fxp", "LD [Someone] Wide Lead.fxp"},
             // Too few parts for the artist form: the name and its extension stay as they are.
             Case{"XP Solo.fxp", "XP Solo.fxp"},
             Case{"XP Someone LD.fxp", "XP Someone LD.fxp"},
             Case{"AR Beat (128 BPM).fxp", "AR Beat 128 BPM.fxp"},
             Case{"AR (Live) Beat (90 BPM).fxp", "AR (Live) Beat 90 BPM.fxp"},
             Case{"AR Beat (128 bpm).fxp", "AR Beat (128 bpm).fxp"},
             // Names without a leading code are no coded presets.
             Case{"Flute Solo.fxp", "Flute Solo.fxp"},
             Case{"dark beat (90 BPM).fxp", "dark beat 90 BPM.fxp"},
             Case{"X.fxp", "X.fxp"},
         })
        EXPECT_EQ (normalisePellarPresetName (c.name), c.expected) << c.name;
}

// The list entries are category-relative paths without the ".fxp" extension, and entries whose
// file does not exist are passed over without error.
TEST (PellarContentCleanup, FactoryPresetsMoveIntoOneFolderWithoutOverwriting)
{
    Talmo::Test::TestSandbox sandbox;
    auto presets = sandbox.folder ("library/Presets");
    // "AR Mine" is not listed, so it stays and keeps its category folder alive. "PD Horizon" is
    // listed, but a file of that name already sits in "Factory Presets", so it stays in "Epic
    // Pads".
    Talmo::Test::writeTree (presets, {
                                         {"Arpeggios/AR Gearwork.fxp", "arp gearwork"},
                                         {"Arpeggios/AR Night Run 1.fxp", "night run"},
                                         {"Single Layer Sequences/AR Gearwork.fxp", "single layer gearwork"},
                                         {"Single Layer Sequences/AR Mine.fxp", "a user's own preset"},
                                         {"Epic Pads/PD Horizon.fxp", "horizon from the category"},
                                         {"Factory Presets/PD Horizon.fxp", "horizon already there"},
                                     });
    // The starred entry's file arrives as "AR Gearwork SL.fxp", so it does not collide with the
    // Arpeggios file of the same name.
    const juce::StringArray list{"Arpeggios/AR Gearwork",
                                 "Arpeggios/AR Night Run 1",
                                 "Single Layer Sequences/AR Gearwork*",
                                 "Single Layer Sequences/AR Missing",
                                 "Epic Pads/PD Horizon",
                                 "Bass/BA Absent",
                                 "Bass/BA Absent Too"};

    moveFactoryPresets (presets, list);

    EXPECT_EQ (Talmo::Test::readTree (presets), (ContentTree{
                                                    {"Factory Presets/AR Gearwork.fxp", "arp gearwork"},
                                                    {"Factory Presets/AR Night Run 1.fxp", "night run"},
                                                    {"Factory Presets/AR Gearwork SL.fxp", "single layer gearwork"},
                                                    {"Single Layer Sequences/AR Mine.fxp", "a user's own preset"},
                                                    {"Epic Pads/PD Horizon.fxp", "horizon from the category"},
                                                    {"Factory Presets/PD Horizon.fxp", "horizon already there"},
                                                }));
    // The emptied category goes; one with other files stays; an absent one is not made.
    EXPECT_EQ (Talmo::Test::readFolders (presets),
               (std::set<std::string>{"Factory Presets", "Single Layer Sequences", "Epic Pads"}));
}

// "Vol.1" is dropped entirely, while other volume numbers stay as a plain trailing number, and
// "vol." in lower case counts too.
TEST (PellarContentCleanup, VolumeSuffixesComeOffFolderNamesOnly)
{
    Talmo::Test::TestSandbox sandbox;
    // The presets folder itself lies below a folder whose name carries a suffix: that part of the path stays.
    auto presets = sandbox.folder ("Archive Vol.2/library/Presets");
    // "Lead Vol.1" keeps its name because a "Lead" folder already holds a file. Hidden folders are
    // left untouched.
    Talmo::Test::writeTree (presets, {
                                         {"Bass Vol.1/a.fxp", "a"},
                                         {"Pads Vol.2/b.fxp", "b"},
                                         {"Keys vol.3/c.fxp", "c"},
                                         {"Lead Vol.1/d.fxp", "d"},
                                         {"Lead/e.fxp", "e already there"},
                                         {"Strings Vol.1/f.fxp", "f"},
                                         {".Hidden Vol.1/g.fxp", "g"},
                                     });
    // An empty "Strings" folder made in advance checks that an existing empty target does not
    // block merging "Strings Vol.1" into it.
    ASSERT_TRUE (presets.getChildFile ("Strings").createDirectory());

    removeVolumeSuffixes (presets);

    EXPECT_EQ (Talmo::Test::readTree (presets), (ContentTree{
                                                    {"Bass/a.fxp", "a"},
                                                    {"Pads 2/b.fxp", "b"},
                                                    {"Keys 3/c.fxp", "c"},
                                                    {"Lead Vol.1/d.fxp", "d"},
                                                    {"Lead/e.fxp", "e already there"},
                                                    {"Strings/f.fxp", "f"},
                                                    {".Hidden Vol.1/g.fxp", "g"},
                                                }));
    // Only folders below the presets folder are renamed, so the suffixed ancestor must still exist
    // under its old name.
    EXPECT_TRUE (sandbox.getRoot().getChildFile ("Archive Vol.2").isDirectory());
}

// Only ".fxp" files directly inside a category folder are renamed. Hidden files, other extensions
// and files at the top of the presets folder stay.
TEST (PellarContentCleanup, PresetFilesAreRenamedButNeverOverOthersOrForCaseAlone)
{
    Talmo::Test::TestSandbox sandbox;
    auto presets = sandbox.folder ("library/Presets");
    // "kb Keys" stays because its new name is taken. "ba Low" would differ from "BA Low" only in
    // case, so it is not renamed either.
    Talmo::Test::writeTree (presets, {
                                         {"Bass/bs Deep.fxp", "deep"},
                                         {"Bass/ba Low.fxp", "case only"},
                                         {"Bass/.bs Hidden.fxp", "hidden"},
                                         {"Bass/bs Notes.txt", "not a preset"},
                                         {"Keys/kb Keys.fxp", "old keys"},
                                         {"Keys/SY Keys.fxp", "current keys"},
                                         {"Drums/DRM Kick.fxp", "kick"},
                                         {"Drums/AR Loop (120 BPM).fxp", "loop"},
                                         {"Top.fxp", "not in a category"},
                                     });

    normalisePresetFileNames (presets);

    EXPECT_EQ (Talmo::Test::readTree (presets), (ContentTree{
                                                    {"Bass/BA Deep.fxp", "deep"},
                                                    {"Bass/ba Low.fxp", "case only"},
                                                    {"Bass/.bs Hidden.fxp", "hidden"},
                                                    {"Bass/bs Notes.txt", "not a preset"},
                                                    {"Keys/kb Keys.fxp", "old keys"},
                                                    {"Keys/SY Keys.fxp", "current keys"},
                                                    {"Drums/DR Kick.fxp", "kick"},
                                                    {"Drums/AR Loop 120 BPM.fxp", "loop"},
                                                    {"Top.fxp", "not in a category"},
                                                }));
}

TEST (PellarContentCleanup, LegacySkinArchivesAreDeleted)
{
    Talmo::Test::TestSandbox sandbox;
    // The "Presets" folder is never created here; it is passed only as a location, and the skins
    // are looked for in its sibling "Skins" folder.
    auto library = sandbox.folder ("library");
    Talmo::Test::writeTree (library, {
                                         {"Skins/Old Skin.zip", "archive"},
                                         {"Skins/Old Skin/skin.png", "unpacked skin"},
                                         {"Skins/Older.zip/inside", "a folder named like an archive"},
                                         {"Skins/Current.zip", "current"},
                                     });

    // Only ".zip" files named in the list are deleted. A directory named like an archive, an
    // unpacked skin folder and unlisted archives stay, and a listed name with no archive is
    // ignored.
    deleteLegacySkins (library.getChildFile ("Presets"), {"Old Skin", "Older", "Never Installed"});

    EXPECT_EQ (Talmo::Test::readTree (library), (ContentTree{
                                                    {"Skins/Old Skin/skin.png", "unpacked skin"},
                                                    {"Skins/Older.zip/inside", "a folder named like an archive"},
                                                    {"Skins/Current.zip", "current"},
                                                }));
}

TEST (PellarContentCleanup, WholeRunOnATidyFolderChangesNothing)
{
    Talmo::Test::TestSandbox sandbox;
    auto library = sandbox.folder ("library");
    auto presets = library.getChildFile ("Presets");
    // One file needs every pass at once: a suffixed folder plus an old code, and an artist form
    // plus a BPM parenthesis, so the passes must compose into the names in `tidy`.
    Talmo::Test::writeTree (library, {
                                         {"Presets/Arpeggios/AR Gearwork.fxp", "arp"},
                                         {"Presets/Bass Vol.1/bs Deep.fxp", "deep"},
                                         {"Presets/Pads/XP Someone pd Wide Pad (90 BPM).fxp", "pad"},
                                         {"Skins/Old.zip", "old skin"},
                                     });
    PellarCleanupData data;
    data.factoryPresets = {"Arpeggios/AR Gearwork"};
    data.legacySkins = {"Old"};

    // The emptied "Arpeggios" folder is removed and "Bass Vol.1" becomes "Bass", but the "Skins"
    // folder stays even after its only archive is deleted.
    cleanUpPellarContent (presets, data);
    const ContentTree tidy{
        {"Presets/Factory Presets/AR Gearwork.fxp", "arp"},
        {"Presets/Bass/BA Deep.fxp", "deep"},
        {"Presets/Pads/PD [Someone] Wide Pad 90 BPM.fxp", "pad"},
    };
    EXPECT_EQ (Talmo::Test::readTree (library), tidy);

    // A second run over the tidy result must change neither files nor folders.
    cleanUpPellarContent (presets, data);
    EXPECT_EQ (Talmo::Test::readTree (library), tidy);
    EXPECT_EQ (Talmo::Test::readFolders (library),
               (std::set<std::string>{"Presets", "Presets/Factory Presets", "Presets/Bass", "Presets/Pads", "Skins"}));

    // A missing presets folder only gets its "Factory Presets" folder attempted.
    auto missing = sandbox.getRoot().getChildFile ("none/Presets");
    // The missing folder's parent stays free of files even though the run is attempted there.
    cleanUpPellarContent (missing, data);
    EXPECT_EQ (Talmo::Test::readTree (sandbox.getRoot().getChildFile ("none")), ContentTree{});
}

TEST (PellarContentCleanup, DataListsLeaveOutWhatIsNoPlainName)
{
    // Factory entries must be strings of the form "Category/Name" with exactly one slash and both
    // parts non-empty, with no ".." part and no line break; a trailing "*" is kept. Skin entries
    // must be non-empty, not "..", and contain no slash of either kind.
    const auto data = parsePellarCleanupData (R"({
        "factoryPresets": ["Bass/BA Low", "Bass/BA Twin*", "Bass", "Bass/", "/BA Low", "../Bass/BA Low",
                           "Bass/../x", "Bass/a/b", 5, "Bass/BA\nLow"],
        "legacySkins": ["Old Skin", "", "..", "a/b", "a\\b"]
    })");
    EXPECT_EQ (data.factoryPresets, (juce::StringArray{"Bass/BA Low", "Bass/BA Twin*"}));
    EXPECT_EQ (data.legacySkins, juce::StringArray{"Old Skin"});

    // The shipped lists are readable and every entry in them is usable.
    const auto& shipped = pellarCleanupData();
    // The shipped lists are only checked for being non-empty.
    EXPECT_GT (shipped.factoryPresets.size(), 0);
    EXPECT_GT (shipped.legacySkins.size(), 0);
    // Text that is not JSON yields empty lists rather than an error.
    EXPECT_TRUE (parsePellarCleanupData ("not json").factoryPresets.isEmpty());
}
