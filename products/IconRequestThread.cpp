/*
 * Fetches one batch of picture requests over up to 30 parallel streams and writes each completed
 * body into its cache file. The thread starts on construction, and destruction stops the
 * transfers. Results are handled under the message manager's lock, so onDone runs as if on the
 * message thread.
 */
#include "products/IconRequestThread.h"

#include "core/Logging.h"
#include "core/MultiplexedCurl.h"
#include "core/OverwriteFile.h"

using Talmo::Logging;

namespace
{
constexpr int streams = 30;
}

Metadata::IconRequestThread::IconRequestThread (juce::Array<Request> batch)
    : TransferThread ("IconRequestThread"), requests (std::move (batch))
{
    startThread (juce::Thread::Priority::low);
}

Metadata::IconRequestThread::~IconRequestThread()
{
    stopTransfers();
}

void Metadata::IconRequestThread::run()
{
    Talmo::MultiplexedCurl transfers (streams);
    transfers.userAgent = "nimbra/" JUCE_APPLICATION_VERSION_STRING;
    // A stop request makes the transfers give up, so destruction does not wait for slow downloads.
    transfers.shouldCancel = [this] { return threadShouldExit(); };

    for (const auto& request : requests)
    {
        // The request is captured by reference; this holds because requests is not changed after
        // construction.
        transfers.addTransfer (request.url,
                               [this, &request] (Talmo::MultiplexedCurl::Transfer& transfer)
                               {
                                   // The callback may see a transfer before it ends, so only
                                   // finished transfers are handled.
                                   if (transfer.done)
                                       finished (request, transfer.url, transfer.ok, transfer.body, transfer.errorText);
                               });
    }

    performTransfers (transfers);
}

void Metadata::IconRequestThread::finished (const Request& request, const juce::URL& address, bool ok,
                                            const std::vector<char>& body, const juce::String& errorText)
{
    const juce::MessageManagerLock messageLock (this);
    if (!messageLock.lockWasGained())
        return; // being stopped: the result is dropped

    if (!ok)
    {
        Logging::logMessage ("Failed to download: " + errorText + " " + address.toString (false), Logging::error);
        return;
    }

    request.target.getParentDirectory().createDirectory();
    // A failed write is only logged, and onDone is still called.
    if (!Talmo::replaceFileAtomically (request.target, body.data(), body.size()))
        Logging::logMessage ("Write failed: " + request.target.getFullPathName(), Logging::error);

    if (request.onDone)
        request.onDone();
}
