#include "products/CallAsyncWhileAlive.h"
#include "products/ProductManager.h"
#include "products/UpdateFileListJob.h"

#include "core/ApplicationDataFolder.h"
#include "core/IsoTime.h"

namespace
{
juce::int64 int64Of (const juce::var& value)
{
    return value.isString() ? value.toString().getLargeIntValue() : (juce::int64) value;
}

/** The decimal text of an unsigned 32-bit number; anything else reads as far as its digits go, wrapping. */
juce::uint32 crcKey (const juce::String& text)
{
    juce::uint32 value = 0;
    for (auto p = text.getCharPointer(); *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + (juce::uint32) (*p - '0');
    return value;
}
} // namespace

juce::File ProductManager::getCachedFileListFile (int productId)
{
    return Talmo::getApplicationDataFolder()
        .getChildFile ("cache")
        .getChildFile ("products")
        .getChildFile (juce::String (productId) + ".json");
}

bool ProductManager::updateFileList (product::Instance& product, juce::String text)
{
    return updateFileList (product, std::move (text), 0, nullptr);
}

bool ProductManager::updateFileList (product::Instance& product, juce::String text, juce::uint64 claimSerial,
                                     std::shared_ptr<std::atomic<bool>> applied)
{
    if (text.isEmpty())
        return false;

    auto parsed = juce::JSON::parse (text);
    if (parsed.getDynamicObject() == nullptr)
        return false;

    // Readers wait only for a list that can be applied at once; one for a product another job holds waits itself.
    {
        const juce::ScopedLock sl (queueLock);
        const bool ownList = claimSerial != 0 && isClaimCurrentLocked (product.id, claimSerial);
        if (ownList || !isBusyLocked (product) || isHeldByWaitingVerificationLocked (product))
            product.fileListBusy = true;
    }

    // The record may be gone by the time this runs (a reset between); it is only touched when the table is still
    // the one it belongs to.
    Talmo::callAsyncWhileAlive (this,
                                [record = &product, id = product.id, generation = tableGeneration.load(), claimSerial,
                                 applied, list = std::move (parsed)] (ProductManager& manager)
                                {
                                    if (manager.tableGeneration.load() != generation ||
                                        manager.findRecord (id) != record)
                                        return;
                                    manager.receiveFileList (*record, list, claimSerial);
                                    if (applied != nullptr)
                                        applied->store (true);
                                });
    return true;
}

void ProductManager::receiveFileList (product::Instance& product, const juce::var& list, juce::uint64 claimSerial)
{
    {
        const juce::ScopedLock sl (queueLock);
        const bool ownList = claimSerial != 0 && isClaimCurrentLocked (product.id, claimSerial);

        // A verification asked for after the list (the screens ask for one right after loading the cached list) and
        // not yet looking at the files judges by it: it waits until the list is in place.
        const bool forWaitingVerification = !ownList && isHeldByWaitingVerificationLocked (product);
        if (!ownList && !forWaitingVerification && isBusyLocked (product))
        {
            // The running job keeps the list it works with; this one replaces it once the job has ended.
            pendingFileLists[product.id] = list;
            product.fileListBusy = false;
            return;
        }

        if (forWaitingVerification)
            product.fileListBusy = true;

        // A list that arrives meanwhile must be newer than this one to replace it after the job.
        if (ownList)
            jobListStamps[product.id] = getFileListStamp (list);
    }
    applyFileList (product, list);
}

juce::String ProductManager::getFileListStamp (const juce::var& list)
{
    return list["last_modification"].toString();
}

void ProductManager::parseFileList (product::Instance& product, const juce::var& list)
{
    receiveFileList (product, list, 0);
}

void ProductManager::applyFileList (product::Instance& product, const juce::var& list)
{
    std::vector<product::Filesystem::File> files;
    std::unordered_map<int, std::string> urls;

    if (auto* addresses = list["urls"].getDynamicObject())
        for (const auto& property : addresses->getProperties())
            urls[(int) crcKey (property.name.toString())] = property.value.toString().toStdString();

    if (auto* entries = list["files"].getArray())
    {
        for (const auto& element : *entries)
        {
            const auto name = element["NAME"].toString();
            if (name.endsWithIgnoreCase (".nksf") || name.contains ("$nks_system$"))
                continue;

            product::Filesystem::File file;
            file.name = name.toStdString();
            file.size = int64Of (element["SIZE"]);
            file.crc32c = int64Of (element["CRC32C"]);
            if (auto* object = element.getDynamicObject(); object != nullptr && object->hasProperty ("MTIME"))
                file.modificationTime = Talmo::parseIsoTime (element["MTIME"].toString());
            files.push_back (file);
        }
    }

    {
        // The batch getters read the lists under the queue lock.
        const juce::ScopedLock sl (queueLock);
        product.files = std::move (files);
        product.urls = std::move (urls);
        if (auto* object = list.getDynamicObject(); object != nullptr && object->hasProperty ("total_length"))
            product.totalLength = int64Of (list["total_length"]);
    }

    sendFileListUpdated (product.id);
    product.fileListBusy = false;
}

void ProductManager::loadCachedFileList (product::Instance& product)
{
    const auto file = getCachedFileListFile (product.id);
    if (file.existsAsFile())
        taskPool.addJob (new UpdateFileListJob (*this, product, file), true);
}
