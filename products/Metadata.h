#pragma once

#include "core/ServerLogin.h"
#include "products/ProductManager.h"

#include <functional>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <string>

/** The screens' cache of product pictures ("cache/images/") and product details ("cache/products/<id>.json") in
    the application data folder. Whatever is not current on disk is queued on the message thread and fetched in
    batches, each batch on a thread of its own over one set of parallel transfers; results are written to the cache
    and handed back while the thread holds the message manager's lock. A detail request counts as a pending request
    of the product manager from being queued until its answer has been dealt with (or dropped), which holds back the
    automatic updates. */
class Metadata : public juce::AsyncUpdater
{
public:
    struct Request
    {
        int productId = 0; // 0 for pictures
        juce::URL url;
        juce::File target;
        std::function<void()> onDone;
        int pendingGeneration = 0; // the product manager's generation the detail request was counted in
    };

    class IconRequestThread;
    class JsonRequestThread;

    Metadata (ProductManager& productManager, Talmo::ServerLogin& serverLogin);
    ~Metadata() override;

    /** Queues the picture unless its cached copy is at least as new as the stamp in the address's file name. When
        the copy is current nothing happens and onDone is not called: the caller reads the cached file. */
    void requestIcon (const std::string& url, std::function<void()> onDone);

    /** True when the cached details carry the product's catalogue stamp (nothing queued); else queues a request and
        answers false. A queued request loads and verifies the product itself when its answer arrives; its onDone
        travels with it and is not called. */
    bool requestJson (product::Instance& product, std::function<void()> onDone);

    /** requestJson for a page that shows the product: current cached details load its file list and verify it
        (quickly) at once; otherwise the queued request does both when its answer arrives. */
    void requestDetails (product::Instance& product);

    void handleAsyncUpdate() override;

    /** The cached copy's name ("logo.png") and the stamp of a picture address; an empty name when the address
        gives no usable plain file name. */
    struct PictureName
    {
        juce::String cacheName;
        juce::int64 stamp = 0;
    };
    static PictureName parsePictureAddress (const juce::String& url);

    static juce::File getPictureCacheFolder();

    /** The stamp a cached details file carries ("last_modification"), found by a byte scan without parsing; empty
        when the file, the key or its value is missing. */
    static juce::String readCachedStamp (const juce::File& file);

    /** Decodes a cached picture: PNG, JPEG and GIF through JUCE, WebP through libwebp. SVG pictures stay files for
        the screens to draw; they, anything unreadable, and a picture whose header declares more than maxPictureSide
        pixels on a side (refused before decoding) give a null image. */
    static juce::Image loadPicture (const juce::File& file);
    static constexpr int maxPictureSide = 4096;

    ProductManager& productManager;
    Talmo::ServerLogin& serverLogin;
    juce::Array<Request> iconRequests;
    juce::Array<Request> jsonRequests;
    juce::OwnedArray<juce::Thread> requestThreads;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Metadata)
};
