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

void ProductManager::startPostLoadTasks()
{
    notAvailableYet ("startPostLoadTasks");
}

void ProductManager::movePellarUserContent (int productId)
{
    notAvailableYet ("movePellarUserContent " + juce::String (productId));
}

void ProductManager::mergePellarFolders (int productId)
{
    notAvailableYet ("mergePellarFolders " + juce::String (productId));
}

void ProductManager::renamePellarFxPresets (int productId)
{
    notAvailableYet ("renamePellarFxPresets " + juce::String (productId));
}

void ProductManager::renamePellarTranceGatePresets (int productId)
{
    notAvailableYet ("renamePellarTranceGatePresets " + juce::String (productId));
}

void ProductManager::applyRename (const juce::String& from, const juce::String& to)
{
    notAvailableYet ("applyRename \"" + from + "\" > \"" + to + "\"");
}

void ProductManager::verifyProduct (int productId, bool deep, bool autoUpdateWhenBroken)
{
    notAvailableYet ("verifyProduct " + juce::String (productId) + (deep ? " deep" : "") +
                     (autoUpdateWhenBroken ? " with updates" : ""));
}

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
}
