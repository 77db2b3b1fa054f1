#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace Talmo
{

/** One HTTP(S) request performed through the HTTP library, read as a stream: the body is handed out as it arrives,
    and the transfer only moves while the owner is inside connect, read or setPosition. Another thread may cancel it
    at any time; a wait in progress then ends at once. */
class CurlInputStream : public juce::InputStream
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called while a post body is being sent; false aborts the request. */
        virtual bool sendProgress (CurlInputStream& stream, int bytesSent, int totalBytes) = 0;
    };

    CurlInputStream (const juce::URL& url, bool usePost);
    ~CurlInputStream() override;

    /** Adds request header lines ("Name: value", separated by line ends). */
    CurlInputStream& withExtraHeaders (const juce::String& headers);

    /** Connection time-out in milliseconds: negative for none (and no abort of a stalled transfer), 0 for the
        default of 5 seconds. */
    CurlInputStream& withConnectionTimeout (int milliseconds);

    /** How many redirects are followed (5 unless set); 0 hands out the redirect reply itself. */
    CurlInputStream& withRedirectLimit (int limit);

    /** Replaces the method sent ("GET", or "POST" for a post request). */
    CurlInputStream& withRequestCommand (const juce::String& command);

    /** Attaches a file to a post request, which then goes out as a multipart form with the address's parameters as
        its other fields. */
    CurlInputStream& withFileToUpload (const juce::String& fieldName, const juce::File& file,
                                       const juce::String& mimeType);

    /** Starts the request and waits for the first body bytes or the end of the transfer. A transfer that ends with
        a library error still connects (see getTransferError); false when the request could not be made, was
        cancelled or the listener aborted it. A second call only tells whether the transfer is still healthy. */
    bool connect (Listener* listener);

    /** -1 until connected or when no reply came. */
    int getStatusCode() const;

    /** The last response's headers (names compared ignoring case; repeated names joined by ","). */
    juce::StringPairArray getResponseHeaders() const;

    /** 0 while the transfer is healthy; otherwise the library's result code for the transfer, a multi-interface
        code, or -1 for a failed socket wait. */
    int getTransferError() const;

    /** True once the transfer has ended normally: not cut short, not failed, not cancelled. Only then is a body
        without an announced length known to be whole. */
    bool wasTransferComplete() const;

    /** The library's error message (cleared by this call), followed by " [code]" when a library call failed. */
    juce::String getErrorText();

    /** Ends the transfer; safe from any thread, also while another thread waits in connect or read. */
    void cancel();

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;

    /** Forward only: skipping ahead drops body bytes; a position before the current one fails. */
    bool setPosition (juce::int64 newPosition) override;

private:
    struct State;
    std::unique_ptr<State> state;
    bool connected = false;

    bool connectWith (std::function<bool (int, int)> progress);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurlInputStream)
};

} // namespace Talmo
