/*
 * Runs the batch of elevated folder operations it owns, then checks every registered folder and
 * posts one result message to the manager's listeners.
 */
#include "products/VerifyContentFolderJob.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::VerifyContentFolderJob::VerifyContentFolderJob (
    ProductManager& manager, std::unique_ptr<Talmo::ElevatedFileOperations> batch)
    : juce::ThreadPoolJob ("VerifyContentFolderJob"), owner (manager), operations (std::move (batch))
{
}

juce::ThreadPoolJob::JobStatus ProductManager::VerifyContentFolderJob::runJob()
{
    Logging::logMessage ("Requesting admin access to create content folders", Logging::warning);
    operations->execute (true);

    for (const auto& folder : owner.getRegisteredFolders())
    {
        // The first folder that is missing or fails the access check ends the job with a message
        // naming it, and an empty list reports ok.
        if (!folder.isDirectory() || !owner.checkFolderAccess (folder))
        {
            owner.sendActionMessage ("verifycontent:fail: " + folder.getFullPathName());
            return jobHasFinished;
        }
    }

    owner.sendActionMessage ("verifycontent:ok");
    return jobHasFinished;
}
