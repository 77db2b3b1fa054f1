#include "products/DownloadJob.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::DownloadJob::DownloadJob (ProductManager& owner, int id)
    : juce::ThreadPoolJob ("DownloadJob"), manager (owner), productId (id)
{
    {
        const juce::ScopedLock sl (manager.liveJobsLock);
        manager.liveDownloadJobs.add (this);
    }

    if (!manager.hasProduct (productId))
        return;

    auto& record = manager.products.at (productId);
    const juce::ScopedLock sl (manager.queueLock);

    record.urls.clear();
    manager.queue.add ({&record, QueueEntry::download});
    manager.sendQueueSizeChange (manager.queue.size());
    record.activity = product::queued;
    manager.sendActionMessage ("flash:queued:" + juce::String (productId));
    manager.sendStateUpdate (productId);

    for (auto& file : record.files)
    {
        if (file.verified && !juce::String::fromUTF8 (file.name.c_str()).endsWithIgnoreCase (".exe"))
            continue;
        file.batch = manager.downloadBatch;
        file.bytesDownloaded = 0;
    }
}

ProductManager::DownloadJob::~DownloadJob()
{
    {
        const juce::ScopedLock sl (manager.liveJobsLock);
        manager.liveDownloadJobs.removeFirstMatchingValue (this);
    }

    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ProductManager> (&manager), id = productId, ended = cancelled.load() || failed,
         remove = removeFilesOnCancel.load()]
        {
            if (auto* owner = weak.get())
                owner->finishDownload (id, ended, remove);
        });
}

juce::ThreadPoolJob::JobStatus ProductManager::DownloadJob::runJob()
{
    // The transfers themselves come with the download road; until then a queued product ends here untouched.
    Logging::logMessage ("DownloadJob: transfers are not available yet for product " + juce::String (productId),
                         Logging::info);
    failed = true;
    return jobHasFinished;
}
