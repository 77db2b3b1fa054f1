#include "products/UserFolderMoves.h"

#include "core/Logging.h"
#include "core/NumberedSibling.h"
#include "products/ContentFileMoves.h"

namespace Talmo
{

namespace
{
bool moveOne (const juce::File& source, const juce::File& target)
{
    if (target.existsAsFile() && target.getSize() == source.getSize() && target.hasIdenticalContentTo (source))
    {
        if (isSameFile (source, target))
            return true;
        Logging::logMessage ("Removing " + source.getFullPathName() + ", an identical copy is already at " +
                                 target.getFullPathName(),
                             Logging::info);
        return source.deleteFile();
    }

    target.getParentDirectory().createDirectory();

    // A name can be taken between choosing it and moving there (the instrument saving a preset): then the next
    // free number is tried.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        switch (moveFileKeepingTarget (source, getNumberedSibling (target)))
        {
            case MoveResult::moved:
                return true;
            case MoveResult::failed:
                return false;
            case MoveResult::targetKept:
                break;
        }
    }
    return false;
}
} // namespace

bool moveUserFolderContent (const juce::File& oldFolder, const juce::File& newFolder)
{
    if (!oldFolder.isDirectory() || isSameFile (oldFolder, newFolder))
        return true;

    bool allMoved = true;
    for (const auto& file : oldFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        // When the new folder lies inside the old one, what is already there stays where it is.
        if (file.isAChildOf (newFolder))
            continue;

        if (!moveOne (file, newFolder.getChildFile (file.getRelativePathFrom (oldFolder))))
        {
            Logging::logMessage ("Could not move user file " + file.getFullPathName() + " to " +
                                     newFolder.getFullPathName(),
                                 Logging::error);
            allMoved = false;
        }
    }

    removeEmptiedFolders (oldFolder);
    return allMoved;
}

void removeEmptiedFolders (const juce::File& folder)
{
    if (!folder.isDirectory() || folder.isSymbolicLink())
        return;

    auto folders = folder.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no);
    folders.insert (0, folder);

    // The listing names every folder before its sub-folders, so going backwards empties the deepest first.
    for (int i = folders.size(); --i >= 0;)
    {
        if (folders.getReference (i).isSymbolicLink())
            continue;
        deleteFolderArtefacts (folders.getReference (i));
        folders.getReference (i).deleteFile();
    }
}

} // namespace Talmo
