/*
 * Keeps the register of content families and where each one's library lives. Family names sit in a
 * list sorted without regard to case; each family's folder is stored both in its settings JSON and
 * as a "$family$" path variable, and both maps are guarded by pathVariablesLock, a read/write
 * lock. Paths from outside are resolved only through those variables. setLibraryFolder stores a
 * folder and then verifies the family's products, queues its first-run job and reruns auto
 * downloads. createLibraryFolders makes and probes every folder, asks once for elevated rights
 * where needed, and skips families whose content is moving.
 */
#include "products/CleanupPellarContentJob.h"
#include "products/ControlCharacters.h"
#include "products/FirstRunJob.h"
#include "products/ProductManager.h"
#include "products/UserContentMoves.h"

#include "core/ElevatedFileOperations.h"
#include "core/LibraryDrives.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "core/platform/TextCase.h"
#include "core/platform/Volumes.h"

#include <algorithm>
#include <cstring>

using Talmo::Logging;

namespace
{
bool isPellar (const juce::String& family)
{
    return family.equalsIgnoreCase ("Pellar");
}

// Gives the key used in pathVariables: "Foo Bar" becomes "$foo bar$". getFamilyFolder,
// expandPathVariables and resolveServicePath all look folders up by this key.
juce::String variableOf (const juce::String& family)
{
    return "$" + family.toLowerCase() + "$";
}

// Judging by the texts, bit 1 means list, bit 2 write and bit 4 read. For example, 5 gives "list /
// read (no write access)".
juce::String describeAccess (int rights)
{
    static const char* const texts[] = {"no access at all",
                                        "list only (no read or write access)",
                                        "write only (no list or read)",
                                        "list / write (no read access)",
                                        "read only (no list or write)",
                                        "list / read (no write access)",
                                        "read / write (no list access)",
                                        "normal"};
    // Masking with 7 keeps any value, even a negative one, inside the eight entries.
    return texts[rights & 7];
}
} // namespace

//==============================================================================
juce::File ProductManager::getFamilySettingsFile (const juce::String& family)
{
    return Talmo::oldInstrumentFolder (family).getChildFile ("settings.json");
}

bool ProductManager::isUsableFamilyName (const juce::String& name)
{
    // A name becomes a folder name and part of a "$name$" variable. "." and ".." would name the
    // current or parent folder, slashes would split the path, and a "$" would end the variable
    // early.
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf ("/\\$") &&
           !Talmo::hasControlCharacter (name);
}

void ProductManager::setPathVariable (const juce::String& variable, const juce::String& folder)
{
    // A write lock, because lookups, expansions and family searches read these maps under the
    // shared read lock.
    const juce::ScopedWriteLock sl (pathVariablesLock);
    pathVariables[variable] = folder;
}

juce::String ProductManager::lookUpPathVariable (const juce::String& variable) const
{
    const juce::ScopedReadLock sl (pathVariablesLock);
    const auto found = pathVariables.find (variable);
    return found != pathVariables.end() ? found->second : juce::String();
}

bool ProductManager::isRegisteredFamily (const juce::String& name) const
{
    const juce::ScopedReadLock sl (pathVariablesLock);
    // Compares exactly, letter case included; getRegisteredFamily is the looser search.
    return std::find (families.begin(), families.end(), name) != families.end();
}

//==============================================================================
juce::String ProductManager::getRegisteredFamily (const juce::String& familyText) const
{
    // Order of preference: an exact match returns at once. Failing that, the first family equal
    // after toLowerCase wins, then the first equal by sameTextIgnoringCase. Text matching no
    // family comes back unchanged. For example, "ALPHA" with "Alpha" registered gives "Alpha".
    const auto lower = familyText.toLowerCase();
    const juce::String* sameLowerCase = nullptr;
    const juce::String* sameLetters = nullptr;

    // The pointers point into families. They stay valid because the returned copy is built before
    // this lock is released.
    const juce::ScopedReadLock sl (pathVariablesLock);
    for (const auto& family : families)
    {
        if (family == familyText)
            return family;
        if (sameLowerCase == nullptr && family.toLowerCase() == lower)
            sameLowerCase = &family;
        if (sameLetters == nullptr && Talmo::sameTextIgnoringCase (family.toUTF8(), familyText.toUTF8()))
            sameLetters = &family;
    }
    return sameLowerCase != nullptr ? *sameLowerCase : sameLetters != nullptr ? *sameLetters : familyText;
}

juce::String ProductManager::getRegisteredFamily (const product::Instance& product) const
{
    return getRegisteredFamily (juce::String::fromUTF8 (product.family.c_str()));
}

//==============================================================================
void ProductManager::addFamily (const juce::String& name)
{
    const auto lower = name.toLowerCase();

    {
        const juce::ScopedWriteLock sl (pathVariablesLock);
        // The case-insensitive stable sort keeps the earlier-added spelling ahead of later ones
        // that differ only in case. That order decides which match getRegisteredFamily picks
        // first.
        families.push_back (name);
        std::stable_sort (families.begin(), families.end(),
                          [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
    }

    Talmo::JsonFile familySettings (getFamilySettingsFile (name));

    // Without a base user folder there is nothing to derive from; "/" + name would land at the file-system root.
    if (userFolder.isNotEmpty())
    {
        const auto defaultUserFolder = juce::File (userFolder).getChildFile (lower);
        // A relative or missing stored text becomes an empty File, so it always differs from the
        // default and is rewritten. For example, userFolder "/u" and name "Beta" give "/u/beta".
        const auto storedText = familySettings.get<juce::String> ("/user_folder", {});
        const auto storedUserFolder = juce::File::isAbsolutePath (storedText) ? juce::File (storedText) : juce::File();

        // The file system tells letter case apart: two spellings are two folders.
        if (storedUserFolder != defaultUserFolder)
        {
            defaultUserFolder.createDirectory();
            familySettings.set ("/user_folder", defaultUserFolder.getFullPathName());
            familySettings.save();
        }
    }

    auto storedFolder = familySettings.get<juce::String> ("/library_folder", {});
    // True when the settings hold a library folder; the registry fallback below can also set it.
    bool fromStore = storedFolder.isNotEmpty();

    if (storedFolder.isEmpty() && isPellar (name))
    {
        // Only the family isPellar matches falls back to the registry. A value found there is
        // copied into the settings, so later starts read it from the settings file.
        storedFolder = juce::String::fromUTF8 (Talmo::getRegistryString ("Talmo", "Pellar", "ContentPath", {}).c_str());
        if (storedFolder.isNotEmpty())
        {
            fromStore = true;
            familySettings.set ("/library_folder", storedFolder);
            familySettings.save();
        }
    }

    juce::File folder;
    // A relative stored path leaves folder empty but keeps fromStore set. No default is chosen,
    // and the variable below maps to an empty path, which getFamilyFolder's callers treat as no
    // folder.
    if (fromStore && juce::File::isAbsolutePath (storedFolder))
        folder = juce::File (storedFolder);
    else if (fromStore)
        Logging::logMessage ("Stored library folder of " + name + " is not a full path: " + storedFolder,
                             Logging::error);

    if (!fromStore)
    {
        // With nothing stored, setLibraryFolder saves the default, sets the variable and remembers
        // the drive. That is why the fromStore block below is skipped here.
        folder = getDefaultLibraryFolder (name, true);
        setLibraryFolder (name, folder, false);
    }

    Logging::logMessage ("Family: " + name + " @ \"" + folder.getFullPathName() +
                             "\" : " + describeAccess (Talmo::getAccessRights (folder)),
                         Logging::info);

    if (fromStore)
    {
        setPathVariable (variableOf (name), folder.getFullPathName());
        Talmo::LibraryDrives::remember (folder);

        if (isPellar (name))
            taskPool.addJob (new CleanupPellarContentJob (expandPathVariables ("$pellar$") + "/Presets/"), true);
    }

    // Listeners hear of the family only after its variable is set, on either path.
    callListeners ([&name] (Listener& l) { l.familyAdded (name); });
}

juce::String ProductManager::expandPathVariables (const juce::String& path) const
{
    if (!path.containsChar ('$'))
        return path;

    // A variable matches only as registered: one spelt otherwise keeps its "$", and the path names nothing.
    auto result = path;
    {
        const juce::ScopedReadLock sl (pathVariablesLock);
        // Every registered variable is replaced wherever it appears. For example, "$beta$/x" with
        // "$beta$" set to "/lib/B" gives "/lib/B/x", while "$Beta$/x" keeps its "$" and yields an
        // empty string.
        for (const auto& [variable, folder] : pathVariables)
            result = result.replace (variable, folder);
    }

    return result.containsChar ('$') ? juce::String() : result;
}

// Accepts only "$variable$/relative/path". For example, "$beta$/Presets/a.txt" with "$beta$" set
// to "/lib/B" gives "/lib/B/Presets/a.txt". "$beta$/", "$beta$/a//b" and "$beta$/../x" are
// refused, each with an empty File and a log line.
juce::File ProductManager::resolveServicePath (const juce::String& path, const juce::String& owner) const
{
    auto refuse = [&] (const char* why)
    {
        Logging::logMessage ("Refused path from " + owner + " (" + why + "): " + path.quoted(), Logging::error);
        return juce::File();
    };

    if (Talmo::hasControlCharacter (path))
        return refuse ("control character");
    if (!path.startsWithChar ('$'))
        return refuse ("no path variable");

    // Searches from index 1 for the closing "$"; the variable then includes both signs.
    const auto end = path.indexOfChar (1, '$');
    if (end < 0)
        return refuse ("no path variable");

    const auto variable = path.substring (0, end + 1);
    const auto folderText = lookUpPathVariable (variable);
    if (folderText.isEmpty() || !juce::File::isAbsolutePath (folderText))
        return refuse ("unknown path variable or no folder for it");

    const auto rest = path.substring (end + 1);
    if (!rest.startsWithChar ('/') || rest.length() < 2)
        return refuse ("names the variable's folder itself");
    // A backslash could act as a separator on some platforms and slip past the segment checks
    // below.
    if (rest.containsAnyOf ("$\\"))
        return refuse ("reserved character");

    for (const auto& segment : juce::StringArray::fromTokens (rest.substring (1), "/", {}))
        if (segment.isEmpty() || segment == "." || segment == "..")
            return refuse ("not a plain relative path");

    const juce::File folder (folderText);
    const auto target = folder.getChildFile (rest.substring (1));
    // A final containment test on the built file, on top of the segment rules.
    if (!target.isAChildOf (folder))
        return refuse ("outside its folder");
    return target;
}

juce::String ProductManager::getFamilyFolder (const juce::String& family) const
{
    return lookUpPathVariable (variableOf (family));
}

juce::File ProductManager::readLibraryFolder (const juce::String& family) const
{
    Talmo::JsonFile familySettings (getFamilySettingsFile (family));
    // The library folder text goes through getPlatformPath before the absolute-path test.
    const auto path = Talmo::getPlatformPath (familySettings.get<juce::String> ("/library_folder", {}));
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File ProductManager::readUserFolder (const juce::String& family) const
{
    Talmo::JsonFile familySettings (getFamilySettingsFile (family));
    const auto path = familySettings.get<juce::String> ("/user_folder", {});
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void ProductManager::setLibraryFolder (const juce::String& family, const juce::String& folder, bool create)
{
    // Relative text becomes an empty File, so an empty path is what gets stored.
    setLibraryFolder (family, juce::File::isAbsolutePath (folder) ? juce::File (folder) : juce::File(), create);
}

void ProductManager::setLibraryFolder (const juce::String& family, const juce::File& folder, bool create)
{
    {
        // Scoped so the settings are saved before the variable, verifications and listeners see
        // the new folder.
        Talmo::JsonFile familySettings (getFamilySettingsFile (family));
        familySettings.set ("/library_folder", folder.getFullPathName());
        familySettings.save();
    }

    if (isPellar (family))
        Talmo::setRegistryString ("Talmo", "Pellar", "ContentPath", folder.getFullPathName().toStdString());

    setPathVariable (variableOf (family), folder.getFullPathName());

    // createLibraryFolders remembers the drives of all families itself; otherwise only this
    // folder's drive is remembered.
    if (create)
        createLibraryFolders();
    else
        Talmo::LibraryDrives::remember (folder);

    // Every product the family's page lists has its content here now, however the service spells its family.
    std::vector<int> familyProducts;
    // The match goes through getRegisteredFamily, so products whose family text differs in case
    // still count. The family passed in must therefore be the registered spelling.
    for (const auto& [id, record] : products)
        if (getRegisteredFamily (record) == family)
            familyProducts.push_back (id);
    for (auto id : familyProducts)
        verifyProduct (id, true, true);

    // During a catalogue load the family is only noted, and its first-run job is held back;
    // otherwise the job is queued now.
    if (loadingCatalogue)
        heldBackFirstRuns.addIfNotAlreadyThere (family);
    else
        queueFirstRunJob (family);

    // Loops over a copy, so changes runAutoDownload makes to autoDownloads do not disturb the
    // loop.
    for (const auto& [name, address] : std::vector<std::pair<juce::String, juce::String>> (autoDownloads))
        runAutoDownload (name, address);

    callListeners ([] (Listener& l) { l.foldersChanged(); });
}

void ProductManager::queueFirstRunJob (const juce::String& family)
{
    // The request is counted before the job is queued, so the count already includes it when the
    // job starts.
    ++pendingRequests;
    taskPool.addJob (new FirstRunJob (*this, family), true);
}

juce::File ProductManager::getDefaultLibraryFolder (const juce::String& family, bool besideOtherFamilies)
{
    // Uses the first other family, in sorted order, whose stored folder exists. For example, with
    // "/d/Alpha library" present, "Beta" gets "/d/Beta library". Otherwise the roomiest content
    // drive is used, or an empty File if there is none.
    if (besideOtherFamilies)
    {
        for (const auto& other : families)
        {
            if (other == family)
                continue;
            const auto otherFolder = readLibraryFolder (other);
            if (otherFolder != juce::File() && otherFolder.isDirectory())
                return otherFolder.getParentDirectory().getChildFile (family + " library");
        }
    }

    const auto drives = getContentDrives();
    if (drives.empty())
        return {};
    return juce::File (drives.front().folder).getChildFile (family + " library");
}

std::vector<ProductManager::ContentDrive> ProductManager::getContentDrives()
{
    // Removable media come and go: a library folder there would turn up missing at the next start.
    std::vector<ContentDrive> drives;
    for (const auto& content : Talmo::listContentVolumes())
        if (!content.volume.removable)
            drives.push_back (
                {content.contentLocation.getChildFile ("Talmo").getFullPathName(), content.volume.freeBytes});

    // Most free space first, so front() is the roomiest drive; the stable sort keeps listing order
    // on ties.
    std::stable_sort (drives.begin(), drives.end(),
                      [] (const ContentDrive& a, const ContentDrive& b) { return a.freeBytes > b.freeBytes; });
    return drives;
}

bool ProductManager::isOnAvailableDrive (const juce::File& folder)
{
    return Talmo::LibraryDrives::isOnAvailableDrive (folder);
}

void ProductManager::rememberLibraryDrives()
{
    for (const auto& family : families)
        if (const auto folder = getFamilyFolder (family); juce::File::isAbsolutePath (folder))
            Talmo::LibraryDrives::remember (juce::File (folder));
}

bool ProductManager::createLibraryFolders()
{
    // Two phases: the first makes the folders and collects those needing elevated rights; the
    // second rechecks every folder after elevation.
    bool elevate = false;
    Talmo::ElevatedFileOperations operations;
    juce::File unreachable;

    for (const auto& family : families)
    {
        // A folder that is moving is the move's to create and check: a probe file written into it now could be
        // carried along with the content.
        const auto folderText = getFamilyFolder (family);
        if (folderText.isEmpty() || isContentMoving (family))
            continue;

        const juce::File folder (folderText);
        if (!isOnAvailableDrive (folder))
            continue;

        // A path through a link to nothing, or onto a drive that no longer answers, leads to no folder that rights
        // could make: nothing is made, and nobody is asked.
        if (const auto error = Talmo::createFolder (folder); Talmo::isFolderUnreachable (error))
        {
            Logging::logMessage ("Library folder " + folder.getFullPathName().quoted() + " cannot be made: " +
                                     juce::String (std::strerror (error)),
                                 Logging::error);
            if (unreachable == juce::File())
                unreachable = folder;
            continue;
        }

        // Missing or unwritable folders are queued to be created with elevated rights.
        if (!folder.isDirectory() || !checkFolderAccess (folder))
        {
            Logging::logMessage ("Requesting admin access to create " + folder.getFullPathName(), Logging::warning);
            operations.createDirectory (folder);
            elevate = true;
        }
    }

    // All queued creations run in one elevated call, so the user is asked at most once.
    if (elevate)
        operations.execute (true);
    rememberLibraryDrives();

    if (!elevate)
    {
        // Told once: the automatic updates after a catalogue load find the same folder again.
        if (unreachable != juce::File() && unreachable != unreachableReported)
            sendError ("Library folder not found: \n" + unreachable.getFullPathName());
        unreachableReported = unreachable;
        // Returns true only when no folder was unreachable.
        return unreachable == juce::File();
    }

    callListeners ([] (Listener& l) { l.foldersChanged(); });

    // Copied under the read lock, so the checks, which write probe folders and send errors, run
    // without holding it.
    std::vector<std::pair<juce::String, juce::String>> folders;
    {
        const juce::ScopedReadLock sl (pathVariablesLock);
        folders.assign (pathVariables.begin(), pathVariables.end());
    }

    for (const auto& [variable, folderText] : folders)
    {
        // "$beta$" without its signs is "beta"; isContentMoving folds case, so this matches the
        // family.
        if (isContentMoving (variable.removeCharacters ("$")))
            continue;

        // An empty folder is a family without a usable location: missing, never the working folder.
        const juce::File folder (juce::File::isAbsolutePath (folderText) ? juce::File (folderText) : juce::File());
        if (folder == juce::File() || !folder.isDirectory())
        {
            sendError ("Library folder not found: \n" + folder.getFullPathName());
            return false;
        }
        if (!checkFolderAccess (folder))
        {
            sendError ("No write access to library folder: \n" + folder.getFullPathName());
            return false;
        }
    }
    return true;
}

bool ProductManager::checkFolderAccess (const juce::File& folder)
{
    // The root must be writable, and so must each of the four subfolders. Existing subfolders are
    // tested in place, while missing ones are created, tested and removed.
    if (!Talmo::isFolderWritable (folder))
        return false;

    for (const auto* name : {"NKS", "Presets", "Samples", "Skins"})
    {
        const auto child = folder.getChildFile (name);
        if (child.isDirectory())
        {
            if (!Talmo::isFolderWritable (child))
                return false;
            continue;
        }

        // Anything else of that name (a file, a link to nowhere) is the user's: it makes the folder unusable and
        // stays as it is. Only a folder made here for the test is removed again.
        if (child.exists() || child.isSymbolicLink())
            return false;

        child.createDirectory();
        const bool writable = Talmo::isFolderWritable (child);
        // Only a real directory made for the test is removed; deleteFile removes a directory only
        // when it is empty.
        if (child.isDirectory() && !child.isSymbolicLink())
            child.deleteFile();
        if (!writable)
            return false;
    }
    return true;
}

bool ProductManager::readDeepVerified (const juce::String& family)
{
    Talmo::JsonFile familySettings (getFamilySettingsFile (family));
    // The settings file is read first, then the in-memory map, so a failed save still counts as
    // verified for this run.
    if (familySettings.get<bool> ("/deep_verified", false))
        return true;

    const auto found = deepVerifiedFamilies.find (family);
    return found != deepVerifiedFamilies.end() && found->second;
}

void ProductManager::writeDeepVerified (const juce::String& family)
{
    // Holds the message-thread lock, so this may be called from other threads without racing the
    // message thread on the settings and the map.
    const juce::MessageManagerLock mml;

    Talmo::JsonFile familySettings (getFamilySettingsFile (family));
    familySettings.set ("/deep_verified", true);
    deepVerifiedFamilies[family] = true;

    if (!familySettings.save())
        Logging::logMessage ("Failed to save: " + familySettings.getFile().getFullPathName(), Logging::error);
}

//==============================================================================
FolderCheckResult ProductManager::getRelocatedFamilies()
{
    return {};
}

FolderCheckResult ProductManager::getMissingDriveFamilies()
{
    juce::StringArray missing;
    for (const auto& family : families)
        if (!isOnAvailableDrive (readLibraryFolder (family)))
            missing.add (family);
    // The first field is true when no family's folder is missing.
    return {missing.isEmpty(), missing};
}

bool ProductManager::isLibraryFolderUsable (const juce::String& family)
{
    const auto folderText = getFamilyFolder (family);
    if (folderText.isEmpty() || !juce::File::isAbsolutePath (folderText))
        return false;

    // While the family's content moves, the folder is not probed (see createLibraryFolders).
    const juce::File folder (folderText);
    // While content moves, an existing folder suffices; otherwise the full probe creates and
    // removes test subfolders.
    return folder.isDirectory() && (isContentMoving (family) || checkFolderAccess (folder));
}
