/*
 * Moves effect presets lying directly in a folder into sub-folders named after their effect type,
 * renaming each to ".plfxp". ".plfx" and ".insert" files are sorted by the code that starts their
 * name, looked up in the given code map. Other files are sorted by a name ending from the given
 * extension list, tested in list order, and ".ptp" files have their own pass. Each move is logged,
 * creates its target folder first and goes through moveFileKeepingTarget. Only one folder level is
 * read, so files already sorted into sub-folders are not visited again.
 */
#include "products/PellarPresetRenames.h"

#include "core/Logging.h"
#include "products/ContentFileMoves.h"

namespace Talmo
{

namespace
{
juce::Array<juce::File> filesDirectlyIn (const juce::File& folder)
{
    // Only files directly in the folder; links are followed, so a linked file counts as a file
    // there.
    return folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
}

/** The name a preset takes in the current layout: "Default" is numbered so that it sorts first there. */
juce::String newPresetName (const juce::String& nameWithoutExtension)
{
    // Only the exact, case-sensitive name "Default" becomes "0Default.plfxp"; "Pad" becomes
    // "Pad.plfxp".
    return (nameWithoutExtension == "Default" ? juce::String ("0Default") : nameWithoutExtension) + ".plfxp";
}

void movePreset (const juce::File& file, const juce::File& targetFolder, const juce::String& newName)
{
    const auto target = targetFolder.getChildFile (newName);
    Logging::logMessage (file.getFullPathName() + " >> " + target.getFullPathName(), Logging::info);
    // Created before the move so that the target's parent exists; nothing here removes the folder
    // again if the move does not happen.
    targetFolder.createDirectory();
    moveFileKeepingTarget (file, target);
}

juce::File subFolder (const juce::File& folder, const juce::String& prefix, const juce::String& name)
{
    // The prefix is joined to the type name with no separator added: prefix "fx_" and "chorus"
    // give "fx_chorus".
    return folder.getChildFile (prefix + name);
}
} // namespace

const std::map<juce::String, juce::String>& pellarFxCodes()
{
    static const std::map<juce::String, juce::String> codes{
        {"CH ", "chorus"},
        {"FL ", "flanger"},
        {"PH ", "phaser"},
        {"EN ", "ensemble"},
        {"DG ", "degrader"},
        {"DS ", "distortion"},
        {"AP ", "analog_phaser_a"},
        {"ST ", "stereo_widener"},
        {"RM ", "ringmod"},
        {"GA ", "gate"},
        {"CO ", "compressor"},
        {"TB ", "talkbox"},
        {"LM ", "limiter"},
        {"OD ", "overdrive"},
        {"NS ", "noise"},
        {"RZ ", "razor"},
        {"MA ", "magnetic"},
        {"WM ", "wide_mono"},
        {"FZ ", "fuzzer"},
        {"TU ", "tube"},
        {"WW ", "wah_wah"},
        {"RT ", "rotary"},
        {"ACH ", "analog_chorus"},
        {"AE1 ", "analog_ensemble_a"},
        {"AE2 ", "analog_ensemble_b"},
        {"AFL ", "analog_flanger"},
        {"AP2 ", "analog_phaser_b"},
        {"ACO ", "analog_compressor"},
        {"TOL ", "gain"},
        {"PUN ", "puncher"},
        {"ANA ", "analyzer"},
    };
    return codes;
}

const juce::StringArray& pellarFxTypeExtensions()
{
    // ".analog_phaser a" (with a blank) and ".ring_mod" are spelled as the older presets carry them, unlike the
    // code table's "analog_phaser_a" and "ringmod".
    static const juce::StringArray extensions{
        ".chorus",
        ".flanger",
        ".phaser",
        ".ensemble",
        ".degrader",
        ".distortion",
        ".analog_phaser a",
        ".stereo_widener",
        ".ring_mod",
        ".gate",
        ".compressor",
        ".talkbox",
        ".limiter",
        ".overdrive",
        ".noise",
        ".razor",
        ".magnetic",
        ".wide_mono",
        ".fuzzer",
        ".tube",
        ".wah_wah",
        ".rotary",
        ".analog_chorus",
        ".analog_ensemble_a",
        ".analog_ensemble_b",
        ".analog_flanger",
        ".analog_phaser_b",
        ".analog_compressor",
        ".gain",
        ".puncher",
        ".analyzer",
        ".eq",
        ".trancegate",
        ".filter",
        ".delay",
        ".reverb",
        ".impulse",
        ".glitch",
        ".otter",
        ".boost",
        ".follower",
        ".ducker",
        ".vinylizer",
        ".bucket_delay",
        ".vowel_filter",
        ".particle",
        ".hex_eq",
        ".shape",
    };
    return extensions;
}

void renameFxPresetsIn (const std::map<juce::String, juce::String>& codeMap, const juce::StringArray& extensions,
                        const juce::File& folder, const juce::String& prefix)
{
    for (const auto& file : filesDirectlyIn (folder))
    {
        const auto name = file.getFileName();

        // Coded files: the text up to and including the first blank is the code, so "CH Warm.plfx"
        // has code "CH ". Names without a blank, and names whose code is not in the map, stay
        // where they are.
        if (file.hasFileExtension (".plfx") || file.hasFileExtension (".insert"))
        {
            const auto blank = name.indexOfChar (' ');
            if (blank < 0)
                continue;

            const auto code = name.substring (0, blank + 1);
            const auto effect = codeMap.find (code);
            if (effect == codeMap.end())
                continue;

            // The code is cut from the name without extension, and everything from its first dot
            // on goes too: "CH Warm.v2.plfx" gives "Warm".
            auto presetName = file.getFileNameWithoutExtension().substring (code.length());
            if (const auto dot = presetName.indexOfChar ('.'); dot >= 0)
                presetName = presetName.substring (0, dot);

            // This name skips newPresetName, so "CH Default.plfx" becomes "Default.plfxp" without
            // the "0".
            movePreset (file, subFolder (folder, prefix, effect->second), presetName + ".plfxp");
            continue;
        }

        // Every other file is tested against the endings in list order, and the loop stops at the
        // first match; a file matching none stays. Matching ignores case, and ".analog_phaser a"
        // holds a blank, so these are name endings rather than file extensions.
        for (const auto& extension : extensions)
        {
            if (name.endsWithIgnoreCase (extension))
            {
                // The sub-folder is named after the extension as this file spells it.
                const auto ownExtension = name.getLastCharacters (extension.length());
                // The matched ending, without its dot, names the folder, and the name before it
                // becomes the preset name. "Warm.Chorus" goes to prefix + "Chorus" as
                // "Warm.plfxp".
                movePreset (file, subFolder (folder, prefix, ownExtension.substring (1)),
                            newPresetName (name.dropLastCharacters (extension.length())));
                break;
            }
        }
    }
}

void renameTranceGatePresetsIn (const juce::File& folder, const juce::String& prefix)
{
    // The ".ptp" test ignores case, and its four characters are dropped: "Gate.PTP" becomes
    // "Gate.plfxp" in prefix + "trancegate", and "Default.ptp" becomes "0Default.plfxp".
    for (const auto& file : filesDirectlyIn (folder))
        if (file.getFileName().endsWithIgnoreCase (".ptp"))
            movePreset (file, subFolder (folder, prefix, "trancegate"),
                        newPresetName (file.getFileName().dropLastCharacters (4)));
}

} // namespace Talmo
