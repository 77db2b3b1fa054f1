/*
 * Turns an address into a readable stream. Local files are opened directly. Any other address goes
 * through a CurlInputStream, which is given its headers, timeout, request command and redirect
 * limit before connect runs the request. A caller's plain function-pointer progress callback is
 * wrapped in a listener object for that connect call. The two read helpers call createInputStream
 * with five redirects and the default timeout, then use readWholeBody to turn down bodies whose
 * transfer ended early or whose length differs from the announced total.
 */
#include "core/HttpStreams.h"

#include "core/CurlInputStream.h"
#include "core/CurlManager.h"

namespace Talmo
{

namespace
{
struct ProgressFunctionListener : public CurlInputStream::Listener
{
    ProgressFunctionListener (bool (*f) (void*, int, int), void* c) : function (f), context (c) {}

    // The callback's return value is passed back to the stream unchanged as the listener's answer.
    bool sendProgress (CurlInputStream&, int bytesSent, int totalBytes) override
    {
        return function (context, bytesSent, totalBytes);
    }

    bool (*function) (void*, int, int);
    void* context;
};

/** Reads the rest of the stream into dest; false when the reply was cut short (dest then unchanged). */
bool readWholeBody (juce::InputStream& stream, juce::MemoryBlock& dest)
{
    juce::MemoryBlock body;
    stream.readIntoMemoryBlock (body);

    // Only a CurlInputStream can report whether its transfer finished, so a local file stream is
    // taken as complete once it has been read.
    if (auto* http = dynamic_cast<CurlInputStream*> (&stream))
    {
        const auto announced = http->getTotalLength();
        // Example: a reply that announces 1000 bytes but delivers 600 fails here even when the
        // transfer reports completion. A negative total, meaning the length is unknown, skips the
        // length check.
        if (!http->wasTransferComplete() || (announced >= 0 && http->getPosition() != announced))
            return false;
    }

    // Appending only after the checks leaves dest untouched on failure and keeps any bytes it held
    // before the call.
    dest.append (body.getData(), body.getSize());
    return true;
}
} // namespace

std::unique_ptr<juce::InputStream> createInputStream (const juce::URL& url, bool usePost,
                                                      bool (*progressFunction) (void*, int, int), void* context,
                                                      juce::String extraHeaders, int timeOutMs,
                                                      juce::StringPairArray* responseHeaders, int* statusCode,
                                                      int numRedirects, juce::String requestCommand)
{
    if (url.isLocalFile())
    {
        auto fileStream = url.getLocalFile().createInputStream();
        // A file that exists but cannot be opened gives null rather than an unusable stream.
        return fileStream != nullptr && fileStream->openedOk() ? std::move (fileStream) : nullptr;
    }

    auto stream = std::make_unique<CurlInputStream> (url, usePost);

    // The listener is owned here until this function returns. Connect gets a raw pointer to it, or
    // null when no progress function was given.
    std::unique_ptr<ProgressFunctionListener> listener;
    if (progressFunction != nullptr)
        listener = std::make_unique<ProgressFunctionListener> (progressFunction, context);

    if (extraHeaders.isNotEmpty())
        stream->withExtraHeaders (extraHeaders);
    // A timeout of zero keeps the stream's own connection timeout.
    if (timeOutMs != 0)
        stream->withConnectionTimeout (timeOutMs);
    stream->withRequestCommand (requestCommand);
    stream->withRedirectLimit (numRedirects);

    const bool connected = stream->connect (listener.get());

    // Status and headers are copied out before the failure check, so callers see them even when
    // null is returned.
    if (statusCode != nullptr)
        *statusCode = stream->getStatusCode();
    if (responseHeaders != nullptr)
        *responseHeaders = stream->getResponseHeaders();

    // Only a failed connect or a transfer error gives null; an HTTP error status alone still
    // returns the stream.
    if (!connected || stream->getTransferError() != 0)
        return nullptr;

    return stream;
}

bool readEntireBinaryStream (const juce::URL& url, juce::MemoryBlock& dest, bool usePost,
                             juce::StringPairArray* responseHeaders)
{
    auto stream = createInputStream (url, usePost, nullptr, nullptr, {}, 0, responseHeaders, nullptr, 5, {});
    return stream != nullptr && readWholeBody (*stream, dest);
}

juce::String readEntireTextStream (const juce::URL& url, bool usePost)
{
    auto stream = createInputStream (url, usePost, nullptr, nullptr, {}, 0, nullptr, nullptr, 5, {});
    juce::MemoryBlock body;

    if (stream == nullptr || !readWholeBody (*stream, body))
        return {};

    // The false argument makes the text stream read body in place; body outlives it within this
    // function.
    juce::MemoryInputStream text (body, false);
    return text.readEntireStreamAsString();
}

juce::String getCurlVersionText()
{
    // Every "-DEV" is removed from the library's version text.
    return ("curl " + CurlManager::getLibraryVersion()).replace ("-DEV", "");
}

} // namespace Talmo
