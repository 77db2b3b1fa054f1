/*
 * Carries an instrument family's user data from the folder older versions used into the current
 * one, and flattens sub-folders with 32-character names into their parent. Files are picked by
 * their own name or by the name of the folder they lie in, and each chosen file is moved with
 * moveFileKeepingTarget, never over a non-empty file. Merging copies instead of moving, and it
 * only replaces targets that are older than their source.
 */
#include "products/UserContentMoves.h"

#include "core/Logging.h"
#include "core/platform/SpecialFolders.h"
#include "products/ContentFileMoves.h"

namespace Talmo
{

juce::File oldInstrumentFolder (const juce::String& family)
{
    // The family name is lowered, so "Strings" and "strings" both give the same Talmo/strings
    // folder below the common documents folder.
    return getSpecialFolder (SpecialFolder::commonDocuments).getChildFile ("Talmo").getChildFile (family.toLowerCase());
}

const juce::StringArray& userDataFileNames()
{
    static const juce::StringArray names{"bookmarks.csv", "favorites.csv", "likes.csv", "preferences.json",
                                         "user_tags.csv"};
    return names;
}

const juce::StringArray& userContentFolderNames()
{
    static const juce::StringArray names{"User presets", "User samples"};
    return names;
}

bool isMovedUserContentFile (const juce::File& file)
{
    // Both lists are compared ignoring case, and only the immediate parent counts: "User
    // presets/a.preset" matches, while "User presets/sub/a.preset" does not.
    return userDataFileNames().contains (file.getFileName(), true) ||
           userContentFolderNames().contains (file.getParentDirectory().getFileName(), true);
}

void moveUserContentFile (const juce::File& source, const juce::File& destination)
{
    Logging::logMessage ("Attempting to move user file: " + source.getFullPathName() + " to " +
                             destination.getFullPathName(),
                         Logging::info);

    const auto folder = destination.getParentDirectory();
    // A failure here is only logged, and the move below is still attempted and reports its own
    // failure.
    if (!folder.createDirectory())
        Logging::logMessage ("Could not create folder: " + folder.getFullPathName(), Logging::error);

    if (destination.existsAsFile())
    {
        if (destination.getSize() > 0)
        {
            Logging::logMessage ("Destination already exists with size " + juce::String (destination.getSize()) +
                                     " and date " +
                                     destination.getLastModificationTime().toString (true, true, true, false),
                                 Logging::error);
            return;
        }

        // Only a zero-byte destination is given up, and the result of deleting it is not checked.
        destination.deleteFile();
        Logging::logMessage ("Destination already exists but is 0 bytes, replacing", Logging::info);
    }

    // Only the failed result is logged; any other result passes silently.
    if (moveFileKeepingTarget (source, destination) == MoveResult::failed)
        Logging::logMessage ("Could not move file: " + source.getFullPathName() + " to " +
                                 destination.getFullPathName(),
                             Logging::error);
}

void moveUserContentFiles (const juce::File& oldFolder, const juce::File& newFolder)
{
    // Searches recursively without following symbolic links, and each file keeps its path relative
    // to the old folder below the new one.
    for (const auto& file : oldFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        if (isMovedUserContentFile (file))
            moveUserContentFile (file, newFolder.getChildFile (file.getRelativePathFrom (oldFolder)));
}

void mergeSubfolders (const juce::File& folder)
{
    for (const auto& subfolder :
         folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        // Only sub-folders whose name is exactly 32 characters long are merged; the others are
        // left alone.
        if (subfolder.getFileName().length() != 32)
            continue;

        for (const auto& source :
             subfolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        {
            const auto target = folder.getChildFile (source.getRelativePathFrom (subfolder));
            target.getParentDirectory().createDirectory();

            // A target as new as its source or newer is kept, so running this again copies nothing
            // that is already current.
            if (target.existsAsFile() && target.getLastModificationTime() >= source.getLastModificationTime())
            {
                Logging::logMessage ("No need to copy " + source.getFullPathName() + " to " + target.getFullPathName(),
                                     Logging::info);
                continue;
            }

            if (copyFileSafely (source, target))
                Logging::logMessage ("Copy " + source.getFullPathName() + " to " + target.getFullPathName(),
                                     Logging::info);
            else
                Logging::logMessage ("Copy failed " + source.getFullPathName() + " to " + target.getFullPathName(),
                                     Logging::error);
        }
    }
}

} // namespace Talmo
