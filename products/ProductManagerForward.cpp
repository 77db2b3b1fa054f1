#include "products/DownloadJob.h"
#include "products/ProductManager.h"

#include "core/Logging.h"

using Talmo::Logging;

// Work that other parts of product management carry out. The catalogue load and the folder operations already
// call these at the right moments; until their work exists they say so in the log and change nothing.

namespace
{
void notAvailableYet (const juce::String& what)
{
    Logging::logMessage (what + ": not available yet", Logging::info);
}
} // namespace

void ProductManager::finishDownload (int productId, bool cancelled, bool removeFiles)
{
    if (!hasProduct (productId))
        return;

    auto& record = products.at (productId);
    {
        const juce::ScopedLock sl (queueLock);

        for (int i = 0; i < queue.size(); ++i)
        {
            if (queue.getReference (i).product == &record && queue.getReference (i).kind == QueueEntry::download)
            {
                queue.remove (i);
                break;
            }
        }
        record.activity = product::idle;

        if (cancelled)
        {
            sendActionMessage ("flash:cancel:" + juce::String (productId));
            if (removeFiles)
                deleteProduct (productId);
        }
        else
        {
            sendActionMessage ("flash:finished:" + juce::String (productId));
            completedDownloads.add (record.displayName);
        }

        sendStateUpdate (productId);
        sendQueueSizeChange (queue.size());
    }

    triggerAsyncUpdate();
    downloadSpeed = 0.0;

    runDeferredVerification (productId);
}

void ProductManager::download (int productId, bool allExpansions)
{
    // Only what a request does to the queue: the product waits there, and the job ends it as a failed download.
    juce::ignoreUnused (allExpansions);
    if (!hasProduct (productId))
        return;

    auto& record = products.at (productId);
    const int status = record.status;
    if (!record.isIdle() || (status != product::notInstalled && status != product::outdated))
        return;

    notAvailableYet ("download " + juce::String (productId));
    downloadPool.addJob (new DownloadJob (*this, productId), true);
}
