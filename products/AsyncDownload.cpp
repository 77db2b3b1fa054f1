#include "products/AsyncDownload.h"

#include "core/CurlInputStream.h"
#include "core/Logging.h"

namespace Talmo
{

AsyncDownload::AsyncDownload (const juce::URL& u, Callback c, int timeout)
    : AsyncDownload (u, juce::File(), std::move (c), timeout)
{
}

AsyncDownload::AsyncDownload (const juce::URL& u, const juce::File& target, Callback c, int timeout)
    : juce::Thread ("AsyncDownload"), url (u), callback (std::move (c)), timeoutMs (timeout), destination (target)
{
    startThread (juce::Thread::Priority::low);
}

AsyncDownload::~AsyncDownload()
{
    cancel();
    waitForThreadToExit (-1);
    cancelPendingUpdate();
}

void AsyncDownload::cancel()
{
    signalThreadShouldExit();

    const std::lock_guard<std::mutex> lock (streamLock);
    if (activeStream != nullptr)
        activeStream->cancel();
}

bool AsyncDownload::waitForResult (juce::MemoryBlock& result, const std::function<bool()>& shouldStop)
{
    if (shouldStop == nullptr)
        waitForThreadToExit (-1);

    while (shouldStop != nullptr && !waitForThreadToExit (10))
        if (shouldStop())
            cancel();

    result = std::move (data);
    return ok;
}

void AsyncDownload::run()
{
    ok = fetch (data);

    // A caller that waits for the result on its own thread has no callback, and may destroy this object there as
    // soon as the thread has ended: a message posted now could reach handleAsyncUpdate while it is being destroyed.
    if (callback != nullptr)
        triggerAsyncUpdate();
}

void AsyncDownload::handleAsyncUpdate()
{
    // The callback may delete this object (a new request replaces it), so nothing of it is used afterwards.
    if (auto function = callback)
        function (this, data, ok);
}

bool AsyncDownload::fetch (juce::MemoryBlock& result)
{
    const auto address = url.toString (false);

    // What the service names here is run as a program: a local file or a plain-text address would let anyone who
    // can change the reply, or the files of this machine, choose it.
    if (!address.startsWithIgnoreCase ("https://"))
    {
        Logging::logMessage ("Download refused, not an https address: " + address, Logging::error);
        return false;
    }

    CurlInputStream stream (url, false);
    if (timeoutMs != 0)
        stream.withConnectionTimeout (timeoutMs);
    stream.withRedirectLimit (5);

    {
        const std::lock_guard<std::mutex> lock (streamLock);
        if (threadShouldExit())
            return false;
        activeStream = &stream;
    }

    bool fetched = false;
    if (stream.connect (nullptr) && stream.getTransferError() == 0)
    {
        const auto status = stream.getStatusCode();
        if (status == 200)
            fetched = readBody (stream, result);
        else
            Logging::logMessage ("Download failed with status " + juce::String (status) + ": " + address,
                                 Logging::error);
    }
    else if (!threadShouldExit())
    {
        Logging::logMessage ("Download failed: " + address + " " + stream.getErrorText(), Logging::error);
    }

    const std::lock_guard<std::mutex> lock (streamLock);
    activeStream = nullptr;
    return fetched && !threadShouldExit();
}

bool AsyncDownload::readBody (CurlInputStream& stream, juce::MemoryBlock& result)
{
    const auto isWhole = [&stream]
    {
        const auto announced = stream.getTotalLength();
        return stream.wasTransferComplete() && (announced < 0 || stream.getPosition() == announced);
    };

    const auto incomplete = [this]
    {
        if (!threadShouldExit())
            Logging::logMessage ("Download incomplete: " + url.toString (false), Logging::error);
        return false;
    };

    // An empty body is never what was asked for, even when the reply announced nothing more.
    if (destination == juce::File())
    {
        juce::MemoryBlock body;
        stream.readIntoMemoryBlock (body);
        if (!isWhole() || body.isEmpty() || threadShouldExit())
            return incomplete();
        result = std::move (body);
        return true;
    }

    // Beside the destination, so that the final rename stays on one file system; removed unless it replaces it.
    juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk())
        {
            Logging::logMessage ("Write failed: " + destination.getFileName(), Logging::error);
            return false;
        }

        juce::HeapBlock<char> buffer (65536);
        while (!threadShouldExit())
        {
            const auto count = stream.read (buffer, 65536);
            if (count <= 0)
                break;
            if (!out.write (buffer, (size_t) count))
            {
                Logging::logMessage ("Write failed: " + destination.getFileName(), Logging::error);
                return false;
            }
        }

        out.flush();
        if (out.getStatus().failed())
        {
            Logging::logMessage ("Write failed: " + destination.getFileName(), Logging::error);
            return false;
        }
    }

    if (!isWhole() || temporary.getFile().getSize() == 0 || threadShouldExit())
        return incomplete();

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        Logging::logMessage ("Write failed: " + destination.getFileName(), Logging::error);
        return false;
    }
    return true;
}

} // namespace Talmo
