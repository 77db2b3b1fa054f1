/*
 * Runs each queued request on a Download thread of its own; startQueued starts them in queue order
 * up to maxConcurrent, and downloadFinished frees a slot and starts the next. A thread runs its
 * attempts, then posts its completion to the message thread through a weak reference, so a request
 * deleted meanwhile by cancelAll or the manager's destruction is skipped. Progress is throttled
 * and posted the same way. The blocking download() builds a non-async Download on the caller's
 * stack and runs the same attempt loop without a thread or callbacks.
 */
#include "core/DownloadManager.h"

#include "core/CrashReporter.h"
#include "core/Logging.h"

#include <limits>

namespace Talmo
{

namespace
{
// Caps each read buffer, whatever the manager's blockSize says.
constexpr int maxBlockSize = 128000;
// Stands for an unannounced length, so the read loop's `received >= total` test never ends such a
// body early.
constexpr juce::int64 unknownLength = std::numeric_limits<juce::int64>::max();

void logAtLevel (const juce::String& text, int level)
{
    Logging::logMessage (text, static_cast<Logging::LogLevel> (level));
}
} // namespace

DownloadManager::Download::Download (DownloadManager& o, juce::URL url, juce::String headers,
                                     CompletionCallback completion, ProgressCallback progress, bool isAsync)
    : juce::Thread ("DownloadManager::Download"), onComplete (std::move (completion)),
      onProgress (std::move (progress)), owner (o), extraHeaders (std::move (headers)), async (isAsync)
{
    result.url = std::move (url);

    // The shared weak-reference object is made here, on the creating thread, so that the request's thread only
    // ever copies it.
    juce::WeakReference<Download> ensureShared (this);
}

DownloadManager::Download::~Download()
{
    // The exit flag stops the attempt loop, notify cuts short a retry wait, and the cancelled
    // stream ends a read in progress, so the join below can finish.
    signalThreadShouldExit();
    notify();
    cancelStream();

    if (async && !waitForThreadToExit (owner.shutdownTimeoutMs))
    {
        // Killing the thread could leave the HTTP library or a lock in a broken state, so it is waited for; the
        // cancelled stream makes it end at its next step.
        logAtLevel ("Waiting for a download thread that did not end within " + juce::String (owner.shutdownTimeoutMs) +
                        " ms: " + result.url.toString (false),
                    3);
        waitForThreadToExit (-1);
    }

    // Done after the thread has ended, so any completion or progress message it posted finds its
    // weak reference empty and does nothing.
    masterReference.clear();
}

void DownloadManager::Download::cancelStream()
{
    const juce::ScopedLock sl (streamLock);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

void DownloadManager::Download::run()
{
    CrashReporter::prepareThread();
    performAttempts();

    // The shown code asks the thread to exit only while deleting the request, which then must not
    // call back.
    if (async && !threadShouldExit())
    {
        juce::WeakReference<Download> weak (this);
        juce::MessageManager::callAsync (
            [weak]
            {
                if (auto* download = weak.get())
                    download->owner.completeOnMessageThread (weak);
            });
    }
}

void DownloadManager::Download::performAttempts()
{
    // A retryLimit of 0 gives one attempt and 2 gives up to three; the count made ends up in
    // result.attempts.
    for (int attempt = 0; attempt <= owner.retryLimit; ++attempt)
    {
        if (threadShouldExit())
            break;

        result.attempts += 1;
        if (tryDownload())
            break;

        if (owner.retryDelaySeconds > 0.0)
            wait (juce::roundToInt (owner.retryDelaySeconds * 1000.0));
    }
}

bool DownloadManager::Download::tryDownload()
{
    const bool post = !result.url.getPostDataAsMemoryBlock().isEmpty();
    auto newStream = std::make_unique<CurlInputStream> (result.url, post);

    if (extraHeaders.isNotEmpty())
        newStream->withExtraHeaders (extraHeaders);
    newStream->withConnectionTimeout (owner.connectTimeoutMs);

    {
        // Under streamLock a concurrent cancelStream either cancels the stream stored here or has
        // already set `cancelled`, so a request being deleted never connects with a fresh,
        // uncancelled stream.
        const juce::ScopedLock sl (streamLock);
        stream = std::move (newStream);
        if (cancelled)
            stream->cancel();
    }

    const auto logFailure = [this]
    { logAtLevel ("Failed to download: " + result.url.toString (false) + " " + result.errorText, 4); };

    // Reset on each attempt, so a retry starts out counted as failed.
    result.ok = false;

    if (!stream->connect (nullptr))
    {
        // errorText is never cleared here, so the first error text of any attempt is the one kept.
        if (result.errorText.isEmpty())
            result.errorText = stream->getErrorText();
        logFailure();
        return false;
    }

    bool ok = false;
    juce::int64 received = 0;

    result.httpStatus = stream->getStatusCode();
    result.responseHeaders = stream->getResponseHeaders();
    lastProgressBytes = 0;
    lastProgressTime = juce::Time::getMillisecondCounter();

    auto total = stream->getTotalLength();
    if (total < 0)
        total = unknownLength;

    {
        juce::MemoryOutputStream body (result.data, false);
        // A blockSize of 200000 still reads 128000 bytes at a time.
        const auto blockSize = juce::jmin (owner.blockSize, maxBlockSize);
        juce::HeapBlock<char> buffer ((size_t) blockSize);

        for (;;)
        {
            if (stream->isExhausted() || received >= total || threadShouldExit())
                break;

            // Never asks past the announced length: with total 300000 and 256000 received, wanted
            // is 44000.
            const auto wanted = (int) juce::jmin (total - received, (juce::int64) blockSize);
            const auto n = stream->read (buffer.get(), wanted);

            if (n > 0)
            {
                body.write (buffer.get(), (size_t) n);
                received += n;
                // Without an announced length only a transfer that ended cleanly proves the body whole: a
                // chunked or encoded reply cut off mid-way also leaves the stream exhausted.
                ok = result.httpStatus == 200 &&
                     (received == total || (stream->isExhausted() && stream->wasTransferComplete()));
                updateProgress (received, total, false);
            }
            else if (n == 0 && stream->isExhausted() && total == unknownLength)
            {
                ok = result.httpStatus == 200 && stream->wasTransferComplete();
                break;
            }
            else
            {
                ok = false;
                break;
            }
        }
    }

    // A 204 reply is not logged, although `ok` stays false because only status 200 counts as
    // success.
    if (!ok && result.httpStatus != 204)
    {
        if (result.errorText.isEmpty())
            result.errorText = stream->getErrorText();
        logFailure();
    }

    // Forced so the final count is reported even inside the throttle interval; updateProgress
    // still skips it when no byte arrived since the last report.
    updateProgress (received, total, true);

    // Also fills the text for the 204 case, which the step above passed over.
    if (!ok && result.errorText.isEmpty())
        result.errorText = stream->getErrorText();

    result.ok = ok;
    return ok;
}

void DownloadManager::Download::updateProgress (juce::int64 downloaded, juce::int64 total, bool force)
{
    if (!onProgress)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond counter.
    if (!force && now - lastProgressTime < (juce::uint32) owner.progressIntervalMs)
        return;

    const auto previous = lastProgressBytes;
    lastProgressBytes = downloaded;
    lastProgressTime = now;

    // Nothing is posted when no new bytes arrived, for example on the forced final call right
    // after a report that already counted every byte.
    if (previous >= downloaded)
        return;

    juce::WeakReference<Download> weak (this);
    // Bytes since the last report: 250000 now after 100000 before gives 150000.
    const auto newBytes = downloaded - previous;

    juce::MessageManager::callAsync (
        [weak, downloaded, total, newBytes]
        {
            if (auto* download = weak.get())
                download->owner.listeners.call (
                    [&] (DownloadManager::Listener& l)
                    { l.requestsChanged (download->result.url, downloaded, total, newBytes); });

            // Looked up again because a listener may have cancelled the request meanwhile.
            if (auto* download = weak.get(); download != nullptr && download->onProgress)
            {
                // The callback is copied first, so it survives the call deleting its own request.
                const auto callback = download->onProgress;
                callback (downloaded, total, newBytes);
            }
        });
}

//==============================================================================
DownloadManager::DownloadManager (int connectTimeout, int shutdownTimeout)
    : curl (CurlManager::getInstance()), connectTimeoutMs (connectTimeout), shutdownTimeoutMs (shutdownTimeout)
{
}

DownloadManager::~DownloadManager()
{
    cancelAll();
}

void DownloadManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void DownloadManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void DownloadManager::setMaxConcurrent (int limit)
{
    maxConcurrent = limit;
    // Raising the limit starts waiting requests at once; lowering it stops none that already run.
    startQueued();
}

int DownloadManager::startDownload (juce::URL url, CompletionCallback onComplete, ProgressCallback onProgress,
                                    juce::String extraHeaders)
{
    auto* download = new Download (*this, std::move (url), std::move (extraHeaders), std::move (onComplete),
                                   std::move (onProgress), true);
    // Pre-incremented, so ids start at 1 and only grow.
    download->result.downloadId = ++nextId;
    downloads.add (download);
    startQueued();
    return download->result.downloadId;
}

int DownloadManager::startDownload (juce::String url, juce::String postData, CompletionCallback onComplete,
                                    ProgressCallback onProgress, juce::String extraHeaders)
{
    return startDownload (juce::URL (url).withPOSTData (postData), std::move (onComplete), std::move (onProgress),
                          std::move (extraHeaders));
}

DownloadManager::DownloadResult DownloadManager::download (juce::URL url, juce::String extraHeaders)
{
    // With async false no thread is ever started, and the destructor does not wait for one.
    Download request (*this, std::move (url), std::move (extraHeaders), {}, {}, false);
    request.performAttempts();
    return request.result;
}

void DownloadManager::cancelAll()
{
    // Each deletion cancels and joins that request's thread, so this returns only once every
    // thread has ended.
    running = 0;
    for (int i = downloads.size(); --i >= 0;)
        downloads.remove (i);
}

bool DownloadManager::isRequestRunning (int downloadId) const
{
    for (auto* download : downloads)
        if (download->result.downloadId == downloadId)
            return download->isThreadRunning();
    return false;
}

void DownloadManager::startQueued()
{
    for (auto* download : downloads)
    {
        // Checked before each entry: with a limit of 2 and three requests waiting, the third stays
        // queued until downloadFinished frees a slot.
        if (running >= maxConcurrent)
            break;

        if (!download->started)
        {
            // Counted before startThread, so a failed start holds its slot until failToStart's
            // completion gives it back in downloadFinished.
            running += 1;
            download->started = true;

            if (!download->startThread (threadPriority))
                failToStart (*download);
        }
    }
}

void DownloadManager::failToStart (Download& download)
{
    // Completed like any failed request, from the message loop as always, so that its slot is given back and the
    // caller hears of it.
    download.result.errorText = "Cannot start a thread for the request";
    logAtLevel ("Failed to download: " + download.result.url.toString (false) + " " + download.result.errorText, 4);

    juce::WeakReference<Download> weak (&download);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* request = weak.get())
                request->owner.completeOnMessageThread (weak);
        });
}

void DownloadManager::completeOnMessageThread (juce::WeakReference<Download> weak)
{
    // Any of the callbacks may cancel the requests or delete this manager, so the request is looked up again
    // before each step.
    if (auto* download = weak.get())
    {
        // The final size goes out as both downloaded and total, with no new bytes.
        const auto size = (juce::int64) download->result.data.getSize();
        const auto url = download->result.url;
        listeners.call ([&] (Listener& l) { l.requestsChanged (url, size, size, 0); });
    }

    if (auto* download = weak.get(); download != nullptr && download->onComplete)
    {
        const auto callback = download->onComplete;
        callback (download->result);
    }

    if (auto* download = weak.get())
        downloadFinished (download);
}

// GCC 12 takes the list's own iterator registration inside ListenerList::call for a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void DownloadManager::downloadFinished (Download* download)
{
    // Gives back the slot taken in startQueued.
    running -= 1;
    // Deletes the request, which joins its thread; that thread has already posted this completion.
    downloads.removeObject (download);
    startQueued();

    // Listeners hear this only once the whole queue is empty, not after each request.
    if (downloads.isEmpty())
        listeners.call ([] (Listener& l) { l.allRequestsFinished(); });
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

} // namespace Talmo
