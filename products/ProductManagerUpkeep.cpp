#include "products/ProductManager.h"

#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "products/PellarContentCleanup.h"
#include "products/PellarPresetRenames.h"
#include "products/RenameListFiles.h"
#include "products/UserContentMoves.h"

#include <utility>
#include <vector>

using Talmo::Logging;

// The instrument content upkeep: old layouts of the maker's instruments are brought into the current one. Each
// step acts only for its fixed family and catalogue versions; the steps that run once per family keep a flag in the
// application settings, which the screens and the installer thread share (hence its lock around test and set, and
// around nothing else: the file work may take long, and the screens read the settings meanwhile).

namespace
{
/** The family and catalogue version of a product in the catalogue; false (and nothing logged) otherwise. */
bool findUpkeepProduct (ProductManager& manager, int productId, juce::String& family, std::string& version)
{
    if (!manager.hasProduct (productId))
        return false;

    const auto& record = manager.getProduct (productId);
    family = juce::String::fromUTF8 (record.family.c_str());
    version = record.version;
    return true;
}

/** The catalogue offers at least the version. */
bool isAtLeast (const std::string& version, const char* minimum)
{
    return Talmo::compareVersions (minimum, version) >= 0;
}

/** The product is a Pellar of at least the version in the catalogue. */
bool isPellarAtLeast (ProductManager& manager, int productId, const char* minimum)
{
    juce::String family;
    std::string version;
    return findUpkeepProduct (manager, productId, family, version) && family == "PELLAR" &&
           isAtLeast (version, minimum);
}

/** Runs the work unless the family's flag under the name is set, and keeps the flag set whatever the work's
    outcome. The flag is tested and set in one step under the settings' lock, before the work, so that the installer
    thread and a catalogue load never both do the work; the lock is not held during the work. */
template <typename Work>
void runOncePerFamily (Talmo::JsonFile& settings, const char* flagName, const juce::String& family, Work&& work)
{
    const auto key = "/" + juce::String (flagName) + "/" + family.toLowerCase();
    {
        const juce::ScopedLock sl (settings.getLock());
        if (settings.get<bool> (key, false))
            return;
        Talmo::setValueAtPath (settings.root, key, true);
    }

    work();

    const juce::ScopedLock sl (settings.getLock());
    if (!settings.save())
        Logging::logMessage ("Failed to save: " + settings.getFile().getFullPathName(), Logging::error);
}

/** The folders whose effect presets the renames convert, each with the prefix the instrument's preset names carry
    there: the library's "FX Presets" and the user's "User presets" (which keeps them below "FX Presets/"). A family
    without one of the folders has only the other. */
std::vector<std::pair<juce::File, juce::String>> presetFolders (const juce::File& library, const juce::File& user)
{
    std::vector<std::pair<juce::File, juce::String>> folders;
    if (library != juce::File())
        folders.emplace_back (library.getChildFile ("FX Presets"), juce::String());
    if (user != juce::File())
        folders.emplace_back (user.getChildFile ("User presets"), "FX Presets/");
    return folders;
}
} // namespace

void ProductManager::renamePellarFxPresets (int productId)
{
    if (!isPellarAtLeast (*this, productId, "5.3.0"))
        return;

    const juce::String family ("PELLAR");

    runOncePerFamily (
        settings, "rename", family,
        [&]
        {
            for (const auto& [folder, prefix] : presetFolders (readLibraryFolder (family), readUserFolder (family)))
                Talmo::renameFxPresetsIn (Talmo::pellarFxCodes(), Talmo::pellarFxTypeExtensions(), folder, prefix);
        });
}

void ProductManager::renamePellarTranceGatePresets (int productId)
{
    if (!isPellarAtLeast (*this, productId, "5.3.7"))
        return;

    const juce::String family ("PELLAR");

    runOncePerFamily (settings, "rename_tg", family,
                      [&]
                      {
                          for (const auto& [folder, prefix] :
                               presetFolders (readLibraryFolder (family), readUserFolder (family)))
                              Talmo::renameTranceGatePresetsIn (folder, prefix);
                      });
}

void ProductManager::movePellarUserContent (int productId)
{
    if (!isPellarAtLeast (*this, productId, "4.5.0"))
        return;

    // Without a user folder there is nowhere to move to (the files would land relative to the working folder).
    const auto base = getUserFolder();
    if (!juce::File::isAbsolutePath (base))
        return;

    Logging::logMessage ("Installing Pellar 4.5.0 or later, moving user content to new folder", Logging::info);
    Talmo::moveUserContentFiles (Talmo::oldInstrumentFolder ("pellar"), juce::File (base).getChildFile ("pellar"));
}

void ProductManager::mergePellarFolders (int productId)
{
    juce::String family;
    std::string version;
    if (!findUpkeepProduct (*this, productId, family, version))
        return;

    const bool due =
        (family == "PELLAR" && isAtLeast (version, "4.5.5")) || (family == "STELMOR" && isAtLeast (version, "2.0.5"));
    if (!due)
        return;

    runOncePerFamily (settings, "merge", family,
                      [&]
                      {
                          Talmo::mergeSubfolders (Talmo::oldInstrumentFolder (family));

                          const auto user = readUserFolder (family);
                          if (user != juce::File())
                              Talmo::mergeSubfolders (user);
                      });
}

void ProductManager::applyRename (const juce::String& oldPath, const juce::String& newPath)
{
    // Both paths come from the service: each must name something strictly inside a registered folder, and both
    // the same family's, or the move (and the deletion of a source whose "new copy" exists) could reach anywhere.
    const bool isFolder = oldPath.endsWith ("/");
    const auto source = resolveServicePath (isFolder ? oldPath.dropLastCharacters (1) : oldPath, "rename-list");
    const auto target =
        resolveServicePath (newPath.endsWith ("/") ? newPath.dropLastCharacters (1) : newPath, "rename-list");
    if (source == juce::File() || target == juce::File())
        return;

    const auto family = oldPath.fromFirstOccurrenceOf ("$", false, false).upToFirstOccurrenceOf ("$", false, false);
    const auto targetFamily =
        newPath.fromFirstOccurrenceOf ("$", false, false).upToFirstOccurrenceOf ("$", false, false);
    if (family != targetFamily)
    {
        Logging::logMessage ("Rename refused, \"" + oldPath + "\" and \"" + newPath + "\" lie in different folders",
                             Logging::error);
        return;
    }

    // Moving a folder into its own sub-folder would never end: every catalogue load would nest the content one
    // level deeper (and rewrite the preset lists to match). A link in the library folder can make two different
    // paths one folder, so the places the paths lead to count as well.
    if (target.isAChildOf (source) || Talmo::resolvedPath (target).isAChildOf (Talmo::resolvedPath (source)))
    {
        Logging::logMessage ("Rename refused, \"" + newPath + "\" lies inside \"" + oldPath + "\"", Logging::error);
        return;
    }

    // The lists know a preset by its place in the library's presets folder, however the entry reached it; the moved
    // files are named from there. Named before the move, which takes away an old folder that is itself a link.
    const auto presets = juce::File (lookUpPathVariable ("$" + family + "$")).getChildFile ("Presets");
    const auto listedSource = Talmo::presetListPath (source, presets);
    const auto listedTarget = Talmo::presetListPath (target, presets);

    std::vector<RenamePair> pairs;
    if (isFolder)
    {
        if (source.isDirectory())
            pairs = Talmo::renameFolderContent (source, target);
    }
    else if (source.existsAsFile())
    {
        pairs = Talmo::renameContentFile (source, target);
    }

    if (pairs.empty())
        return;

    for (auto& pair : pairs)
        pair = {listedSource.getChildFile (pair.source.getRelativePathFrom (source)),
                listedTarget.getChildFile (pair.target.getRelativePathFrom (target))};

    // The user folder is the family's own: the variable's name is the family's in lower case.
    const auto owner = getRegisteredFamily (family);
    if (isRegisteredFamily (owner))
    {
        const auto user = readUserFolder (owner);
        if (user != juce::File())
            Talmo::rewritePresetLists (user, pairs);
    }
}

void ProductManager::pellarContentCleanup (const juce::String& presetsFolder)
{
    // The folder text is the library folder's path + "/Presets/": without a library folder it would name a folder
    // at the top of the file system.
    const auto trimmed = presetsFolder.trimCharactersAtEnd ("/");
    if (!juce::File::isAbsolutePath (trimmed) || !trimmed.endsWith ("/Presets") || trimmed == "/Presets")
    {
        Logging::logMessage ("Content clean-up skipped: no presets folder in \"" + presetsFolder + "\"",
                             Logging::error);
        return;
    }

    Talmo::cleanUpPellarContent (juce::File (trimmed), Talmo::pellarCleanupData());
}
