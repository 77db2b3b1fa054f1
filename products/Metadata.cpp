/*
 * Queues picture and product-detail requests on the message thread, but only when the cached copy
 * is older than the stamp the caller knows. An async update turns each queue into one batch
 * thread. Detail requests count as pending requests of the product manager from queueing on.
 * Requests still queued at destruction end their count here, and requests handed to a thread end
 * it there. Cached pictures are decoded only after their declared size passes a check.
 */
#include "products/Metadata.h"

#include "core/ApplicationDataFolder.h"
#include "core/Logging.h"
#include "core/PictureSize.h"
#include "core/WebPImageFormat.h"
#include "products/ControlCharacters.h"
#include "products/IconRequestThread.h"
#include "products/JsonRequestThread.h"

using Talmo::Logging;

namespace
{
/** A name taken from an address becomes a file in the cache folder: it must not name the folder, its parent or
    anything outside it. */
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf ("/\\") &&
           !Talmo::hasControlCharacter (name);
}

// Reads the leading decimal digits and stops at the first non-digit. "12345.png" gives 12345, and
// a text without leading digits gives 0.
juce::int64 leadingNumber (const juce::String& text)
{
    juce::int64 value = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Stopping once the value passes 2^50 keeps the next multiply by ten far from int64
        // overflow.
        if (value > (juce::int64) 1 << 50)
            break;
    }
    return value;
}
} // namespace

Metadata::Metadata (ProductManager& manager, Talmo::ServerLogin& login) : productManager (manager), serverLogin (login)
{
}

Metadata::~Metadata()
{
    // Without this cancel, a queued update could still start threads after the queues below are
    // cleared.
    cancelPendingUpdate();

    // Requests that never reached a thread still count as pending: they end here, once each.
    for (const auto& request : jsonRequests)
        productManager.endPendingRequest (request.pendingGeneration);
    jsonRequests.clear();

    // Every thread is signalled before any is deleted, so they wind down together instead of one
    // after another.
    for (auto* thread : requestThreads)
        thread->signalThreadShouldExit();
    requestThreads.clear(); // each waits for its own thread
}

juce::File Metadata::getPictureCacheFolder()
{
    return Talmo::getApplicationDataFolder().getChildFile ("cache").getChildFile ("images");
}

Metadata::PictureName Metadata::parsePictureAddress (const juce::String& url)
{
    // For ".../7_logo_12345.png" this gives "7_logo_12345.png", then "logo_12345.png" after the
    // first underscore. The result is the cache name "logo.png" with stamp 12345. SVG names keep
    // their prefix.
    auto fileName = url.fromLastOccurrenceOf ("/", false, false);
    if (!fileName.endsWithIgnoreCase (".svg"))
        fileName = fileName.fromFirstOccurrenceOf ("_", false, false);

    const auto extension = fileName.fromLastOccurrenceOf (".", true, false);
    const auto name = fileName.upToLastOccurrenceOf ("_", false, false);

    PictureName result;
    result.stamp =
        leadingNumber (fileName.fromLastOccurrenceOf ("_", false, false).upToLastOccurrenceOf (".", false, false));

    const auto cacheName = name + extension;
    if (isPlainFileName (cacheName))
        result.cacheName = cacheName;
    return result;
}

void Metadata::requestIcon (const std::string& url, std::function<void()> onDone)
{
    if (url.empty())
        return;

    const auto address = juce::String::fromUTF8 (url.c_str());
    const auto picture = parsePictureAddress (address);
    // An address without a stamp is never fetched, and nothing is logged.
    if (picture.stamp == 0)
        return;

    if (picture.cacheName.isEmpty())
    {
        Logging::logMessage ("Picture address refused: " + address, Logging::error);
        return;
    }

    const auto cacheFile = getPictureCacheFolder().getChildFile (picture.cacheName);
    const auto cachedSeconds =
        cacheFile.existsAsFile() ? cacheFile.getLastModificationTime().toMilliseconds() / 1000 : (juce::int64) 0;
    // The stamp counts as seconds against the file's modification time. A copy written at 12400 s
    // beats stamp 12345 and is kept.
    if (cachedSeconds >= picture.stamp)
        return;

    Request request;
    // A leading slash marks an address on the signed-in server.
    request.url = juce::URL (address.startsWith ("/") ? serverLogin.baseUrl + address : address);
    request.target = cacheFile;
    request.onDone = std::move (onDone);
    iconRequests.add (std::move (request));
    // Many requests made before the update runs share one batch thread.
    triggerAsyncUpdate();
}

juce::String Metadata::readCachedStamp (const juce::File& file)
{
    static const char key[] = "last_modification";
    constexpr size_t keyLength = sizeof (key) - 1;

    juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);
    const auto* data = static_cast<const char*> (mapped.getData());
    const auto size = mapped.getSize();
    if (data == nullptr || size <= 16)
        return {};

    const auto* end = data + size;
    const auto* place = std::search (data, end, key, key + keyLength);
    // This check guarantees a byte behind the key, so the search below starts inside the data.
    if (place == end || end - place < (std::ptrdiff_t) keyLength + 1)
        return {};

    // Behind the key's closing quote: the value's opening quote, then the text up to its closing one.
    const auto* opening = std::find (place + keyLength + 1, end, '"');
    if (opening == end)
        return {};
    const auto* closing = std::find (opening + 1, end, '"');
    // An empty value counts as missing, so such a file never looks current.
    if (closing == end || closing == opening + 1)
        return {};
    return juce::String::fromUTF8 (opening + 1, (int) (closing - opening - 1));
}

bool Metadata::requestJson (product::Instance& product, std::function<void()> onDone)
{
    const auto cacheFile = ProductManager::getCachedFileListFile (product.id);
    const auto stamp = readCachedStamp (cacheFile);
    // An empty stamp never matches, so a file without one is always fetched again.
    if (stamp.isNotEmpty() && stamp == juce::String::fromUTF8 (product.lastModification.c_str()))
        return true;

    Request request;
    request.productId = product.id;
    request.url = juce::URL (serverLogin.baseUrl + "/products/list/windows/" + juce::String (product.id) + ".json");
    request.target = cacheFile;
    request.onDone = std::move (onDone);
    // From here on the count is open. It is closed either by the destructor, if no thread took the
    // request, or by the batch thread.
    request.pendingGeneration = productManager.beginPendingRequest();
    jsonRequests.add (std::move (request));
    triggerAsyncUpdate();
    return false;
}

void Metadata::requestDetails (product::Instance& product)
{
    if (requestJson (product, {}))
    {
        productManager.loadCachedFileList (product);
        productManager.verifyProduct (product.id, false, false);
    }
}

void Metadata::handleAsyncUpdate()
{
    if (!iconRequests.isEmpty())
    {
        // The thread takes its own copy of the queue, so clearing it afterwards is safe.
        requestThreads.add (new IconRequestThread (iconRequests));
        iconRequests.clear();
    }

    if (!jsonRequests.isEmpty())
    {
        requestThreads.add (new JsonRequestThread (productManager, serverLogin, jsonRequests));
        jsonRequests.clear();
    }
}

juce::Image Metadata::loadPicture (const juce::File& file)
{
    if (file.hasFileExtension ("svg"))
        return {};

    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return {};

    // Pictures come from the service; one declaring a huge size would take all memory once decoded (and more with
    // the margins and blur the screens add), so the header is read first.
    const auto size = Talmo::readPictureSize (stream);
    if (!size.has_value())
        return {};
    if (size->width > maxPictureSide || size->height > maxPictureSide)
    {
        Logging::logMessage ("Picture too large to show (" + juce::String (size->width) + " x " +
                                 juce::String (size->height) + "): " + file.getFullPathName(),
                             Logging::warning);
        return {};
    }
    // Reading the header moved the stream, so it is rewound before decoding.
    stream.setPosition (0);

    Talmo::WebPImageFormat webp;
    // WebP is tried first. Everything else goes to whichever format JUCE recognises.
    if (webp.canUnderstand (stream))
    {
        stream.setPosition (0);
        return webp.decodeImage (stream);
    }
    stream.setPosition (0);
    return juce::ImageFileFormat::loadFrom (stream);
}
