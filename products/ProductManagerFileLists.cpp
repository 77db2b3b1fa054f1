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
    if (text.isEmpty())
        return false;

    auto parsed = juce::JSON::parse (text);
    if (parsed.getDynamicObject() == nullptr)
        return false;

    product.fileListBusy = true;

    // The record may be gone by the time this runs (a reset between); it is only touched when the table still
    // holds this very record.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ProductManager> (this), record = &product, id = product.id,
         list = std::move (parsed)]
        {
            auto* manager = weak.get();
            if (manager == nullptr)
                return;
            const auto found = manager->products.find (id);
            if (found == manager->products.end() || &found->second != record)
                return;
            manager->parseFileList (*record, list);
        });
    return true;
}

void ProductManager::parseFileList (product::Instance& product, const juce::var& list)
{
    product.files.clear();
    product.urls.clear();

    if (auto* urls = list["urls"].getDynamicObject())
        for (const auto& property : urls->getProperties())
            product.urls[(int) crcKey (property.name.toString())] = property.value.toString().toStdString();

    if (auto* files = list["files"].getArray())
    {
        for (const auto& element : *files)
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
            product.files.push_back (file);
        }
    }

    if (auto* object = list.getDynamicObject(); object != nullptr && object->hasProperty ("total_length"))
        product.totalLength = int64Of (list["total_length"]);

    sendFileListUpdated (product.id);
    product.fileListBusy = false;
}

void ProductManager::loadCachedFileList (product::Instance& product)
{
    const auto file = getCachedFileListFile (product.id);
    if (file.existsAsFile())
        taskPool.addJob (new UpdateFileListJob (*this, product, file), true);
}
