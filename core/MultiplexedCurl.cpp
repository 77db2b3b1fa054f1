#include "core/MultiplexedCurl.h"

#include "core/Crc32c.h"
#include "core/Logging.h"

namespace Talmo
{

namespace
{
// File sinks gather the library's chunks (16 KiB at most) into blocks this large, a quarter of the system calls, and
// small enough to stay in the processor's cache; with one block per transfer and at most sinkWaitingBlocks ends of
// files waiting for the writer's thread, memory stays small whatever the files' sizes.
constexpr size_t sinkBlockSize = 64 << 10;
constexpr int sinkWaitingBlocks = 8;

constexpr int longestWaitMs = 1000;
constexpr int waitWithoutTimerMs = 50;

void logFailure (const juce::String& text)
{
    Logging::logMessage (text, Logging::error);
}
} // namespace

MultiplexedCurl::MultiplexedCurl (int maxStreamsToUse) : curl (CurlManager::getInstance()), maxStreams (maxStreamsToUse)
{
    const juce::ScopedLock sl (curl->getLock());
    userAgent = "curl/" + CurlManager::getLibraryVersion();
    multi = curl_multi_init();

    if (multi != nullptr)
        report (curl_multi_setopt (multi, CURLMOPT_MAX_CONCURRENT_STREAMS, (long) maxStreams));
}

MultiplexedCurl::~MultiplexedCurl()
{
    for (auto& transfer : active)
        releaseEasyHandle (*transfer);

    // A commit that is still running would wake a multi handle that no longer exists.
    for (auto& transfer : committing)
        transfer->sink.reset();

    if (multi != nullptr)
        curl_multi_cleanup (multi);

    shouldCancel = nullptr;
    onSpeed = nullptr;
    shouldGiveUp = nullptr;
    active.clear();
    pending.clear();
}

MultiplexedCurl::Transfer& MultiplexedCurl::addTransfer (juce::URL url, std::function<void (Transfer&)> onUpdate,
                                                         juce::String requestHeaders)
{
    return addTransfer (std::move (url), juce::File(), std::move (onUpdate), std::move (requestHeaders));
}

MultiplexedCurl::Transfer& MultiplexedCurl::addTransfer (juce::URL url, juce::File sinkFile,
                                                         std::function<void (Transfer&)> onUpdate,
                                                         juce::String requestHeaders)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->url = std::move (url);
    transfer->requestHeaders = std::move (requestHeaders);
    transfer->onUpdate = std::move (onUpdate);
    transfer->sinkFile = std::move (sinkFile);
    pending.push_back (std::move (transfer));
    return *pending.back();
}

void MultiplexedCurl::setMaxConcurrentStreams (int n)
{
    maxStreams = n;

    if (multi != nullptr)
        report (curl_multi_setopt (multi, CURLMOPT_MAX_CONCURRENT_STREAMS, (long) n));
}

bool MultiplexedCurl::performAll()
{
    if (multi == nullptr)
    {
        pending.clear();
        return false;
    }

    auto perform = [this]
    {
        const auto code = curl_multi_perform (multi, &running);
        report (code);
        return code == CURLM_OK;
    };

    startPending();
    report (curl_multi_setopt (multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX));
    bool healthy = perform();

    while (healthy && (running > 0 || !committing.empty()))
    {
        if (shouldCancel && shouldCancel())
            break;

        long timeoutMs = -1;
        report (curl_multi_timeout (multi, &timeoutMs));

        // Without a timer of the library's, only the sockets or a finished commit (which wakes the poll) can move
        // things on; the short cap guards against data the library holds without asking to be called again.
        const int waitMs = timeoutMs >= 0 ? (int) std::min (timeoutMs, (long) longestWaitMs) : waitWithoutTimerMs;

        // While transfers run, their sockets wake the loop soon enough to report finished commits too; waking it for
        // every commit would cost a pass over every transfer each time.
        wakeOnCommit = running == 0;

        // A commit that ended before the flag was set woke nobody.
        const bool commitEnded =
            std::any_of (committing.begin(), committing.end(), [] (auto& t) { return t->sink->hasCommitEnded(); });

        // poll rather than select: select cannot watch descriptors past 1024, which a busy process reaches.
        const auto pollCode = curl_multi_poll (multi, nullptr, 0, commitEnded ? 0 : waitMs, nullptr);

        if (pollCode != CURLM_OK)
        {
            report (pollCode);
            healthy = false;
            break;
        }

        healthy = perform();
        processCompletions();
        finishCommitted();
        startPending();
    }

    processCompletions();

    for (auto& transfer : active)
        releaseEasyHandle (*transfer);

    active.clear();
    pending.clear();
    running = 0;

    // Whole and checked bodies are put in place and reported, also after a cancel: the network part is over.
    for (auto& transfer : committing)
        transfer->sink->commit();

    finishCommitted();
    return healthy;
}

void MultiplexedCurl::wakeUp()
{
    if (multi != nullptr)
        curl_multi_wakeup (multi);
}

juce::String MultiplexedCurl::getLastError()
{
    const juce::String text (juce::CharPointer_UTF8 (errorBuffer),
                             juce::CharPointer_UTF8 (errorBuffer + strnlen (errorBuffer, sizeof (errorBuffer))));
    std::fill (std::begin (errorBuffer), std::end (errorBuffer), 0);
    return text;
}

bool MultiplexedCurl::beginTry (Transfer& transfer)
{
    transfer.body.clear();
    transfer.bytesReceived = 0;
    transfer.crc32c = 0;
    transfer.sinkError = {};
    transfer.sinkErrorCode = 0;
    transfer.setUpError = {};
    transfer.contentEncoding = {};
    transfer.bodyStarted = false;
    transfer.decoder.start ({});

    if (transfer.sinkFile != juce::File())
    {
        // Files are closed and put in place on a thread of their own, so that receiving goes on meanwhile.
        if (writer == nullptr)
            writer = std::make_unique<BackgroundFileWriter> (sinkBlockSize, sinkWaitingBlocks);

        // Each try writes a temporary file of its own; the one of an earlier try is removed with its stream.
        transfer.sink.reset();
        transfer.sink = std::make_unique<BackgroundFileWriter::Stream> (*writer, transfer.sinkFile);

        if (!transfer.sink->openedOk())
        {
            transfer.sinkError = transfer.sink->getError();
            transfer.sinkErrorCode = transfer.sink->getErrorCode();
            return false;
        }
    }

    return setUpEasyHandle (transfer);
}

bool MultiplexedCurl::setUpEasyHandle (Transfer& transfer)
{
    {
        const juce::ScopedLock sl (curl->getLock());
        transfer.easy = curl_easy_init();
    }

    auto* easy = transfer.easy;

    if (easy == nullptr)
    {
        transfer.setUpError = "The HTTP library cannot make a request";
        return false;
    }

    auto set = [this] (CURLcode code) { report (code); };

    set (curl_easy_setopt (easy, CURLOPT_URL, transfer.url.toString (true).toRawUTF8()));
    set (curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()));
    set (curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L));
    set (curl_easy_setopt (easy, CURLOPT_MAXREDIRS, 5L));
    set (curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L));

    // A request that cannot have the security rules must not go out at all.
    CURLcode securityCode = CURLE_OK;

    if (!CurlManager::applySecurityOptions (easy, transfer.url, &securityCode))
    {
        report (securityCode);
        transfer.setUpError = "Cannot apply the security options: " + juce::String (curl_easy_strerror (securityCode));
        return false;
    }

    set (curl_easy_setopt (easy, CURLOPT_ERRORBUFFER, errorBuffer));

    if (transfer.requestHeaders.isNotEmpty())
    {
        for (const auto& line : juce::StringArray::fromLines (transfer.requestHeaders))
            transfer.headerList = curl_slist_append (transfer.headerList, line.toRawUTF8());

        set (curl_easy_setopt (easy, CURLOPT_HTTPHEADER, transfer.headerList));
    }

    if (connectTimeoutMs > 0)
    {
        set (curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT, CurlManager::connectTimeoutSeconds (connectTimeoutMs)));
        set (curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L));
        set (curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, 10L));
    }

    set (curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer));
    set (curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &MultiplexedCurl::writeBody));
    set (curl_easy_setopt (easy, CURLOPT_HEADERDATA, &transfer));
    set (curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &MultiplexedCurl::writeHeader));
    // Bodies are decoded here rather than by the library, which would take a compressed stream that breaks off
    // inside a complete reply for a whole body.
    set (curl_easy_setopt (easy, CURLOPT_ACCEPT_ENCODING, ContentDecoder::acceptedEncodings()));
    set (curl_easy_setopt (easy, CURLOPT_HTTP_CONTENT_DECODING, 0L));
    set (curl_easy_setopt (easy, CURLOPT_VERBOSE, 0L));
    set (curl_easy_setopt (easy, CURLOPT_HTTP_VERSION, (long) CURL_HTTP_VERSION_2_0));
    // Waiting for the connection that can multiplex keeps the whole batch on one connection.
    set (curl_easy_setopt (easy, CURLOPT_PIPEWAIT, 1L));
    // Ending a transfer during a slow name lookup must not wait for the lookup to finish.
    set (curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L));
    return true;
}

void MultiplexedCurl::releaseEasyHandle (Transfer& transfer)
{
    if (transfer.easy != nullptr)
    {
        report (curl_multi_remove_handle (multi, transfer.easy));
        curl_easy_cleanup (transfer.easy);
        transfer.easy = nullptr;
    }

    curl_slist_free_all (transfer.headerList);
    transfer.headerList = nullptr;
    transfer.sink.reset();
}

void MultiplexedCurl::startPending()
{
    while (!pending.empty() && (int) active.size() < maxStreams)
    {
        auto transfer = std::move (pending.front());
        pending.erase (pending.begin());

        if (!beginTry (*transfer))
        {
            endWithSinkFailure (std::move (transfer));
            continue;
        }

        report (curl_multi_add_handle (multi, transfer->easy));
        active.push_back (std::move (transfer));
        ++running;
    }
}

void MultiplexedCurl::processCompletions()
{
    int messagesLeft = 0;

    while (auto* message = curl_multi_info_read (multi, &messagesLeft))
    {
        if (message->msg != CURLMSG_DONE)
            continue;

        // The message does not outlive the removal of its handle, so take what it says first.
        auto* easy = message->easy_handle;
        const auto result = message->data.result;

        auto found = std::find_if (active.rbegin(), active.rend(), [easy] (auto& t) { return t->easy == easy; });

        if (found == active.rend())
            continue;

        auto transfer = std::move (*found);
        active.erase (std::next (found).base());
        completeTry (std::move (transfer), result);
    }

    if (onSpeed)
    {
        double total = 0.0;

        for (auto& transfer : active)
        {
            curl_off_t speed = 0;

            if (transfer->easy != nullptr)
                report (curl_easy_getinfo (transfer->easy, CURLINFO_SPEED_DOWNLOAD_T, &speed));

            total += (double) speed;
        }

        onSpeed (total);
    }
}

void MultiplexedCurl::completeTry (std::unique_ptr<Transfer> transfer, CURLcode result)
{
    long status = 0;
    report (curl_easy_getinfo (transfer->easy, CURLINFO_RESPONSE_CODE, &status));
    transfer->httpStatus = (int) status;
    curl_slist_free_all (transfer->headerList);
    transfer->headerList = nullptr;

    if (transfer->sinkError.isNotEmpty())
    {
        // Writing again to a file that just refused bytes would only fetch the body again for nothing.
        endWithSinkFailure (std::move (transfer));
        return;
    }

    const auto& decoder = transfer->decoder;

    if (decoder.getError().isNotEmpty())
    {
        failTry (std::move (transfer), CURLE_BAD_CONTENT_ENCODING, decoder.getError());
        return;
    }

    if (result == CURLE_OK && !decoder.hasEnded())
    {
        failTry (std::move (transfer), CURLE_PARTIAL_FILE, "Compressed body cut short");
        return;
    }

    if (result != CURLE_OK || status != 200)
    {
        failTry (std::move (transfer), result, {});
        return;
    }

    if (transfer->expectedSize >= 0 && transfer->bytesReceived != transfer->expectedSize)
    {
        failTry (std::move (transfer), CURLE_OK,
                 "Corrupt body: " + juce::String (transfer->bytesReceived) + " bytes where " +
                     juce::String (transfer->expectedSize) + " were expected");
        return;
    }

    if (transfer->checkCrc32c && transfer->crc32c != transfer->expectedCrc32c)
    {
        failTry (std::move (transfer), CURLE_OK,
                 "Corrupt body: CRC-32C " + juce::String::toHexString ((juce::int64) transfer->crc32c) + " where " +
                     juce::String::toHexString ((juce::int64) transfer->expectedCrc32c) + " was expected");
        return;
    }

    transfer->ok = true;
    transfer->errorText = {};

    if (transfer->sink == nullptr)
    {
        finish (std::move (transfer));
        return;
    }

    // The rest of the file is written, closed and renamed over the target, a larger file on the writer's thread so
    // that this thread goes on receiving (its commit wakes the loop when it has ended), a small one at once.
    report (curl_multi_remove_handle (multi, transfer->easy));
    curl_easy_cleanup (transfer->easy);
    transfer->easy = nullptr;
    transfer->sink->commitAsync (
        [this]
        {
            if (wakeOnCommit)
                wakeUp();
        });
    committing.push_back (std::move (transfer));
}

void MultiplexedCurl::failTry (std::unique_ptr<Transfer> transfer, CURLcode result, const juce::String& why)
{
    const auto status = transfer->httpStatus;
    const auto address = transfer->url.toString (false);
    transfer->ok = false;

    if (result != CURLE_OK)
    {
        lastError = (int) result;
        transfer->errorText = why.isNotEmpty() ? why : juce::String (curl_easy_strerror (result));
        logFailure ("Download failed: (" + juce::String (transfer->bytesReceived) + ") " + transfer->errorText + " " +
                    address);
    }
    else if (why.isNotEmpty())
    {
        transfer->errorText = why;
        logFailure ("Download failed: " + why + " " + address);
    }
    else
    {
        logFailure ("Download failed: HTTP " + juce::String (status) + " " + address);
        transfer->errorText = "HTTP Error " + juce::String (status);
    }

    const bool giveUp = status >= 300 && shouldGiveUp && shouldGiveUp (status);
    ++transfer->failedTries;

    if (giveUp || transfer->failedTries >= maxTries)
    {
        finish (std::move (transfer));
        return;
    }

    releaseEasyHandle (*transfer);

    if (!beginTry (*transfer))
    {
        endWithSinkFailure (std::move (transfer));
        return;
    }

    report (curl_multi_add_handle (multi, transfer->easy));

    if (transfer->onUpdate)
        transfer->onUpdate (*transfer);

    active.push_back (std::move (transfer));
    ++running;
}

void MultiplexedCurl::finishCommitted()
{
    for (size_t i = 0; i < committing.size();)
    {
        if (!committing[i]->sink->hasCommitEnded())
        {
            ++i;
            continue;
        }

        auto transfer = std::move (committing[i]);
        committing.erase (committing.begin() + (std::ptrdiff_t) i);

        if (const auto error = transfer->sink->getError(); error.isNotEmpty())
        {
            transfer->sinkError = error;
            transfer->sinkErrorCode = transfer->sink->getErrorCode();
            endWithSinkFailure (std::move (transfer));
        }
        else
        {
            finish (std::move (transfer));
        }
    }
}

void MultiplexedCurl::finish (std::unique_ptr<Transfer> transfer)
{
    transfer->done = true;
    releaseEasyHandle (*transfer);

    if (transfer->onUpdate)
        transfer->onUpdate (*transfer);
}

void MultiplexedCurl::endWithSinkFailure (std::unique_ptr<Transfer> transfer)
{
    const auto why = transfer->setUpError.isNotEmpty()
                         ? transfer->setUpError
                         : "Cannot write " + transfer->sinkFile.getFullPathName() + ": " + transfer->sinkError;

    logFailure ("Download failed: " + why + " " + transfer->url.toString (false));
    transfer->ok = false;
    transfer->errorText = why;
    ++transfer->failedTries;
    finish (std::move (transfer));
}

void MultiplexedCurl::report (CURLcode code)
{
    if (code != CURLE_OK)
        lastError = (int) code;
}

void MultiplexedCurl::report (CURLMcode code)
{
    if (code != CURLM_OK)
        lastError = (int) code;
}

size_t MultiplexedCurl::writeBody (char* data, size_t size, size_t count, void* userData)
{
    auto& transfer = *static_cast<Transfer*> (userData);
    const auto length = size * count;

    if (!transfer.bodyStarted)
    {
        transfer.bodyStarted = true;

        if (!transfer.decoder.start (transfer.contentEncoding))
            return 0; // any other count than the one given aborts the try
    }

    const auto taken = transfer.decoder.decode (data, length,
                                                [&transfer] (const char* bytes, size_t n)
                                                {
                                                    if (transfer.sink != nullptr)
                                                    {
                                                        if (!transfer.sink->write (bytes, n))
                                                        {
                                                            transfer.sinkError = transfer.sink->getError();
                                                            transfer.sinkErrorCode = transfer.sink->getErrorCode();
                                                            return false;
                                                        }
                                                    }
                                                    else
                                                    {
                                                        transfer.body.insert (transfer.body.end(), bytes, bytes + n);
                                                    }

                                                    transfer.crc32c = crc32cUpdate (transfer.crc32c, bytes, n);
                                                    transfer.bytesReceived += (juce::int64) n;
                                                    return true;
                                                });

    if (!taken)
        return 0;

    if (transfer.onUpdate)
        transfer.onUpdate (transfer);

    return length;
}

size_t MultiplexedCurl::writeHeader (char* data, size_t size, size_t count, void* userData)
{
    auto& transfer = *static_cast<Transfer*> (userData);
    const auto length = size * count;
    const auto line = juce::String::fromUTF8 (data, (int) length);
    transfer.responseHeaders += line;

    // Each response of a redirect chain says for itself how its body is encoded.
    if (line.startsWithIgnoreCase ("HTTP/"))
        transfer.contentEncoding = {};
    else if (line.startsWithIgnoreCase ("content-encoding:"))
        transfer.contentEncoding = line.fromFirstOccurrenceOf (":", false, false).trim();

    return length;
}

} // namespace Talmo
