#include "products/MoveContentFolderJob.h"

#include "core/Logging.h"
#include "products/ContentFileMoves.h"

#include <filesystem>
#include <system_error>

using Talmo::Logging;

namespace
{
namespace fs = std::filesystem;

// A link that leads back up the tree would make the copy endless.
constexpr int maxFolderDepth = 64;

fs::path toPath (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}
} // namespace

ProductManager::MoveContentFolderJob::MoveContentFolderJob (ProductManager& manager, const juce::String& familyName,
                                                             const juce::File& newFolder)
    : juce::ThreadPoolJob ("MoveContentFolderJob"), owner (manager), family (familyName), destination (newFolder)
{
    owner.stopAllJobs();
}

ProductManager::MoveContentFolderJob::~MoveContentFolderJob() = default;

juce::ThreadPoolJob::JobStatus ProductManager::MoveContentFolderJob::runJob()
{
    const auto oldFolder = owner.readLibraryFolder (family);
    totalFiles = countFiles (oldFolder);

    owner.sendTaskState (Task::moveContent, State::started, 0.0f);

    destination.createDirectory();
    bool failed = false;
    {
        ProgressThread progress (*this);
        progress.startThread();

        // Links are followed: their content belongs to the library and must arrive as files.
        for (const auto& child :
             oldFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
        {
            const auto target = destination.getChildFile (child.getFileName());
            if (!Talmo::isSameFile (child, target) && !copyChild (child, target))
            {
                Logging::logMessage ("Failed to copy " + child.getFullPathName() + " to " + target.getFullPathName(),
                                     Logging::error);
                failed = true;
            }

            if (shouldExit())
            {
                failed = true;
                break;
            }
        }

        progress.stopThread (10000);
        if (!failed)
            progress.report();
    }

    // The last moment a stop request can still keep the old folder.
    failed = failed || shouldExit();

    if (failed)
    {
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

        // Deleting a large tree takes a while: it must not hold the message thread.
        if (oldFolder.isDirectory())
            oldFolder.deleteRecursively (false);

        const juce::MessageManagerLock lock (this);
        if (lock.lockWasGained())
            owner.setLibraryFolder (family, destination, true);
        else
            Logging::logMessage ("Content of " + family + " moved to " + destination.getFullPathName() +
                                     "; it is registered at the next start",
                                 Logging::warning);
    }

    owner.sendTaskState (Task::moveContent, State::finished, 0.0f);
    return jobHasFinished;
}

bool ProductManager::MoveContentFolderJob::copyChild (const juce::File& child, const juce::File& target)
{
    if (child.isDirectory())
        return copyFolder (child, target, 0);
    return copyOneFile (child, target);
}

bool ProductManager::MoveContentFolderJob::copyFolder (const juce::File& source, const juce::File& target, int depth)
{
    if (depth > maxFolderDepth || !target.createDirectory())
        return false;

    bool ok = true;
    for (const auto& child :
         source.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
    {
        if (shouldExit())
            return false;

        const auto childTarget = target.getChildFile (child.getFileName());
        const bool copied =
            child.isDirectory() ? copyFolder (child, childTarget, depth + 1) : copyOneFile (child, childTarget);
        if (!copied)
        {
            Logging::logMessage ("Failed to copy " + child.getFullPathName() + " to " + childTarget.getFullPathName(),
                                 Logging::error);
            ok = false;
        }
    }
    return ok;
}

bool ProductManager::MoveContentFolderJob::copyOneFile (const juce::File& source, const juce::File& target)
{
    if (!source.existsAsFile())
        return false;

    // What lies at the target is replaced, as the library's own copy is the one that counts.
    if (Talmo::pathIsTaken (target) && !target.deleteFile())
        return false;

    // The kernel copies the bytes (as cp does); the time stamp is kept so that the file still counts as the one
    // the file list describes.
    std::error_code error;
    fs::copy_file (toPath (source), toPath (target), fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::last_write_time (toPath (target), fs::last_write_time (toPath (source), error), error);

    if (error || target.getSize() != source.getSize())
    {
        // A half-written copy must not pass for the file.
        target.deleteFile();
        return false;
    }
    return true;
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
