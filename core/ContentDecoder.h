#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace Talmo
{

/** Decodes a reply body sent with a content encoding (gzip or deflate) as it arrives, and tells whether the
    compressed stream came to its end. The HTTP library decodes such bodies too, but takes a compressed stream that
    breaks off inside a complete reply for a whole body; decoding here lets a cut-short body count as one. */
class ContentDecoder
{
public:
    ContentDecoder();
    ~ContentDecoder();

    /** What requests offer to the server in their Accept-Encoding header: the encodings decoded here. */
    static const char* acceptedEncodings();

    /** Starts a new body with the reply's Content-Encoding value (empty or "identity": passed through unchanged).
        False when the encoding is not one decoded here. */
    bool start (const juce::String& contentEncoding);

    using Output = std::function<bool (const char* data, size_t size)>;

    /** Decodes the next received bytes, handing the decoded ones to output; false when the data is not valid in its
        encoding, when output answered false, or when bytes follow the end of the compressed stream. */
    bool decode (const char* data, size_t size, const Output& output);

    /** True when the body as received so far is whole: its compressed stream has ended (always for an unencoded
        body). */
    bool hasEnded() const;

    /** Why the body is not usable, when it is not; empty otherwise. */
    juce::String getError() const { return error; }

private:
    struct Inflater;
    std::unique_ptr<Inflater> inflater;
    bool encoded = false, ended = false, firstBytes = true, rawDeflate = false;
    juce::String error;

    bool restartAsRawDeflate();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentDecoder)
};

} // namespace Talmo
