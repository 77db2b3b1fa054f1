/*
 * Checks the migration of Pellar effect presets: the built-in tables of effect codes and type
 * extensions, then renameFxPresetsIn and renameTranceGatePresetsIn run over sandbox folders. The
 * expected trees show which flat preset files move into per-effect folders with the ".plfxp"
 * extension and which stay put.
 */
#include <gtest/gtest.h>

#include "UpkeepFixtures.h"
#include "products/PellarPresetRenames.h"
#include "support/TestSandbox.h"

using namespace Talmo;
using Talmo::Test::ContentTree;

TEST (PellarPresetRenames, TablesHoldEveryCodeAndExtension)
{
    // Code keys carry their trailing blank, as "RM " shows, so a code only matches when a space
    // follows it in a file name.
    EXPECT_EQ (pellarFxCodes().size(), 31u);
    EXPECT_EQ (pellarFxTypeExtensions().size(), 48);
    EXPECT_EQ (pellarFxCodes().at ("RM "), "ringmod");
    EXPECT_EQ (pellarFxCodes().at ("AE2 "), "analog_ensemble_b");
    // The extension table is ordered and indexable, and an entry may contain a blank.
    EXPECT_EQ (pellarFxTypeExtensions().indexOf (".analog_phaser a"), 6);
    EXPECT_EQ (pellarFxTypeExtensions().indexOf (".ring_mod"), 8);
    EXPECT_EQ (pellarFxTypeExtensions()[47], ".shape");
}

TEST (PellarPresetRenames, FlatEffectPresetsMoveIntoEffectFolders)
{
    Talmo::Test::TestSandbox sandbox;
    auto library = sandbox.folder ("library/FX Presets");
    // Codes match case-sensitively, so "ch Warm" stays, as do unknown codes and names without one.
    // The ".plfx" extension matches in any case. Type-extension files go to a folder named by the
    // extension exactly as written, and a name of exactly "Default" becomes "0Default".
    Talmo::Test::writeTree (library, {
                                         {"CH Warm.plfx", "coded"},
                                         {"XX Warm.plfx", "unknown code"},
                                         {"Warm.plfx", "no code"},
                                         {"ch Warm.plfx", "code in other case"},
                                         {"Default.chorus", "default"},
                                         {"default.Chorus", "not exactly Default"},
                                         {"CH Pad 2.5 Soft.plfx", "dotted"},
                                         {"Lead.ring_mod", "by extension"},
                                         {"RM Lead.PLFX", "by code"},
                                         {"ACH Glass.insert", "long code"},
                                         {"Sweep.analog_phaser a", "blank in extension"},
                                         {"Bell.hex_eq", "hex eq"},
                                         {"Keep.plfxp", "already current"},
                                         {"Gate.ptp", "trance gate"},
                                         {"chorus/Old.plfx", "in a sub-folder"},
                                     });

    // An empty prefix puts the effect folders directly in the scanned folder. Files in
    // sub-folders, ".plfxp" files and ".ptp" files are left to other runs.
    renameFxPresetsIn (pellarFxCodes(), pellarFxTypeExtensions(), library, {});

    // The name is cut at its first dot, so "CH Pad 2.5 Soft.plfx" ends as "Pad 2". An effect's
    // folder comes from its code or its extension, so "ring_mod" and "ringmod" are separate
    // folders.
    const ContentTree expected{
        {"chorus/Warm.plfxp", "coded"},
        {"XX Warm.plfx", "unknown code"},
        {"Warm.plfx", "no code"},
        {"ch Warm.plfx", "code in other case"},
        {"chorus/0Default.plfxp", "default"},
        {"Chorus/default.plfxp", "not exactly Default"},
        {"chorus/Pad 2.plfxp", "dotted"},
        {"ring_mod/Lead.plfxp", "by extension"},
        {"ringmod/Lead.plfxp", "by code"},
        {"analog_chorus/Glass.plfxp", "long code"},
        {"analog_phaser a/Sweep.plfxp", "blank in extension"},
        {"hex_eq/Bell.plfxp", "hex eq"},
        {"Keep.plfxp", "already current"},
        {"Gate.ptp", "trance gate"},
        {"chorus/Old.plfx", "in a sub-folder"},
    };
    EXPECT_EQ (Talmo::Test::readTree (library), expected);

    // A second run finds nothing left to do.
    renameFxPresetsIn (pellarFxCodes(), pellarFxTypeExtensions(), library, {});
    // Rerunning must be a no-op, since every moved file now carries the current extension.
    EXPECT_EQ (Talmo::Test::readTree (library), expected);
}

// The "FX Presets/" prefix places each target folder below that sub-folder of the scanned folder.
TEST (PellarPresetRenames, UserPresetsGoBelowFxPresetsAndNothingIsOverwritten)
{
    Talmo::Test::TestSandbox sandbox;
    auto userPresets = sandbox.folder ("user/pellar/User presets");
    // A preset whose target already exists stays where it is, as "CO Soft" does against the
    // earlier saved "Soft".
    Talmo::Test::writeTree (userPresets, {
                                             {"CH Bright.plfx", "old flat preset"},
                                             {"CH Bright.insert", "second with the same new name"},
                                             {"CO Punch.plfx", "free"},
                                             {"FX Presets/compressor/Soft.plfxp", "saved earlier"},
                                             {"CO Soft.plfx", "same name as the saved one"},
                                             {"Default.ptp", "gate default"},
                                             {"Pulse.PTP", "gate"},
                                         });

    renameFxPresetsIn (pellarFxCodes(), pellarFxTypeExtensions(), userPresets, "FX Presets/");
    // Trance gate files with ".ptp" in any case go to "trancegate", with "Default" again becoming
    // "0Default".
    renameTranceGatePresetsIn (userPresets, "FX Presets/");

    auto tree = Talmo::Test::readTree (userPresets);
    // Of two presets that map to one name, one moves and the other stays where it was.
    ASSERT_EQ (tree.count ("FX Presets/chorus/Bright.plfxp"), 1u);
    const auto arrived = tree["FX Presets/chorus/Bright.plfxp"];
    // Which of the two clashing presets wins is not fixed, so the test derives the loser's name
    // from the winner's contents.
    const auto leftName = arrived == "old flat preset" ? "CH Bright.insert" : "CH Bright.plfx";
    EXPECT_EQ (tree.count (leftName), 1u);
    tree.erase ("FX Presets/chorus/Bright.plfxp");
    tree.erase (leftName);

    EXPECT_EQ (tree, (ContentTree{
                         {"FX Presets/compressor/Punch.plfxp", "free"},
                         {"FX Presets/compressor/Soft.plfxp", "saved earlier"},
                         {"CO Soft.plfx", "same name as the saved one"},
                         {"FX Presets/trancegate/0Default.plfxp", "gate default"},
                         {"FX Presets/trancegate/Pulse.plfxp", "gate"},
                     }));
}

TEST (PellarPresetRenames, MissingFolderIsNoFailure)
{
    Talmo::Test::TestSandbox sandbox;
    auto missing = sandbox.getRoot().getChildFile ("nothing/FX Presets");
    // Running either function on a folder that does not exist must neither fail nor create it.
    renameFxPresetsIn (pellarFxCodes(), pellarFxTypeExtensions(), missing, {});
    renameTranceGatePresetsIn (missing, "FX Presets/");
    EXPECT_FALSE (missing.exists());
}
