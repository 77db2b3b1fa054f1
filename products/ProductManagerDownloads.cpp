#include "products/DownloadJob.h"
#include "products/PluginInfo.h"
#include "products/ProductManager.h"
#include "products/UpdateNimbraJob.h"

#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "core/platform/Volumes.h"

#include <cmath>

using Talmo::Logging;

namespace
{
/** What is still to come for a product: its total less what the last verification found on disk. */
juce::int64 missingBytes (const product::Instance& record)
{
    auto need = record.totalLength;
    for (const auto& file : record.files)
        need -= file.sizeOnDisk.load();
    return need;
}

juce::String familyOf (const product::Instance& record)
{
    return juce::String::fromUTF8 (record.family.c_str());
}
} // namespace

void ProductManager::download (int productId, bool allExpansions)
{
    if (!hasProduct (productId))
    {
        getProduct (productId); // logs the unknown id
        return;
    }

    auto& record = products.at (productId);
    if (record.status != product::notInstalled && record.status != product::outdated)
        return;

    juce::uint64 serial = 0;
    {
        const juce::ScopedLock sl (queueLock);
        if (const auto waiting = deferredDownloads.find (productId); waiting != deferredDownloads.end())
        {
            waiting->second = waiting->second || allExpansions;
            return;
        }
        for (const auto& entry : queue)
            if (entry.product == &record)
                return;

        // A product in the queue refuses a second download (above); one that another job holds (a verification
        // waiting in the pool, an uninstall, the installer of its last download) or whose family's content folder
        // moves waits in the queue, and is downloaded once that has ended.
        serial = claimLocked (productId, downloadClaim);
        if (serial == 0)
        {
            parkDownloadLocked (record, allExpansions);
            return;
        }
    }

    if (!checkFreeSpace (productId))
    {
        releaseClaim (productId, serial);
        return;
    }

    if (downloadPool.getNumJobs() == 0)
    {
        // A new run: it starts with the self-update check, and with fresh connections.
        batchStartTime = juce::Time::getCurrentTime();
        downloadTransfers.reset();
        downloadPool.addJob (new UpdateNimbraJob (*this), true);
    }

    downloadPool.addJob (new DownloadJob (*this, productId, serial), true);

    const auto hasQueueEntry = [this] (int id) { return getQueuePosition (id) >= 0; };

    if (allExpansions)
    {
        // The family's page lists its expansions by the family they name, however they spell it.
        const auto family = getRegisteredFamily (record);
        for (const auto id : std::vector<int> (productIds))
        {
            if (id == productId || !hasProduct (id))
                continue;
            const auto& other = products.at (id);
            if (other.category == "exp" && !other.inDevelopment && other.status == product::notInstalled &&
                getRegisteredFamily (other) == family && !hasQueueEntry (id))
                download (id, false);
        }
        return;
    }

    for (const auto requiredId : std::vector<int> (record.requirements))
        if (hasProduct (requiredId) && !hasQueueEntry (requiredId))
            download (requiredId, false);
}

bool ProductManager::checkFreeSpace (int productId)
{
    const auto& record = getProduct (productId);
    const auto folder = getFamilyFolder (getRegisteredFamily (record));

    if (folder.isEmpty())
    {
        sendError ("Library folder can not be found.");
        return false;
    }

    auto need = missingBytes (record);
    for (const auto& [id, other] : products)
    {
        const auto activity = other.activity.load();
        if (id != productId && (activity == product::queued || activity == product::downloading))
            need += missingBytes (other);
    }

    if (need <= 0)
        return true;

    // A file system that reports no size at all (FAT32 through fusefat) tells nothing of its room either: the
    // download goes on, and a write that finds the drive full says so then.
    const juce::File library (folder);
    if (Talmo::getFreeSpace (library) >= need || Talmo::getTotalSpace (library) == 0)
        return true;

    sendNoSpaceError (folder, need);
    return false;
}

void ProductManager::sendNoSpaceError (const juce::String& folder, juce::int64 need)
{
    // Below 1 kB a figure has no unit, only the blank before one.
    const auto size = [] (juce::int64 bytes) { return Talmo::formatFileSize (bytes, 1000, 1, true).trimEnd(); };
    const auto free = Talmo::getFreeSpace (juce::File (folder));
    sendError ("Insufficent free space on content drive. " + size (free) + " avaliable. " + size (need) +
               " required.");
}

void ProductManager::updateProgress (product::Instance& product)
{
    juce::int64 total = 0, got = 0;
    size_t complete = 0;
    for (const auto& file : product.files)
    {
        const auto received = file.bytesDownloaded.load();
        total += file.size;
        got += received;
        complete += received == file.size ? 1 : 0;
    }

    const auto fraction = [] (double part, double whole)
    {
        const auto value = part / whole;
        return std::isnan (value) ? 1.0 : juce::jmin (1.0, value);
    };
    const auto fileFraction = fraction ((double) complete, (double) product.files.size());
    const auto byteFraction = fraction ((double) got, (double) total);

    if (product.takeProgressStep (byteFraction, product.completion.load()))
    {
        product.fileFraction = fileFraction;
        product.completion = byteFraction;
        sendProgressUpdate (product.id);
    }
}

void ProductManager::finishDownload (int productId, bool cancelled, bool removeFiles)
{
    if (!hasProduct (productId))
        return;

    auto& record = products.at (productId);
    {
        const juce::ScopedLock sl (queueLock);

        removeQueueEntry (record, QueueEntry::download);
        record.activity = product::idle;

        // The download's own holding of the claim ends here; its installer may still hold it.
        if (const auto claim = claims.find (productId); claim != claims.end() && claim->second.kind == downloadClaim)
            dropHolderLocked (productId);

        if (cancelled)
        {
            sendActionMessage ("flash:cancel:" + juce::String (productId));
        }
        else
        {
            sendActionMessage ("flash:finished:" + juce::String (productId));
            completedDownloads.add (record.displayName);
            // Tells the maker's plug-ins that new content is installed.
            notifications.send (juce::String (notificationPrefix) + familyOf (record).toLowerCase() + ".new_content");
        }

        sendStateUpdate (productId);
        sendQueueSizeChange (queue.size());
    }

    // The partial files of a stopped first installation go before anything that waited for the product runs.
    if (cancelled && removeFiles)
        deleteProduct (productId);

    triggerAsyncUpdate();
    downloadSpeed = 0.0;

    runAfterClaim (productId);
}

ProductManager::PluginState ProductManager::getPluginState (const product::Instance& product)
{
    const Talmo::PluginInfo plugin (familyOf (product), product.displayName, getVst2Folder());
    if (!plugin.isInstalled())
        return PluginState::missing;

    for (const auto& format : plugin.getFormats())
        if (!format.installed || Talmo::compareVersions (format.version.toStdString(), product.version) != 0)
            return PluginState::outdated;
    return PluginState::current;
}
