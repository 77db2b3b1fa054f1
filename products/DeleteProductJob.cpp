#include "products/DeleteProductJob.h"
#include "products/CallAsyncWhileAlive.h"

#include "core/Logging.h"
#include "products/DownloadJob.h"
#include "products/PluginInfo.h"
#include "core/platform/ProcessRunner.h"

#include <algorithm>

using Talmo::Logging;

ProductManager::DeleteProductJob::DeleteProductJob (ProductManager& manager, int id, juce::uint64 serial)
    : juce::ThreadPoolJob ("DeleteProductJob"), owner (manager), productId (id), claimSerial (serial),
      keeper (manager.keepRecords())
{
}

ProductManager::DeleteProductJob::~DeleteProductJob()
{
    owner.postReleaseClaim (productId, claimSerial);
}

juce::ThreadPoolJob::JobStatus ProductManager::DeleteProductJob::runJob()
{
    auto* found = owner.findRecord (productId);
    if (found == nullptr)
        return jobHasFinished;

    auto& product = *found;
    owner.simulateProgress (product, 333, product::uninstalling);

    // A file list being replaced on the message thread is read once it is in place.
    while (product.fileListBusy.load() && !shouldExit())
        juce::Thread::sleep (5);

    // A status restored from the last run comes before the file list: without the list nothing would be deleted
    // and the product would still end "not installed". The list is taken from the cache, else from the service.
    if (product.files.empty() && !shouldExit())
    {
        // The list is this job's own: it is applied at once on the message thread, not kept until the job ends.
        bool loaded = false;
        const auto applied = std::make_shared<std::atomic<bool>> (false);
        const auto fromCache = getCachedFileListFile (productId).loadFileAsString();
        if (owner.updateFileList (product, fromCache, claimSerial, applied) ||
            owner.updateFileList (product, DownloadJob::requestFileList (owner, productId, *this), claimSerial,
                                  applied))
        {
            while (!applied->load() && !shouldExit())
                juce::Thread::sleep (5);
            loaded = applied->load();
        }

        if (!loaded)
        {
            Logging::logMessage ("No file list to uninstall " + product.displayName, Logging::error);
            if (!shouldExit())
                owner.sendError ("Unable to delete all files in \"" + product.displayName + "\"");
            return jobHasFinished;
        }
    }

    const auto family = juce::String::fromUTF8 (product.family.c_str());
    std::vector<juce::String> names;
    for (const auto& file : product.files)
        names.push_back (juce::String::fromUTF8 (file.name.c_str()));

    // The folders that held the product's files.
    juce::Array<juce::File> folders;
    bool failed = false, stopped = false;

    for (const auto& name : names)
    {
        if (shouldExit())
        {
            stopped = true;
            break;
        }

        // The installer stands for the plug-in it installed.
        if (product::Filesystem::isInstaller (name))
        {
            // The elevation prompt may wait for the user for any time: a stop ends it.
            const Talmo::ProcessRunner::ScopedStopTest stopTest ([this] { return shouldExit(); });
            Talmo::PluginInfo (family, product.displayName, owner.getVst2Folder()).uninstall();
            continue;
        }

        // A name that points outside the family's folders was never written there: nothing to delete.
        const auto file = owner.resolveServicePath (name, product.displayName);
        if (file == juce::File())
            continue;

        folders.addIfNotAlreadyThere (file.getParentDirectory());

        if (!file.deleteFile())
        {
            Logging::logMessage ("Cannot delete " + file.getFullPathName(), Logging::error);
            failed = true;
        }
    }

    // Deepest first, so that a folder emptied by removing its emptied sub-folder goes too. A folder a path variable
    // names (a library folder, the private temporary folder) stays even when empty: it is the family's home.
    std::sort (folders.begin(), folders.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().length() > b.getFullPathName().length(); });
    for (const auto& folder : folders)
        if (folder.isDirectory() && !owner.isPathVariableFolder (folder))
            folder.deleteFile(); // removes it only when empty

    if (failed || stopped)
    {
        // Files remain: the quick verification works out what the product is now.
        if (failed)
            owner.sendError ("Unable to delete all files in \"" + product.displayName + "\"");
        product.status = product::outdated;
        Talmo::callAsyncWhileAlive (&owner, [id = productId] (ProductManager& manager)
                                    { manager.requestVerification (id, false); });
    }
    else
    {
        product.status = product::notInstalled;
        product.completion = 0.0;
    }

    owner.sendStateUpdate (productId);
    owner.sendActionMessage ("flash:delete:" + juce::String (productId));
    return jobHasFinished;
}
