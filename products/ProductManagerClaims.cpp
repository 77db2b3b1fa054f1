#include "products/CallAsyncWhileAlive.h"
#include "products/FamilyMatch.h"
#include "products/ProductManager.h"

#include "core/IsoTime.h"
#include "core/platform/TextCase.h"

// One job per product: the claims, and what waits for a claimed product or for its family's content move.

namespace
{
juce::String familyOf (const product::Instance& record)
{
    return juce::String::fromUTF8 (record.family.c_str());
}

/** Whether a list that arrived during a job is newer than the one the job fetched: the lists' own dates decide; where
    one cannot be read, a list that carries the catalogue's stamp for the product is its current one. A list of
    unknown age is not newer. */
bool isNewerList (const juce::String& candidate, const juce::String& used, const juce::String& current)
{
    if (candidate.isEmpty() || candidate == used)
        return false;

    const auto candidateTime = Talmo::parseIsoTime (candidate).toMilliseconds();
    const auto usedTime = Talmo::parseIsoTime (used).toMilliseconds();
    if (candidateTime != 0 && usedTime != 0)
        return candidateTime > usedTime;
    return candidate == current;
}
} // namespace

bool ProductManager::isBusyLocked (const product::Instance& record) const
{
    // A waiting download shows its product queued; that alone holds nothing, or the download would wait for itself.
    const bool active = !record.isIdle() && deferredDownloads.count (record.id) == 0;
    return claims.count (record.id) != 0 || active || isContentMovingLocked (familyOf (record));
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

bool ProductManager::isHeldByWaitingVerificationLocked (const product::Instance& record) const
{
    const auto found = claims.find (record.id);
    return found != claims.end() && found->second.kind == verifyClaim && !found->second.begun &&
           !isContentMovingLocked (familyOf (record));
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
    juce::uint64 listSerial = 0;
    bool hasDownload = false, allExpansions = false;
    {
        const juce::ScopedLock sl (queueLock);
        const auto found = products.find (productId);
        if (found == products.end() || isBusyLocked (found->second))
            return;

        auto& record = found->second;
        const auto jobList = jobListStamps.find (productId);
        if (const auto pending = pendingFileLists.find (productId); pending != pendingFileLists.end())
        {
            list = std::move (pending->second);
            pendingFileLists.erase (pending);

            // A job that fetched its own list (a download) worked by it: an older list that arrived meanwhile (a
            // cached one, say) would judge the fresh download by what it replaced.
            const bool hasList = jobList == jobListStamps.end() ||
                                 isNewerList (getFileListStamp (list), jobList->second,
                                              juce::String::fromUTF8 (record.lastModification.c_str()));

            // The job that held the product judged it by the list it had: the new one is judged again.
            if (hasList)
            {
                deferredVerifications.emplace (productId, std::make_pair (false, false));

                // The list is put in place off the lock; a job of another thread (a first run) that took the
                // product meanwhile would read the files while they are replaced, or judge the old ones.
                listSerial = claimLocked (productId, listClaim);
            }
        }
        if (jobList != jobListStamps.end())
            jobListStamps.erase (jobList);

        if (listSerial == 0 && takeWaitingDownloadLocked (record, allExpansions))
        {
            hasDownload = true;
            sendStateUpdate (productId);
            sendQueueSizeChange (queue.size());
        }
    }

    if (listSerial != 0)
    {
        if (onFileListTaken != nullptr)
            onFileListTaken (productId);
        applyFileList (products.at (productId), list);

        // Its end runs what waited meanwhile, the download and the verification, by the new list.
        releaseClaim (productId, listSerial);
        return;
    }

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
            makeIdle (record);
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

//==============================================================================
void ProductManager::parkDownloadLocked (product::Instance& record, bool allExpansions)
{
    deferredDownloads[record.id] = allExpansions;
    queue.add ({&record, QueueEntry::download});
    addToBatchLocked (record);

    // A deep check that holds the product shows itself until it ends (makeIdle then shows the download).
    if (record.isIdle())
        record.activity = product::queued;

    sendQueueSizeChange (queue.size());
    sendActionMessage ("flash:queued:" + juce::String (record.id));
    sendStateUpdate (record.id);
}

bool ProductManager::takeWaitingDownloadLocked (product::Instance& record, bool& allExpansions)
{
    const auto found = deferredDownloads.find (record.id);
    if (found == deferredDownloads.end())
        return false;

    allExpansions = found->second;
    deferredDownloads.erase (found);
    removeQueueEntry (record, QueueEntry::download);
    if (record.activity.load() == product::queued)
        record.activity = product::idle;
    for (auto& file : record.files)
        file.batch = 0;
    return true;
}

void ProductManager::cancelWaitingDownloadLocked (product::Instance& record)
{
    bool allExpansions = false;
    if (!takeWaitingDownloadLocked (record, allExpansions))
        return;

    sendActionMessage ("flash:cancel:" + juce::String (record.id));
    sendStateUpdate (record.id);
    sendQueueSizeChange (queue.size());
}

void ProductManager::addToBatchLocked (product::Instance& record)
{
    for (auto& file : record.files)
    {
        if (file.verified && !file.isInstaller())
            continue;
        file.batch = downloadBatch;
        file.bytesDownloaded = 0;
    }
}

void ProductManager::makeIdle (product::Instance& record)
{
    const juce::ScopedLock sl (queueLock);
    record.activity = deferredDownloads.count (record.id) != 0 ? product::queued : product::idle;
}

//==============================================================================
void ProductManager::beginContentMove (const juce::String& family)
{
    const juce::ScopedLock sl (queueLock);
    ++movingFamilies[Talmo::foldedCase (family)];
}

void ProductManager::endContentMove (const juce::String& family)
{
    {
        const juce::ScopedLock sl (queueLock);
        const auto found = movingFamilies.find (Talmo::foldedCase (family));
        if (found == movingFamilies.end())
            return;
        if (--found->second == 0)
            movingFamilies.erase (found);
    }

    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    Talmo::callAsyncWhileAlive (this, [family] (ProductManager& manager) { manager.runAfterContentMove (family); });
}

bool ProductManager::isContentMoving (const juce::String& family) const
{
    const juce::ScopedLock sl (queueLock);
    return isContentMovingLocked (family);
}

bool ProductManager::isContentMovingLocked (const juce::String& family) const
{
    // A move names the family, a product its family text in capitals: they are the same family by the rule that
    // finds a family's products everywhere else.
    return !movingFamilies.empty() && movingFamilies.count (Talmo::foldedCase (family)) != 0;
}

void ProductManager::runAfterContentMove (const juce::String& family)
{
    std::vector<int> familyProducts;
    for (const auto& [id, record] : products)
        if (product::isOfFamily (record, family))
            familyProducts.push_back (id);

    for (const auto id : familyProducts)
        runAfterClaim (id);
}
