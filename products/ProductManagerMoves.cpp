/*
 * Validates and starts a move of a family's content folder, lists and re-creates the registered
 * content folders, totals folder contents, and relocates VST2 plug-ins and per-family user
 * folders. moveContentFolder refuses risky pairs, gets admin rights for the new folder if needed,
 * then hands the copy to a MoveContentFolderJob on taskPool. verifyContentFolders gathers elevated
 * directory creations into one operations object and passes it to a VerifyContentFolderJob.
 * pathVariables is read under pathVariablesLock, while vst2Folder and userFolder are written under
 * foldersLock, and listeners hear foldersChanged after each folder change.
 */
#include "products/MoveContentFolderJob.h"
#include "products/ProductManager.h"
#include "products/ContentFileMoves.h"
#include "products/PluginInfo.h"
#include "products/UserFolderMoves.h"
#include "products/VerifyContentFolderJob.h"

#include "core/ElevatedFileOperations.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "core/platform/Volumes.h"

#include <algorithm>
#include <filesystem>
#include <map>

using Talmo::Logging;

namespace
{
/** The same folder or one inside the other, also when links or mounts name them differently. */
bool foldersOverlap (const juce::File& a, const juce::File& b)
{
    // Plain path checks come first; the canonical comparison below is only reached when they find
    // no overlap.
    if (a == b || a.isAChildOf (b) || b.isAChildOf (a))
        return true;

    // weakly_canonical resolves links through the part of the path that exists and keeps the rest
    // as written, so a new folder not yet created can still be compared; any error counts as no
    // overlap.
    std::error_code error;
    const auto realA = std::filesystem::weakly_canonical (a.getFullPathName().toStdString(), error);
    if (error)
        return false;
    const auto realB = std::filesystem::weakly_canonical (b.getFullPathName().toStdString(), error);
    if (error)
        return false;

    const juce::File canonicalA (juce::String (realA.string())), canonicalB (juce::String (realB.string()));
    return canonicalA == canonicalB || canonicalA.isAChildOf (canonicalB) || canonicalB.isAChildOf (canonicalA);
}

/** Why the old folder may not be deleted after a move, or the empty text when it may. */
juce::String whyOldFolderMustStay (const juce::File& oldFolder)
{
    // An empty File or a relative path means the family's library folder was never set, and
    // deleting from it must not be tried.
    if (oldFolder == juce::File() || !juce::File::isAbsolutePath (oldFolder.getFullPathName()))
        return "the family has no library folder";
    if (oldFolder.isRoot())
        return "the library folder is a file-system root";

    // Only an absolute HOME is checked; for example, an old folder "/Users" with HOME "/Users/me"
    // is refused because the home folder lies inside it.
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    if (juce::File::isAbsolutePath (home))
    {
        const juce::File homeFolder (home);
        if (oldFolder == homeFolder || homeFolder.isAChildOf (oldFolder))
            return "the library folder holds the home folder";
    }
    return {};
}
} // namespace

//==============================================================================
void ProductManager::moveContentFolder (const juce::String& family, const juce::File& newFolder)
{
    // The old folder is deleted after the copy: any overlap with the new one, or an old folder that is more than
    // the family's content, would lose the user's files.
    const auto oldFolder = readLibraryFolder (family);
    auto refusal = whyOldFolderMustStay (oldFolder);
    // The overlap test runs only when the old folder itself passed, so the first refusal found is
    // the one logged.
    if (refusal.isEmpty() && (newFolder == juce::File() || foldersOverlap (oldFolder, newFolder)))
        refusal = "the new folder is, holds or lies inside the old one";

    if (refusal.isNotEmpty())
    {
        Logging::logMessage ("Content of " + family + " not moved from \"" + oldFolder.getFullPathName() + "\" to \"" +
                                 newFolder.getFullPathName() + "\": " + refusal,
                             Logging::error);
        sendError ("Failed to move content folder");
        return;
    }

    // Without write access the folder is created with elevated rights, and existence and access
    // are both checked again, because the user may decline the request.
    if (!checkFolderAccess (newFolder))
    {
        Logging::logMessage ("Requesting admin access to move content", Logging::warning);
        {
            Talmo::ElevatedFileOperations operations;
            operations.createDirectory (newFolder);
            operations.execute (true);
        }
        callListeners ([] (Listener& l) { l.foldersChanged(); });

        if (!newFolder.isDirectory())
        {
            sendError ("Library folder not found: \n" + newFolder.getFullPathName());
            return;
        }
        if (!checkFolderAccess (newFolder))
        {
            sendError ("No write access to library folder: \n" + newFolder.getFullPathName());
            return;
        }
    }

    // The copy itself runs as a job on taskPool, so this method returns before the move ends.
    taskPool.addJob (new MoveContentFolderJob (*this, family, newFolder), true);
}

juce::Array<juce::File> ProductManager::getRegisteredFolders() const
{
    // Copying into a std::map orders the folders by variable name and frees the lock before any
    // logging.
    std::map<juce::String, juce::String> sorted;
    {
        const juce::ScopedReadLock sl (pathVariablesLock);
        sorted.insert (pathVariables.begin(), pathVariables.end());
    }

    juce::Array<juce::File> folders;
    for (const auto& [variable, folder] : sorted)
    {
        // A value that is not absolute, such as an empty one, is logged and left out of the list.
        if (juce::File::isAbsolutePath (folder))
            folders.add (juce::File (folder));
        else
            Logging::logMessage ("Content folder of " + variable + " is not set", Logging::error);
    }
    return folders;
}

bool ProductManager::verifyContentFolders()
{
    // Held by pointer so its ownership can pass to the job when something was queued.
    auto operations = std::make_unique<Talmo::ElevatedFileOperations>();
    bool queued = false;

    for (const auto& folder : getRegisteredFolders())
    {
        // Rights make no folder where a link leads nowhere or the drive no longer answers: the catalogue load
        // reports it as not found.
        const auto error = Talmo::createFolder (folder);
        // Creation is tried with the user's own rights first; a folder is missing only if it still
        // is not a writable directory.
        if (!folder.isDirectory() || !Talmo::isFolderWritable (folder))
        {
            Logging::logMessage ("Content folder " + folder.getFullPathName() + " missing", Logging::error);
            // An unreachable target gets no elevated creation, which could not succeed either.
            if (Talmo::isFolderUnreachable (error))
                continue;
            operations->createDirectory (folder);
            queued = true;
        }
    }

    rememberLibraryDrives();
    // true means every folder is ready now; false means a job was queued and finishes the check
    // later.
    if (!queued)
        return true;

    taskPool.addJob (new VerifyContentFolderJob (*this, std::move (operations)), true);
    return false;
}

juce::int64 ProductManager::getFolderSize (const juce::File& folder)
{
    juce::int64 total = 0;
    // Recursive over files only; symlinks are not followed, so linked content adds nothing to the
    // total.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        total += entry.getFileSize();
    return total;
}

juce::int64 ProductManager::countFiles (const juce::File& folder)
{
    juce::int64 count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        juce::ignoreUnused (entry);
        ++count;
    }
    return count;
}

//==============================================================================
void ProductManager::setVst2Folder (const juce::File& folder, bool moveFiles)
{
    // Without moveFiles only the new path is recorded.
    if (moveFiles)
    {
        Talmo::ElevatedFileOperations operations;

        // Before the first call there is no old folder, and nothing lies in it.
        if (juce::File::isAbsolutePath (vst2Folder))
        {
            for (const auto& family : families)
            {
                // Each family's plug-in is looked for by its display name with ".dll" appended.
                const auto name = Talmo::PluginInfo::makeDisplayName (family) + ".dll";
                const auto oldFile = juce::File (vst2Folder).getChildFile (name);
                const auto newFile = folder.getChildFile (name);

                // A plug-in already in the new folder is the one the user keeps.
                if (oldFile.existsAsFile() && !newFile.existsAsFile() && !Talmo::pathIsTaken (newFile))
                    operations.moveFile (oldFile, newFile);
            }
        }

        Logging::logMessage ("Requesting admin access to move vst2 plugin", Logging::warning);
        operations.execute (true);
        callListeners ([] (Listener& l) { l.foldersChanged(); });
    }

    {
        const juce::ScopedLock sl (foldersLock);
        // Stored whether or not any move succeeded.
        vst2Folder = folder.getFullPathName();
    }
    Logging::logMessage ("VST2 path: " + folder.getFullPathName(), Logging::info);
    callListeners ([] (Listener& l) { l.foldersChanged(); });
}

void ProductManager::setUserFolder (const juce::File& folder, bool moveFiles)
{
    // A relative path is refused before anything is stored or moved.
    if (!juce::File::isAbsolutePath (folder.getFullPathName()))
    {
        Logging::logMessage ("User folder not changed: \"" + folder.getFullPathName() + "\" is not a full path",
                             Logging::error);
        return;
    }

    Logging::logMessage ("User folder: " + folder.getFullPathName(), Logging::info);
    {
        const juce::ScopedLock sl (foldersLock);
        userFolder = folder.getFullPathName();
    }

    for (const auto& family : families)
    {
        const auto oldFolder = readUserFolder (family);
        // Each family gets a sub-folder named in lower case, e.g. "PELLAR" becomes
        // "<folder>/pellar".
        const auto newFolder = folder.getChildFile (family.toLowerCase());

        if (oldFolder == newFolder)
            continue;

        // Only the family's own folder is emptied and tidied afterwards: the folder around it may hold other
        // material of the user's.
        if (moveFiles && oldFolder != juce::File() && !Talmo::moveUserFolderContent (oldFolder, newFolder))
            Logging::logMessage ("Some user files of " + family + " stayed in " + oldFolder.getFullPathName(),
                                 Logging::error);

        // Created and recorded even when files were not moved or some stayed behind, so the
        // family's settings always name the new folder.
        newFolder.createDirectory();
        Talmo::JsonFile familySettings (getFamilySettingsFile (family));
        familySettings.set ("/user_folder", newFolder.getFullPathName());
        familySettings.save();
    }
}
