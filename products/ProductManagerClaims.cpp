#include "products/CallAsyncWhileAlive.h"
#include "products/ProductManager.h"

// One job per product: the claims, and what waits for a claimed product.

bool ProductManager::isBusyLocked (const product::Instance& record) const
{
    return claims.count (record.id) != 0 || !record.isIdle();
}

juce::uint64 ProductManager::claimLocked (int productId, int kind)
{
    const auto* record = findRecord (productId);
    if (record == nullptr || isBusyLocked (*record))
        return 0;

    Claim claim;
    claim.kind = kind;
    claim.serial = ++lastClaimSerial;
    claims[productId] = claim;
    return claim.serial;
}

juce::uint64 ProductManager::joinDownloadClaim (int productId)
{
    const juce::ScopedLock sl (queueLock);
    const auto found = claims.find (productId);
    if (found == claims.end() || found->second.kind != downloadClaim)
        return 0;
    ++found->second.holders;
    return found->second.serial;
}

bool ProductManager::isClaimCurrent (int productId, juce::uint64 serial) const
{
    const juce::ScopedLock sl (queueLock);
    return isClaimCurrentLocked (productId, serial);
}

bool ProductManager::isClaimCurrentLocked (int productId, juce::uint64 serial) const
{
    const auto found = claims.find (productId);
    return found != claims.end() && found->second.serial == serial;
}

bool ProductManager::dropHolderLocked (int productId)
{
    const auto found = claims.find (productId);
    if (found == claims.end() || --found->second.holders > 0)
        return false;
    claims.erase (found);
    return true;
}

void ProductManager::releaseClaim (int productId, juce::uint64 serial)
{
    {
        const juce::ScopedLock sl (queueLock);
        if (!isClaimCurrentLocked (productId, serial) || !dropHolderLocked (productId))
            return;
    }
    runAfterClaim (productId);
}

void ProductManager::postReleaseClaim (int productId, juce::uint64 serial)
{
    if (serial == 0 || juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    Talmo::callAsyncWhileAlive (this, [productId, serial] (ProductManager& manager)
                                { manager.releaseClaim (productId, serial); });
}

bool ProductManager::deferVerificationIfBusyLocked (const product::Instance& record, bool deep, bool autoUpdate)
{
    if (!isBusyLocked (record))
        return false;
    auto& deferred = deferredVerifications[record.id];
    deferred.first = deferred.first || deep;
    deferred.second = deferred.second || autoUpdate;
    return true;
}

juce::uint64 ProductManager::claimVerificationLocked (int productId, bool deep, bool autoUpdate)
{
    const auto* record = findRecord (productId);
    if (record == nullptr || deferVerificationIfBusyLocked (*record, deep, autoUpdate))
        return 0;
    return claimLocked (productId, verifyClaim);
}

void ProductManager::runAfterClaim (int productId)
{
    juce::var list;
    bool hasList = false, hasDownload = false, allExpansions = false;
    {
        const juce::ScopedLock sl (queueLock);
        const auto found = products.find (productId);
        if (found == products.end() || isBusyLocked (found->second))
            return;

        if (const auto pending = pendingFileLists.find (productId); pending != pendingFileLists.end())
        {
            list = std::move (pending->second);
            pendingFileLists.erase (pending);
            hasList = true;

            // The job that held the product judged it by the list it had: the new one is judged again.
            deferredVerifications.emplace (productId, std::make_pair (false, false));
        }
        if (const auto pending = deferredDownloads.find (productId); pending != deferredDownloads.end())
        {
            allExpansions = pending->second;
            deferredDownloads.erase (pending);
            hasDownload = true;
        }
    }

    if (hasList)
        applyFileList (products.at (productId), list);

    // A deferred download claims the product again; a deferred verification then waits for its end.
    if (hasDownload)
        download (productId, allExpansions);

    runDeferredVerification (productId);
}

void ProductManager::endVerification (int productId, juce::uint64 serial, bool downloadAfter)
{
    {
        const juce::ScopedLock sl (queueLock);
        if (!isClaimCurrentLocked (productId, serial))
            return;

        // A job removed before it ran leaves its product "queued": nobody else would make it idle.
        auto& record = products.at (productId);
        if (record.activity.load() == product::queued || record.activity.load() == product::verifying)
            record.activity = product::idle;
        removeQueueEntry (record, QueueEntry::verify);
        sendQueueSizeChange (queue.size());
    }

    releaseClaim (productId, serial);

    if (downloadAfter && hasProduct (productId))
        download (productId, false);
}

void ProductManager::endDownload (int productId, juce::uint64 serial, bool ended, bool removeFiles,
                                  bool verifyAfter, bool deepAfter)
{
    // A download of an earlier catalogue ends nothing in this one, even under the same product id. (A job made
    // without a claim has serial 0.)
    if (serial != 0 && !isClaimCurrent (productId, serial))
        return;

    finishDownload (productId, ended, removeFiles);

    if (verifyAfter && hasProduct (productId))
        verifyProduct (productId, deepAfter, false);
}
