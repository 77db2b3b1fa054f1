/*
 * Looks up, filters and measures product records and the download queue, and cancels downloads.
 * Records live in products keyed by id, with productIds in the order they were added; addProduct
 * writes under productsLock, while findRecord skips the lock on the message thread. Queue
 * questions and the batch getters take queueLock, and the batch getters add up only files whose
 * batch equals downloadBatch. cancelDownload flags live jobs under liveJobsLock and removes them
 * from their pools after releasing it; cancelAllDownloads empties the queue first, then cancels
 * each product it held.
 */
#include "products/DownloadJob.h"
#include "products/FamilyMatch.h"
#include "products/ProductManager.h"
#include "products/VerifyJob.h"
#include "products/WildcardPattern.h"

#include "core/Logging.h"

using Talmo::Logging;

namespace
{
// Longest wait, in milliseconds, for a removed download or verification job to stop.
constexpr int jobStopTimeoutMs = 5000;

// Outdated products count as installed for the filters and the uninstall check.
bool countsAsInstalled (int status)
{
    return status == product::installed || status == product::outdated;
}

// A non-breaking space becomes a plain one, so search patterns and name sorting treat both alike.
juce::String withBlanks (const juce::String& name)
{
    return name.replaceCharacter ((juce::juce_wchar) 0x00a0, ' ');
}

/** Leading decimal digits of a part of the date text; 0 when there are none. */
int leadingNumber (const std::string& text, size_t start, size_t length)
{
    // Stops at the first non-digit or at the end of the text; for "12a4" from 0 with length 4 it
    // gives 12.
    int value = 0;
    for (size_t i = start; i < start + length && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

bool ProductManager::isNewPaymentDate (const std::string& paymentDate)
{
    // Only the positions are read: year at 0 to 3, month at 5 and 6, day at 8 and 9; the
    // separators are not checked.
    const auto year = leadingNumber (paymentDate, 0, 4);
    const auto month = leadingNumber (paymentDate, 5, 2);
    const auto day = leadingNumber (paymentDate, 8, 2);
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;

    // juce::Time counts months from zero, hence month - 1; the last argument makes it local
    // midnight.
    const juce::Time midnight (year, month - 1, day, 0, 0, 0, 0, true);
    // New when fewer than 31 days have passed since that midnight; a date still ahead gives a
    // negative count and also counts as new.
    return (juce::Time::getCurrentTime() - midnight).inDays() < 31.0;
}

product::Instance& ProductManager::getProduct (int productId)
{
    if (auto* record = findRecord (productId))
        return *record;

    // Every lookup of an unknown id is logged.
    Logging::logMessage ("Unknown product id: " + juce::String (productId), Logging::error);

    // Shared by every unknown id: callers only read it, writers check hasProduct first.
    static product::Instance empty;
    return empty;
}

bool ProductManager::hasProduct (int productId) const
{
    return findRecord (productId) != nullptr;
}

product::Instance* ProductManager::findRecord (int productId) const
{
    const auto find = [this, productId]
    {
        const auto found = products.find (productId);
        // The method is const but callers receive a record they may change, hence the cast.
        return found != products.end() ? const_cast<product::Instance*> (&found->second) : nullptr;
    };

    // The message thread is the table's only writer: it reads it without the lock, which every paint and sort
    // comparison would otherwise take.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return find();

    // Other threads read under the read lock; addProduct holds the write lock while it changes the
    // table.
    const juce::ScopedReadLock sl (productsLock);
    return find();
}

std::shared_ptr<ProductManager::RecordKeeper> ProductManager::keepRecords() const
{
    const juce::ScopedReadLock sl (productsLock);
    return recordKeeper;
}

void ProductManager::addProduct (product::Instance&& record)
{
    // An id with no remembered state starts as unknown with nothing completed.
    const auto known = knownStates.find (record.id);
    if (known == knownStates.end())
    {
        record.status = product::unknown;
        record.completion = 0.0;
    }
    else
    {
        const auto& state = known->second;
        // An empty folder means none was recorded; a relative path counts as gone.
        auto stillThere = [] (const juce::String& folder)
        { return folder.isEmpty() || (juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory()); };
        const bool presetsStillThere = stillThere (state.presetFolder);
        const bool samplesStillThere = stillThere (state.sampleFolder);

        // If either remembered folder has disappeared, the product is reported as not installed.
        if (presetsStillThere && samplesStillThere)
        {
            record.status = state.status;
            record.completion = state.completion;
        }
        else
        {
            record.status = product::notInstalled;
            record.completion = 0.0;
        }
    }

    // Only the table change is locked; the status above is worked out before.
    const juce::ScopedWriteLock sl (productsLock);
    productIds.push_back (record.id);
    products[record.id] = std::move (record);
}

void ProductManager::filterProducts (const juce::String& searchText, int filter)
{
    // Leading stars are trimmed and the text wrapped in stars, so "*pad" becomes "*pad*" and
    // matches anywhere in the name.
    const WildcardPattern pattern ("*" + searchText.trimCharactersAtStart ("*") + "*");

    for (auto& [id, record] : products)
    {
        // A name that does not match hides the record whatever the filter.
        if (!pattern.matches (withBlanks (record.displayName)))
        {
            record.visible = false;
            continue;
        }

        const int status = record.status;
        const int activity = record.activity;

        // Filter codes: 0 all, 1 installed or outdated, 2 the rest, 3 outdated, 4 busy, 5 free, 6
        // recently paid; any other code hides everything.
        switch (filter)
        {
            case 0:
                record.visible = true;
                break;
            case 1:
                record.visible = countsAsInstalled (status);
                break;
            case 2:
                record.visible = !countsAsInstalled (status);
                break;
            case 3:
                record.visible = status == product::outdated;
                break;
            case 4:
                record.visible =
                    activity == product::queued || activity == product::downloading || activity == product::verifying;
                break;
            case 5:
                record.visible = record.free;
                break;
            case 6:
                record.visible = isNewPaymentDate (record.paymentDate);
                break;
            default:
                record.visible = false;
                break;
        }
    }
}

juce::int64 ProductManager::getInstalledSize (const juce::String& family) const
{
    juce::int64 total = 0;
    // Scaled by completion: a total length of 1,000,000 bytes at completion 0.25 adds 250,000.
    for (const auto& [id, record] : products)
        if (product::isOfFamily (record, family))
            total += (juce::int64) ((double) record.totalLength * record.completion.load());
    return total;
}

bool ProductManager::isUninstallable (int productId) const
{
    const auto found = products.find (productId);
    if (found == products.end() || !countsAsInstalled (found->second.status))
        return false;

    // Any installed parent blocks uninstalling; parent ids missing from the table are ignored.
    for (auto parentId : found->second.parents)
    {
        const auto parent = products.find (parentId);
        if (parent != products.end() && countsAsInstalled (parent->second.status))
            return false;
    }
    return true;
}

bool ProductManager::displayNameLess (int productIdA, int productIdB) const
{
    const auto a = products.find (productIdA);
    const auto b = products.find (productIdB);
    // An unknown id is never less than anything, so it sorts as equal.
    if (a == products.end() || b == products.end())
        return false;

    // Natural, case-insensitive order: "Pad 2" comes before "Pad 10".
    return withBlanks (a->second.displayName).compareNatural (withBlanks (b->second.displayName), false) < 0;
}

ProductManager::MissingExpansions ProductManager::getMissingExpansions (int productId)
{
    MissingExpansions missing;
    if (!hasProduct (productId))
        return missing;

    const auto& family = products.at (productId).family;
    // getQueuePosition below takes queueLock again while it is held here.
    const juce::ScopedLock sl (queueLock);

    for (const auto& [id, record] : products)
    {
        // Counts the other not-installed expansions of the same family that are out of development
        // and not queued.
        if (id == productId || record.family != family || record.category != "exp" || record.inDevelopment ||
            record.status != product::notInstalled || getQueuePosition (id) >= 0)
            continue;

        ++missing.count;
        missing.bytes += record.totalLength;
    }
    return missing;
}

//==============================================================================
int ProductManager::getQueueSize() const
{
    const juce::ScopedLock sl (queueLock);
    return queue.size();
}

int ProductManager::getQueuePosition (int productId) const
{
    const juce::ScopedLock sl (queueLock);
    // Index from the front of the queue, 0 first; -1 when the product is not queued.
    for (int i = 0; i < queue.size(); ++i)
        if (queue.getReference (i).product->id == productId)
            return i;
    return -1;
}

// Takes no lock itself: callers hold queueLock. Only the first entry matching both record and kind
// is removed.
void ProductManager::removeQueueEntry (const product::Instance& record, int kind)
{
    for (int i = 0; i < queue.size(); ++i)
    {
        if (queue.getReference (i).product == &record && queue.getReference (i).kind == kind)
        {
            queue.remove (i);
            return;
        }
    }
}

bool ProductManager::isQueuedForVerify (int productId) const
{
    const juce::ScopedLock sl (queueLock);
    // Only the product's first entry decides.
    for (const auto& entry : queue)
        if (entry.product->id == productId)
            return entry.kind == QueueEntry::verify;
    return false;
}

bool ProductManager::hasQueuedDownloads() const
{
    const juce::ScopedLock sl (queueLock);
    for (const auto& entry : queue)
        if (entry.kind == QueueEntry::download)
            return true;
    return false;
}

bool ProductManager::queueHasInstaller() const
{
    const juce::ScopedLock sl (queueLock);
    // Looks only through the files of products queued for download.
    for (const auto& entry : queue)
        if (entry.kind == QueueEntry::download)
            for (const auto& file : entry.product->files)
                if (file.isInstaller())
                    return true;
    return false;
}

juce::int64 ProductManager::getBatchBytesTotal() const
{
    // The lock is needed because applyFileList replaces a record's files under it.
    const juce::ScopedLock sl (queueLock);
    juce::int64 total = 0;
    for (const auto& [id, record] : products)
        for (const auto& file : record.files)
            if (file.batch == downloadBatch)
                total += file.size;
    return total;
}

juce::int64 ProductManager::getBatchBytesDone() const
{
    const juce::ScopedLock sl (queueLock);
    juce::int64 done = 0;
    for (const auto& [id, record] : products)
        for (const auto& file : record.files)
            if (file.batch == downloadBatch)
                done += file.bytesDownloaded.load();
    return done;
}

int ProductManager::getBatchFileCount() const
{
    const juce::ScopedLock sl (queueLock);
    int count = 0;
    for (const auto& [id, record] : products)
        for (const auto& file : record.files)
            if (file.batch == downloadBatch)
                ++count;
    return count;
}

int ProductManager::getBatchFilesDone() const
{
    const juce::ScopedLock sl (queueLock);
    int count = 0;
    for (const auto& [id, record] : products)
        for (const auto& file : record.files)
            if (file.batch == downloadBatch && file.bytesDownloaded.load() == file.size)
                ++count;
    return count;
}

//==============================================================================
void ProductManager::cancelDownload (int productId, bool removeFilesIfNew)
{
    if (!hasProduct (productId))
    {
        Logging::logMessage ("Invalid product id: " + juce::String (productId), Logging::error);
        return;
    }

    auto& record = products.at (productId);
    // Files are removed only for a product on its first download, one not yet installed.
    const bool removeFiles =
        removeFilesIfNew && record.activity == product::downloading && record.status == product::notInstalled;

    // A download waiting for the product goes first: removing the job that holds the product would start it.
    {
        const juce::ScopedLock sl (queueLock);
        cancelWaitingDownloadLocked (record);
    }

    juce::Array<DownloadJob*> downloads;
    juce::Array<VerifyJob*> verifications;
    {
        // A listed job is alive while the lock is held, so its flags can be set here.
        const juce::ScopedLock sl (liveJobsLock);
        for (int i = liveDownloadJobs.size(); --i >= 0;)
        {
            auto* job = liveDownloadJobs.getUnchecked (i);
            if (job->productId != productId)
                continue;

            job->removeFilesOnCancel = removeFiles;
            job->cancelled = true;
            downloads.add (job);
        }
        for (int i = liveVerifyJobs.size(); --i >= 0;)
            if (liveVerifyJobs.getUnchecked (i)->productId == productId)
                verifications.add (liveVerifyJobs.getUnchecked (i));
    }

    if (!downloads.isEmpty())
    {
        // Batch 0 drops this product's files from the current batch totals.
        const juce::ScopedLock sl (queueLock);
        for (auto& file : record.files)
            file.batch = 0;
    }

    // The pool only compares the pointer: a job that has ended meanwhile is simply not found.
    for (auto* job : downloads)
        downloadPool.removeJob (job, true, jobStopTimeoutMs);

    // Each verification is stopped, then the product is set idle, its verify entry removed and the
    // new queue size sent.
    for (auto* job : verifications)
    {
        taskPool.removeJob (job, true, jobStopTimeoutMs);

        const juce::ScopedLock sl (queueLock);
        record.activity = product::idle;
        removeQueueEntry (record, QueueEntry::verify);
        sendQueueSizeChange (queue.size());
    }
}

void ProductManager::cancelAllDownloads (bool removeFilesIfNew)
{
    juce::Array<QueueEntry> entries;
    {
        const juce::ScopedLock sl (queueLock);
        // Swapping leaves the queue empty in one step, under the lock.
        entries.swapWith (queue);

        // A verify entry without a job any more would otherwise leave its product "queued" for good.
        for (const auto& entry : entries)
            if (entry.kind == QueueEntry::verify)
                entry.product->activity = product::idle;

        sendQueueSizeChange (0);
    }

    // Without the queue lock: waiting for a running job while holding it would stall every job that needs it.
    for (int i = entries.size(); --i >= 0;)
        cancelDownload (entries.getReference (i).product->id, removeFilesIfNew);
}
