#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <mutex>

namespace Talmo
{

class CurlInputStream;

/** Reads one https address on a thread of its own and hands the result to a callback on the message thread: into
    memory, or, when given a destination file, into a temporary file beside it that replaces the destination only
    once the whole body has arrived.

    Only a complete 200 reply over https counts: local files, other schemes, error replies and cut-short bodies all
    fail. Destroying the object cancels a request in progress and waits for the thread to end; the thread is never
    killed. A callback that is pending then is not called.
*/
class AsyncDownload final : private juce::Thread, private juce::AsyncUpdater
{
public:
    using Callback = std::function<void (AsyncDownload*, juce::MemoryBlock data, bool ok)>;

    /** Starts at once. timeoutMs is the connection time-out; 0 takes the default of the HTTP layer. */
    AsyncDownload (const juce::URL& url, Callback callback, int timeoutMs);

    /** The same, with the body written to `destination` (data stays empty). */
    AsyncDownload (const juce::URL& url, const juce::File& destination, Callback callback, int timeoutMs);

    ~AsyncDownload() override;

    /** Ends the request as soon as possible (it then fails); safe from any thread. */
    void cancel();

    /** Blocks until the request has ended; returns its ok flag and hands over the data. For callers on worker
        threads that want the result there rather than on the message thread. A stop test, when given, is asked
        every few milliseconds: once it answers true the request is cancelled (and fails). */
    bool waitForResult (juce::MemoryBlock& result, const std::function<bool()>& shouldStop = {});

    /** The request itself, on the calling thread: true when a whole 200 reply was read (into data, or into the
        destination file when there is one). */
    bool fetch (juce::MemoryBlock& data);

    const juce::URL url;
    const Callback callback;
    const int timeoutMs;

private:
    void run() override;
    void handleAsyncUpdate() override;
    bool readBody (CurlInputStream& stream, juce::MemoryBlock& data);

    const juce::File destination;
    bool ok = false;
    juce::MemoryBlock data;

    std::mutex streamLock;
    CurlInputStream* activeStream = nullptr; // guarded by streamLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncDownload)
};

} // namespace Talmo
