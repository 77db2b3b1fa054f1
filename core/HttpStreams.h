#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace Talmo
{

/** Opens an address for reading: a local file directly, anything else as one HTTP(S) request. Null when the file
    cannot be opened, or the request could not be made or failed in the HTTP library; a reply with an error status
    still gives a stream, and statusCode tells the caller. */
std::unique_ptr<juce::InputStream>
createInputStream (const juce::URL& url, bool usePost,
                   bool (*progressFunction) (void* context, int bytesSent, int totalBytes), void* context,
                   juce::String extraHeaders, int timeOutMs, juce::StringPairArray* responseHeaders, int* statusCode,
                   int numRedirects, juce::String requestCommand);

/** Appends the whole reply body to dest; false when no stream could be opened or the body arrived cut short
    (dest is then left as it was). */
bool readEntireBinaryStream (const juce::URL& url, juce::MemoryBlock& dest, bool usePost = false,
                             juce::StringPairArray* responseHeaders = nullptr);

/** The whole reply body as text; empty when no stream could be opened or the body arrived cut short. */
juce::String readEntireTextStream (const juce::URL& url, bool usePost = false);

/** "curl " and the HTTP library's version, for the start-up log line. */
juce::String getCurlVersionText();

} // namespace Talmo
