/*
 * Rewrites an out-of-date presets folder in place, working from two name lists parsed once from
 * JSON built into the program. cleanUpPellarContent runs four passes in a fixed order. First,
 * listed factory presets leave their category folders for one flat "Factory Presets" folder. Next,
 * category folders lose their volume suffixes, and then preset file names are brought to the
 * current code convention. Last, listed skin archives are deleted. Moves go through
 * moveFileKeepingTarget and renameWithoutReplacing, and each pass finds nothing to change once the
 * folder is current, so the sequence can run again on the same folder.
 */
#include "products/PellarContentCleanup.h"

#include "core/Logging.h"
#include "core/VarIterator.h"
#include "core/platform/RenameWithoutReplacing.h"
#include "products/ContentFileMoves.h"

// The data file compiled into the program by products/CMakeLists.txt (a zero follows its bytes).
namespace EmbeddedResources
{
// Read by pellarCleanupData as UTF-8 text up to its terminating zero.
extern const char* pellar_cleanup_json;
}

namespace Talmo
{

namespace
{
// A name usable as one path component: not blank after trimming, not "." or "..", and free of both
// separators and of carriage return, line feed and tab. Only the blank test trims, so surrounding
// spaces are allowed and the name is kept as given.
bool isPlainName (const juce::String& name)
{
    return name.trim().isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf ("/\\") &&
           !name.containsAnyOf ("\r\n\t");
}

bool isFactoryPresetEntry (const juce::String& entry)
{
    const auto slash = entry.indexOfChar ('/');
    return slash > 0 && isPlainName (entry.substring (0, slash)) &&
           isPlainName (entry.substring (slash + 1).trimCharactersAtEnd ("*"));
}

// Keeps each string item that passes isValid, in order and with duplicates. Any other item,
// numbers included, is logged as an error in its JSON form and skipped. When the value is not an
// array, because the key is missing or the JSON did not parse, the result is empty and nothing is
// logged.
juce::StringArray readNames (const juce::var& list, bool (*isValid) (const juce::String&), const char* what)
{
    juce::StringArray names;
    if (auto* array = list.getArray())
    {
        for (const auto& item : *array)
        {
            if (item.isString() && isValid (item.toString()))
                names.add (item.toString());
            else
                Logging::logMessage (juce::String ("Ignoring ") + what + " entry " + juce::JSON::toString (item, true),
                                     Logging::error);
        }
    }
    return names;
}

// Only direct sub-folders, hidden ones skipped, so both renaming passes reach one level below the
// presets folder.
juce::Array<juce::File> visibleSubfolders (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false);
}

// True for two characters followed by a blank, as in "BS Deep"; "BSDeep" and "B Deep" fail.
// Whether those two characters are letters is not checked.
bool startsWithCode (const juce::String& name)
{
    return name.length() > 2 && name[2] == ' ';
}

// Removes only the last occurrence and returns the text unchanged when the character is absent:
// removeLast ("a(b)(c)", '(') gives "a(b)c)".
juce::String removeLast (const juce::String& text, juce::juce_wchar character)
{
    const auto index = text.lastIndexOfChar (character);
    return index < 0 ? text : text.substring (0, index) + text.substring (index + 1);
}
} // namespace

// Unparsable text gives a void root, so both lists come out empty instead of failing.
PellarCleanupData parsePellarCleanupData (const juce::String& json)
{
    const auto root = juce::JSON::parse (json);
    PellarCleanupData data;
    data.factoryPresets = readNames (root["factoryPresets"], isFactoryPresetEntry, "factory preset");
    data.legacySkins = readNames (root["legacySkins"], isPlainName, "legacy skin");
    return data;
}

const PellarCleanupData& pellarCleanupData()
{
    // A function-local static: the embedded text is parsed on the first call, later calls reuse
    // the result, and C++ makes that first initialisation thread-safe.
    static const PellarCleanupData data =
        parsePellarCleanupData (juce::String::fromUTF8 (EmbeddedResources::pellar_cleanup_json));
    return data;
}

const std::vector<std::pair<juce::String, juce::String>>& pellarVolumeRenames()
{
    // removeVolumeSuffixes applies these in order with replace, which changes every occurrence.
    // The first pair also drops the blank, so "Pads Vol.1" becomes "Pads", while "Pads Vol.2"
    // becomes "Pads 2".
    static const std::vector<std::pair<juce::String, juce::String>> renames{
        {" Vol.1", ""},
        {"Vol.2", "2"},
        {"Vol.3", "3"},
    };
    return renames;
}

const std::map<juce::String, juce::String>& pellarCategoryCodeRenames()
{
    // Keys are upper case because the lookup upper-cases the code. "BS" and "WB" both map to "BA",
    // so two files in one folder can end up wanting the same new name.
    static const std::map<juce::String, juce::String> renames{
        {"FL", "WW"}, {"DS", "DL"}, {"BS", "BA"}, {"BT", "AR"}, {"CB", "BL"},
        {"DK", "DR"}, {"KB", "SY"}, {"VC", "VO"}, {"WB", "BA"},
    };
    return renames;
}

juce::String normalisePellarPresetName (const juce::String& fileName)
{
    // Traced for "xp Joe bt Groove (120 BPM).fxp". The code is upper-cased to "XP", and the XP
    // form gives "BT [Joe] Groove (120 BPM).fxp". The code "BT" is then renamed to "AR", and the
    // tempo loses its brackets, giving "AR [Joe] Groove 120 BPM.fxp".
    auto name = fileName;

    // The code conventions only concern names that start with a code ("BS Deep"): "Flute Solo" is no "FL" preset.
    if (startsWithCode (name))
    {
        name = name.substring (0, 2).toUpperCase() + name.substring (2);

        if (name.startsWith ("XP"))
        {
            // "XP <artist> <code> <name...>" becomes "<CODE> [<artist>] <name...>". Fewer parts than that would
            // lose the name or its extension, so such a name keeps its form.
            auto tokens = juce::StringArray::fromTokens (name.substring (3), " ", "");
            if (tokens.size() >= 3)
            {
                const auto artist = tokens[0];
                const auto code = tokens[1].toUpperCase();
                tokens.removeRange (0, 2);
                name = code + " [" + artist + "] " + tokens.joinIntoString (" ");
            }
        }
    }

    // Dropping the third letter turns "SYN Lead" into "SY Lead" and "DRM Kit" into "DR Kit", so
    // the code check below sees a two-letter code. This test is case-sensitive, because the
    // upper-casing above only runs for names whose third character is a blank.
    if (name.startsWith ("SYN ") || name.startsWith ("DRM "))
        name = name.substring (0, 2) + name.substring (3);

    // Runs after the XP and three-letter steps so that codes they produce are renamed too. The
    // code is matched in upper case, and the rest of the name is kept as it is.
    if (startsWithCode (name))
    {
        const auto& renames = pellarCategoryCodeRenames();
        if (const auto renamed = renames.find (name.substring (0, 2).toUpperCase()); renamed != renames.end())
            name = renamed->second + name.substring (2);
    }

    // The test is case-sensitive, and it is the last "(" and the last ")" that go. In "A (x) (90
    // BPM)" the tempo's brackets are removed and "(x)" stays.
    if (name.matchesWildcard ("*(*BPM)*", false))
        name = removeLast (removeLast (name, '('), ')');

    return name;
}

void moveFactoryPresets (const juce::File& presetsFolder, const juce::StringArray& factoryPresets)
{
    // Created even when no listed preset is present; createDirectory does nothing when the folder
    // exists.
    presetsFolder.getChildFile ("Factory Presets").createDirectory();

    juce::StringArray present, missing;
    for (const auto& entry : factoryPresets)
    {
        const auto category = entry.upToFirstOccurrenceOf ("/", false, false);
        // Each category is checked on disk once: after the first miss, its other entries are
        // skipped without touching the disk.
        if (missing.contains (category))
            continue;

        if (!presetsFolder.getChildFile (category).isDirectory())
        {
            missing.add (category);
            continue;
        }
        // Recorded before its file is looked at, so an existing category folder is tried for
        // removal at the end even when none of its listed presets is there.
        present.addIfNotAlreadyThere (category);

        auto source = entry;
        auto newName = entry;
        // A trailing star means the file is "<category>/<name>.fxp" and only its new name gets "
        // SL". "Bass/Deep*" moves Bass/Deep.fxp to Factory Presets/Deep SL.fxp.
        if (entry.endsWithChar ('*'))
        {
            source = entry.dropLastCharacters (1);
            newName = source + " SL";
        }
        // The category part is swapped for the flat folder, so "Bass/Deep" goes to "Factory
        // Presets/Deep".
        newName = "Factory Presets/" + newName.fromFirstOccurrenceOf ("/", false, false);

        const auto file = presetsFolder.getChildFile (source + ".fxp");
        // Absent files are skipped, which is why a second run over a cleaned folder finds nothing
        // to move.
        if (file.existsAsFile())
            moveFileKeepingTarget (file, presetsFolder.getChildFile (newName + ".fxp"));
    }

    for (const auto& category : present)
        presetsFolder.getChildFile (category).deleteFile(); // goes only when nothing else is left in it
}

void removeVolumeSuffixes (const juce::File& presetsFolder)
{
    // Every visible sub-folder, "Factory Presets" included, has the suffix pairs applied to its
    // own name.
    for (const auto& folder : visibleSubfolders (presetsFolder))
    {
        // Only the folder's own name changes: the same text higher up in the path is not the folder's suffix.
        auto newName = folder.getFileName();
        for (const auto& [suffix, replacement] : pellarVolumeRenames())
            newName = newName.replace (suffix, replacement, true);

        // A result that differs only in letter case is left alone. So is a name the replacements
        // left unusable, such as a blank one.
        if (newName.equalsIgnoreCase (folder.getFileName()) || !isPlainName (newName))
            continue;

        const auto target = presetsFolder.getChildFile (newName);
        // Only a real, empty folder at the new name is removed so that the rename can go ahead; a
        // link or a folder with contents stays in the way.
        if (target.isDirectory() && !target.isSymbolicLink() &&
            target.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            target.deleteFile(); // an empty folder of the new name holds nothing to keep

        // Only a taken target is logged; the old folder then keeps its name and is tried again on
        // the next run.
        if (renameWithoutReplacing (folder, target) == RenameResult::targetExists)
            Logging::logMessage ("Kept existing " + target.getFullPathName() +
                                     ", not renamed to it: " + folder.getFullPathName(),
                                 Logging::warning);
    }
}

void normalisePresetFileNames (const juce::File& presetsFolder)
{
    // Looks one level below the presets folder, so files lying in the presets folder itself are
    // not renamed, while those in "Factory Presets" and the category folders are.
    for (const auto& folder : visibleSubfolders (presetsFolder))
    {
        for (const auto& file :
             folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.fxp"))
        {
            const auto target = folder.getChildFile (normalisePellarPresetName (file.getFileName()));
            // A change of letter case alone is left: on other systems it is no rename at all.
            if (!target.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
                moveFileKeepingTarget (file, target);
        }
    }
}

// The skins folder is the sibling "Skins" of the presets folder, inside the same library folder.
void deleteLegacySkins (const juce::File& presetsFolder, const juce::StringArray& legacySkins)
{
    const auto skinsFolder = presetsFolder.getParentDirectory().getChildFile ("Skins");
    for (const auto& name : legacySkins)
        deleteSkinArchive (skinsFolder, name);
}

void deleteSkinArchive (const juce::File& skinsFolder, const juce::String& name)
{
    const auto archive = skinsFolder.getChildFile (name + ".zip");
    // existsAsFile keeps a folder that happens to be named "<name>.zip" from being deleted.
    if (archive.existsAsFile())
        archive.deleteFile();
}

// Step three renames files in every visible sub-folder. By then that includes "Factory Presets"
// with the presets step one moved there, and the category folders under their suffix-free names.
void cleanUpPellarContent (const juce::File& presetsFolder, const PellarCleanupData& data)
{
    moveFactoryPresets (presetsFolder, data.factoryPresets);
    removeVolumeSuffixes (presetsFolder);
    normalisePresetFileNames (presetsFolder);
    deleteLegacySkins (presetsFolder, data.legacySkins);
}

} // namespace Talmo
