#include "products/MoveContentFolderJob.h"

#include "core/Logging.h"
#include "core/platform/FileTimes.h"
#include "products/ContentFileMoves.h"
#include "products/UserFolderMoves.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

using Talmo::Logging;
using Talmo::RenameResult;

namespace
{
namespace fs = std::filesystem;

// A link that leads back up the tree would make the walk endless.
constexpr int maxFolderDepth = 64;

std::atomic<ProductManager::MoveContentFolderJob::RenameFunction> renameFunction{nullptr};
std::atomic<ProductManager::MoveContentFolderJob::RemovalObserver> removalObserver{nullptr};

RenameResult renameFile (const juce::File& source, const juce::File& target)
{
    const auto function = renameFunction.load();
    return function != nullptr ? function (source, target) : Talmo::renameWithoutReplacing (source, target);
}

fs::path toPath (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

/** Copies the source beside the target, checks the copy byte for byte and only then gives it the target's name,
    never over anything that has that name by then. A copy that fails leaves nothing behind. */
RenameResult copyChecked (const juce::File& source, const juce::File& target)
{
    juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);
    const auto copy = partial.getFile();

    // The kernel copies the bytes (as cp does). Drives without Unix permissions (FAT, exFAT) may refuse the
    // permissions that copy_file gives its copy: the copy is then made again without them.
    std::error_code error;
    fs::copy_file (toPath (source), toPath (copy), fs::copy_options::overwrite_existing, error);
    if (error && !source.copyFileTo (copy))
        return RenameResult::failed;

    // The time stamp is kept so that the file still counts as the one the file list describes.
    const auto status = Talmo::getFileStatus (source);
    const auto modified = status.modificationTime;
    if (!status.isFile || !Talmo::setModificationTime (copy, modified) || copy.getSize() != status.size ||
        !copy.hasIdenticalContentTo (source))
        return RenameResult::failed;

    const auto result = Talmo::renameWithoutReplacing (copy, target);

    // Some drivers (FAT's through FUSE) give a file the time of its renaming.
    if (result == RenameResult::renamed && Talmo::getFileStatus (target).modificationTime != modified)
        Talmo::setModificationTime (target, modified);
    return result;
}
} // namespace

void ProductManager::MoveContentFolderJob::setRenameFunction (RenameFunction function)
{
    renameFunction = function;
}

void ProductManager::MoveContentFolderJob::setRemovalObserver (RemovalObserver observer)
{
    removalObserver = observer;
}

ProductManager::MoveContentFolderJob::MoveContentFolderJob (ProductManager& manager, const juce::String& familyName,
                                                            const juce::File& newFolder)
    : juce::ThreadPoolJob ("MoveContentFolderJob"), owner (manager), family (familyName), destination (newFolder)
{
    owner.stopAllJobs();

    // Whatever is asked for the family from now on (a download, a check, the folder probe of a post-load task)
    // waits until the move has ended.
    owner.beginContentMove (family);
}

ProductManager::MoveContentFolderJob::~MoveContentFolderJob()
{
    // Removed before it ran (a sign-in, another move, the end of the program): the family is free again.
    endMove();
}

void ProductManager::MoveContentFolderJob::endMove()
{
    if (!moveEnded.exchange (true))
        owner.endContentMove (family);
}

juce::ThreadPoolJob::JobStatus ProductManager::MoveContentFolderJob::runJob()
{
    const auto oldFolder = owner.readLibraryFolder (family);
    totalFiles = countFiles (oldFolder);

    owner.sendTaskState (Task::moveContent, State::started, 0.0f);

    bool failed = false;
    {
        ProgressThread progress (*this);
        progress.startThread();

        failed = !moveFolder (oldFolder, destination, false, 0);

        progress.stopThread (10000);
        if (!failed)
            progress.report();
    }

    // The last moment a stop request can still keep the old folder.
    failed = failed || shouldExit();

    if (failed)
    {
        undo();
        owner.sendError ("Failed to move content folder");
    }
    else
    {
        // The new place is recorded before the old one goes, so that whatever happens next the setting never names
        // a folder that no longer holds the content.
        {
            Talmo::JsonFile familySettings (getFamilySettingsFile (family));
            familySettings.set ("/library_folder", destination.getFullPathName());
            familySettings.save();
        }

        // Removing the old tree can take a while (after copies to another file system): it must not hold the
        // message thread.
        finish (oldFolder);

        const juce::MessageManagerLock lock (this);
        if (lock.lockWasGained())
            owner.setLibraryFolder (family, destination, true);
        else
            Logging::logMessage ("Content of " + family + " moved to " + destination.getFullPathName() +
                                     "; it is registered at the next start",
                                 Logging::warning);
    }

    endMove();
    owner.sendTaskState (Task::moveContent, State::finished, 0.0f);
    return jobHasFinished;
}

bool ProductManager::MoveContentFolderJob::moveFolder (const juce::File& source, const juce::File& target,
                                                       bool copyOnly, int depth)
{
    if (depth > maxFolderDepth)
        return false;

    if (target.isDirectory())
    {
        // One folder under two names (a bind mount): moving into it would end with deleting the only copy.
        if (Talmo::isSameFile (source, target))
        {
            Logging::logMessage (target.getFullPathName() + " is " + source.getFullPathName() + " itself",
                                 Logging::error);
            return false;
        }
    }
    else
    {
        if (Talmo::pathIsTaken (target))
        {
            Logging::logMessage ("Kept existing " + target.getFullPathName() +
                                     ", a folder must go there: " + source.getFullPathName(),
                                 Logging::error);
            return false;
        }
        if (!target.createDirectory())
        {
            Logging::logMessage ("Failed to create " + target.getFullPathName(), Logging::error);
            return false;
        }
        steps.push_back ({Step::Kind::createdFolder, source, target});
    }

    // Links are followed: their content belongs to the library and must arrive as files. A sorted walk makes a
    // failed move fail at the same file every time.
    auto children =
        source.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes);
    children.sort();

    for (const auto& child : children)
    {
        if (shouldExit())
            return false;

        const auto childTarget = target.getChildFile (child.getFileName());
        bool moved = false;
        if (child.isSymbolicLink())
        {
            // What a link names may lie outside the library: it is copied, never moved, and only the link itself
            // goes with the old folder.
            if (!copyOnly)
                linksInOldFolder.add (child);
            moved = child.isDirectory() ? moveFolder (child, childTarget, true, depth + 1)
                                        : moveFile (child, childTarget, true);
        }
        else
        {
            moved = child.isDirectory() ? moveFolder (child, childTarget, copyOnly, depth + 1)
                                        : moveFile (child, childTarget, copyOnly);
        }

        if (!moved)
        {
            if (!child.isDirectory())
                Logging::logMessage ("Failed to move " + child.getFullPathName() + " to " +
                                         childTarget.getFullPathName(),
                                     Logging::error);
            return false;
        }
    }
    return true;
}

bool ProductManager::MoveContentFolderJob::moveFile (const juce::File& source, const juce::File& target, bool copyOnly)
{
    if (!copyOnly)
    {
        switch (renameFile (source, target))
        {
            case RenameResult::renamed:
                steps.push_back ({Step::Kind::renamed, source, target});
                return true;
            case RenameResult::targetExists:
                return acceptExistingTarget (source, target, copyOnly);
            case RenameResult::failed:
                return false;
            case RenameResult::otherFileSystem:
                break; // copied below; the original goes once the whole move succeeded
        }
    }

    if (!source.existsAsFile())
        return false;
    if (Talmo::pathIsTaken (target))
        return acceptExistingTarget (source, target, copyOnly);

    switch (copyChecked (source, target))
    {
        case RenameResult::renamed:
            steps.push_back ({Step::Kind::copied, source, target, !copyOnly});
            return true;
        case RenameResult::targetExists:
            return acceptExistingTarget (source, target, copyOnly);
        case RenameResult::otherFileSystem:
        case RenameResult::failed:
            break;
    }
    return false;
}

bool ProductManager::MoveContentFolderJob::acceptExistingTarget (const juce::File& source, const juce::File& target,
                                                                 bool copyOnly)
{
    // A file that already holds the same bytes is as good as the moved one (a copy made earlier); anything else
    // there may be the user's and is never replaced, so the move cannot complete.
    const bool identical = target.existsAsFile() && !target.isSymbolicLink() && source.existsAsFile() &&
                           (Talmo::isSameFile (source, target) ||
                            (target.getSize() == source.getSize() && target.hasIdenticalContentTo (source)));
    if (identical)
    {
        steps.push_back ({Step::Kind::alreadyThere, source, target, !copyOnly});
        return true;
    }

    Logging::logMessage ("Kept existing " + target.getFullPathName() + ", not moved there: " + source.getFullPathName(),
                         Logging::error);
    return false;
}

void ProductManager::MoveContentFolderJob::undo()
{
    // Backwards, so that every folder the move made is empty again by the time its turn comes.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    {
        switch (step->kind)
        {
            case Step::Kind::renamed:
                if (Talmo::renameWithoutReplacing (step->target, step->source) != RenameResult::renamed)
                    Logging::logMessage ("Could not move " + step->target.getFullPathName() + " back to " +
                                             step->source.getFullPathName() + "; it stays there",
                                         Logging::error);
                break;
            case Step::Kind::copied:
                step->target.deleteFile();
                break;
            case Step::Kind::createdFolder:
                // Only an empty folder goes: a file that could not go back stays reachable.
                step->target.deleteFile();
                break;
            case Step::Kind::alreadyThere:
                break;
        }
    }
    steps.clear();
    linksInOldFolder.clear();
}

void ProductManager::MoveContentFolderJob::finish (const juce::File& oldFolder)
{
    if (const auto observer = removalObserver.load())
        observer();

    for (const auto& step : steps)
        if (step.deleteSourceAtEnd && !step.source.deleteFile())
            Logging::logMessage ("Could not remove " + step.source.getFullPathName() + " after the move",
                                 Logging::warning);

    for (const auto& link : linksInOldFolder)
        link.deleteFile();

    // Whatever is still in the old tree now was not part of the move (something wrote there meanwhile): it stays.
    // A library folder that was a link loses its emptied real folder and then the link itself.
    if (oldFolder.isSymbolicLink())
    {
        const auto realFolder = oldFolder.getLinkedTarget();
        Talmo::removeEmptiedFolders (realFolder);
        if (!realFolder.exists())
            oldFolder.deleteFile();
    }
    else
    {
        Talmo::removeEmptiedFolders (oldFolder);
    }

    if (Talmo::pathIsTaken (oldFolder))
        Logging::logMessage ("Some files stayed in " + oldFolder.getFullPathName() + " after the move",
                             Logging::warning);

    steps.clear();
    linksInOldFolder.clear();
}

//==============================================================================
ProductManager::MoveContentFolderJob::ProgressThread::ProgressThread (MoveContentFolderJob& owningJob)
    : juce::Thread ("ProgressThread"), job (owningJob)
{
}

ProductManager::MoveContentFolderJob::ProgressThread::~ProgressThread()
{
    stopThread (10000);
}

void ProductManager::MoveContentFolderJob::ProgressThread::run()
{
    while (!threadShouldExit())
    {
        report();
        wait (100);
    }
}

void ProductManager::MoveContentFolderJob::ProgressThread::report()
{
    const auto total = job.totalFiles.load();
    const auto copied = countFiles (job.destination);

    // A destination that already held files reaches the count early: only equal counts mean done.
    float fraction = 1.0f;
    if (copied != total)
        fraction = total > 0 ? juce::jlimit (0.0f, 0.99f, (float) ((double) copied / (double) total)) : 0.99f;

    if (fraction > lastReported + 0.005f)
    {
        job.owner.sendTaskState (Task::moveContent, State::progress, fraction);
        lastReported = fraction;
    }
}
