/*
 * Performs one HTTP request through the libcurl multi interface and hands out its body as a
 * juce::InputStream. The builder methods fill a private State. Then connect calls setUpRequest,
 * which builds any post body, and runs waitStep rounds until the first body bytes arrive or the
 * transfer ends. Each waitStep polls outside the lock and then runs curl_multi_perform under it,
 * and the header and write callbacks fill responseHeaderText and, through ContentDecoder,
 * receiveBuffer. read and setPosition drain that buffer and run further rounds. cancel from
 * another thread only goes through State::lock and the polling flag, so handles are freed by the
 * thread that polls on them.
 */
#include "core/CurlInputStream.h"

#include "core/ContentDecoder.h"
#include "core/CurlManager.h"
#include "core/Logging.h"

namespace Talmo
{

namespace
{
// Cap on one poll wait, also used when libcurl gives no timeout (-1): a libcurl timeout of 12000
// ms waits 5000, one of 200 waits 200.
constexpr int defaultWaitMs = 5000;
// Set together with the next value only when timeoutMs >= 0, so that libcurl aborts a transfer
// that stays under 100 bytes/s for 10 seconds.
constexpr long lowSpeedLimitBytesPerSecond = 100;
constexpr long lowSpeedTimeSeconds = 10;

// One withFileToUpload entry; any entry turns the post body into a multipart form.
struct FileToUpload
{
    juce::String fieldName;
    juce::File file;
    juce::String mimeType;
};

// Lets further header lines follow on their own line: text already ending in "\n" is kept,
// anything else, the empty string included, gets "\r\n".
juce::String withLineEnd (juce::String text)
{
    if (!text.endsWith ("\n"))
        text << "\r\n";
    return text;
}

// Both names and values are escaped, and an empty value sends the name alone: a=1 and b="" give
// "a=1&b".
juce::String formEncodedParameters (const juce::URL& url)
{
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    juce::String encoded;

    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            encoded << '&';

        encoded << juce::URL::addEscapeChars (names[i], true);

        if (values[i].isNotEmpty())
            encoded << '=' << juce::URL::addEscapeChars (values[i], true);
    }

    return encoded;
}

/** A field name or file name inside a multipart form's quoted header value: a quote or a line break there would end
    the value or the header early, so they are percent-encoded, as browsers send them. */
juce::String escapedFormName (const juce::String& name)
{
    return name.replace ("\"", "%22").replace ("\r", "%0D").replace ("\n", "%0A");
}

// Splits each line at the first ": " into a case-insensitive map; repeated names are joined, so
// Set-Cookie: x then Set-Cookie: y give "x,y".
juce::StringPairArray parseResponseHeaders (const juce::String& text)
{
    juce::StringPairArray headers (true);

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.isEmpty())
            continue;

        const auto name = line.upToFirstOccurrenceOf (": ", false, false);
        const auto value = line.fromFirstOccurrenceOf (": ", false, false);
        const auto previous = headers[name];

        headers.set (name, previous.isEmpty() && !headers.containsKey (name) ? value : previous + "," + value);
    }

    return headers;
}
} // namespace

// Everything the libcurl callbacks, cancel and the stream methods share; fields they touch are
// read and written under lock.
struct CurlInputStream::State
{
    State (const juce::URL& u, bool usePost) : url (u), post (usePost), requestCommand (usePost ? "POST" : "GET")
    {
        errorBuffer[0] = 0;
    }

    juce::URL url;
    std::shared_ptr<CurlManager> library;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // 0 while healthy, otherwise a CURLcode, a CURLMcode or -1 for a failed poll.
    int transferError = 0;
    // Handed to libcurl as CURLOPT_ERRORBUFFER and also filled with this file's own messages;
    // getErrorText empties it.
    char errorBuffer[CURL_ERROR_SIZE];
    // Last non-OK code from any libcurl call, appended by getErrorText; never reset.
    int lastResultCode = 0;
    int timeoutMs = 0;
    int redirectLimit = 5;
    bool post;
    juce::String requestCommand;
    // Stays -1 unless connect finds a length and the reply has no content-encoding.
    juce::int64 contentLength = -1;
    // Body bytes handed out by read or dropped by setPosition.
    juce::int64 position = 0;
    // Decoded body bytes received but not yet read.
    juce::MemoryBlock receiveBuffer;
    juce::MemoryBlock postData;
    juce::String responseHeaderText;
    juce::String requestHeaderText;
    juce::StringPairArray responseHeaders{true};
    int statusCode = -1;
    bool finished = false;
    // Set by setPosition before a waitStep so that receiveBody drops that many decoded bytes
    // instead of buffering them; read resets it to 0 so nothing is dropped.
    juce::int64 bytesToSkip = 0;
    // Null until connectWith starts its loop; sendBody sends nothing while it is null.
    const juce::MemoryBlock* postSource = nullptr;
    juce::int64 postPosition = 0;
    std::function<bool (int, int)> progress;
    std::vector<FileToUpload> filesToUpload;
    ContentDecoder decoder;
    // Makes the first receiveBody call start the decoder, once the response headers are in.
    bool bodyStarted = false;

    // A cancel from another thread must not free handles that the owning thread is polling on: it only marks the
    // request and wakes the poll, and the owning thread frees the easy handle when the poll returns. The multi
    // handle lives until the destructor, so a wake-up always has a handle to reach.
    bool cancelRequested = false;
    // True while waitStep is inside curl_multi_poll without the lock; cancel then wakes the poll
    // instead of freeing the handle.
    bool polling = false;

    juce::CriticalSection lock;

    // All of these run with the lock held.
    bool isLive() const { return easy != nullptr && !cancelRequested; }
    // isExhausted also needs an empty receiveBuffer before the stream counts as used up.
    bool hasEnded() const { return !isLive() || transferError != 0 || finished; }

    // Removes the easy handle from the multi handle before cleanup and frees the header list with
    // it; a second call does nothing.
    void releaseEasyHandle()
    {
        if (easy != nullptr)
        {
            if (multi != nullptr)
                curl_multi_remove_handle (multi, easy);

            curl_slist_free_all (headerList);
            headerList = nullptr;
            curl_easy_cleanup (easy);
            easy = nullptr;
        }
    }

    // Records a failing code so that getErrorText can report which option failed.
    template <typename Value> bool setOption (CURLoption option, Value value)
    {
        const auto code = curl_easy_setopt (easy, option, value);
        if (code != CURLE_OK)
            lastResultCode = code;
        return code == CURLE_OK;
    }

    bool applySecurityOptions()
    {
        CURLcode code = CURLE_OK;
        if (CurlManager::applySecurityOptions (easy, url, &code))
            return true;
        lastResultCode = code;
        return false;
    }

    bool buildPostBody();
    bool setUpRequest();
    void waitStep();

    static size_t receiveBody (char* data, size_t size, size_t count, void* userData);
    static size_t receiveHeader (char* data, size_t size, size_t count, void* userData);
    static size_t sendBody (char* buffer, size_t size, size_t count, void* userData);
    static int seekBody (void* userData, curl_off_t offset, int origin);
};

// Multipart form when files are attached: a random 64-bit hex boundary, one part per URL
// parameter, then one per file, closed by "--boundary--". Otherwise the form-encoded parameters
// followed by the URL's post data, with a default Content-Type and a Content-Length.
bool CurlInputStream::State::buildPostBody()
{
    postData.reset();
    juce::MemoryOutputStream body (postData, false);

    if (!filesToUpload.empty())
    {
        const auto boundary = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        requestHeaderText << "Content-Type: multipart/form-data; boundary=" << boundary << "\r\n";
        body << "--" << boundary;

        // Only names go through escapedFormName; values are written as they are.
        for (int i = 0; i < url.getParameterNames().size(); ++i)
            body << "\r\nContent-Disposition: form-data; name=\"" << escapedFormName (url.getParameterNames()[i])
                 << "\"\r\n\r\n"
                 << url.getParameterValues()[i] << "\r\n--" << boundary;

        for (const auto& upload : filesToUpload)
        {
            body << "\r\nContent-Disposition: form-data; name=\"" << escapedFormName (upload.fieldName)
                 << "\"; filename=\"" << escapedFormName (upload.file.getFileName()) << "\"\r\n";

            if (upload.mimeType.isNotEmpty())
                body << "Content-Type: " << upload.mimeType << "\r\n";

            body << "Content-Transfer-Encoding: binary\r\n\r\n";

            juce::MemoryBlock content;
            // Each file is loaded whole into memory; an unreadable file fails the request with its
            // path in errorBuffer.
            if (!upload.file.loadFileAsData (content))
            {
                juce::String ("Cannot read the file to upload: " + upload.file.getFullPathName())
                    .copyToUTF8 (errorBuffer, sizeof (errorBuffer));
                return false;
            }

            body << content << "\r\n--" << boundary;
        }

        // Turns the last "--boundary" into the closing "--boundary--".
        body << "--\r\n";
    }
    else
    {
        body << formEncodedParameters (url);
        body << url.getPostDataAsMemoryBlock();

        // A Content-Type already given through withExtraHeaders is kept; the check ignores case.
        if (!requestHeaderText.containsIgnoreCase ("Content-Type"))
            requestHeaderText << "Content-Type: application/x-www-form-urlencoded\r\n";

        requestHeaderText << "Content-Length: " << (juce::int64) body.getDataSize() << "\r\n";
    }

    // postData must be complete before setUpRequest takes its size for
    // CURLOPT_POSTFIELDSIZE_LARGE.
    body.flush();
    return true;
}

// Because of the && chain, configuration stops at the first failing option, leaving its code in
// lastResultCode. The post, method, header and timeout options follow the common ones.
bool CurlInputStream::State::setUpRequest()
{
    // A GET carries the parameters in the address; a POST carries them in the body instead.
    const auto address = url.toString (!post);

    // Ends the caller's headers with a line end before buildPostBody appends its own lines.
    requestHeaderText = withLineEnd (requestHeaderText);
    if (post)
    {
        if (!buildPostBody())
            return false;
        requestHeaderText = withLineEnd (requestHeaderText);
    }

    // Built once per process from the library version.
    static const auto userAgent = "curl/" + CurlManager::getLibraryVersion();

    const bool ok = setOption (CURLOPT_URL, address.toRawUTF8()) && setOption (CURLOPT_WRITEDATA, this) &&
                    setOption (CURLOPT_WRITEFUNCTION, &State::receiveBody) && setOption (CURLOPT_NOSIGNAL, 1L) &&
                    setOption (CURLOPT_MAXREDIRS, (long) redirectLimit) &&
                    setOption (CURLOPT_USERAGENT, userAgent.toRawUTF8()) &&
                    setOption (CURLOPT_FOLLOWLOCATION, redirectLimit > 0 ? 1L : 0L) && applySecurityOptions() &&
                    setOption (CURLOPT_ERRORBUFFER, errorBuffer) &&
                    // Decoded here rather than by the library, which takes a compressed stream that breaks off
                    // inside a complete reply for a whole body.
                    setOption (CURLOPT_ACCEPT_ENCODING, ContentDecoder::acceptedEncodings()) &&
                    setOption (CURLOPT_HTTP_CONTENT_DECODING, 0L) &&
                    setOption (CURLOPT_HTTP_VERSION, (long) CURL_HTTP_VERSION_1_1) &&
                    // A cancel during a slow name lookup must not wait for the lookup to finish.
                    setOption (CURLOPT_QUICK_EXIT, 1L);
    if (!ok)
        return false;

    // The post body streams from postData through sendBody, and the seek callback lets libcurl
    // rewind it when it needs to send the body again.
    if (post &&
        !(setOption (CURLOPT_READDATA, this) && setOption (CURLOPT_READFUNCTION, &State::sendBody) &&
          setOption (CURLOPT_SEEKDATA, this) && setOption (CURLOPT_SEEKFUNCTION, &State::seekBody) &&
          setOption (CURLOPT_POST, 1L) && setOption (CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) postData.getSize())))
        return false;

    // Only set when the method differs from the default, such as "PUT" on a GET stream.
    if (requestCommand != (post ? "POST" : "GET") && !setOption (CURLOPT_CUSTOMREQUEST, requestCommand.toRawUTF8()))
        return false;

    if (!(setOption (CURLOPT_HEADERDATA, this) && setOption (CURLOPT_HEADERFUNCTION, &State::receiveHeader)))
        return false;

    // A negative timeout leaves all three unset: no connect limit and no stall abort.
    if (timeoutMs >= 0)
        return setOption (CURLOPT_CONNECTTIMEOUT, CurlManager::connectTimeoutSeconds (timeoutMs)) &&
               setOption (CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimitBytesPerSecond) &&
               setOption (CURLOPT_LOW_SPEED_TIME, lowSpeedTimeSeconds);

    return true;
}

// One transfer round: takes the wait from libcurl, polls without the lock so cancel can wake it,
// then performs under the lock. The callbacks therefore run with the lock held.
void CurlInputStream::State::waitStep()
{
    int waitMs = 0;
    {
        const juce::ScopedLock sl (lock);
        // Nothing to do after a failure, a cancel or a released handle.
        if (transferError != 0 || !isLive())
            return;

        long timeout = -1;
        if (const auto code = curl_multi_timeout (multi, &timeout); code != CURLM_OK)
        {
            transferError = code;
            return;
        }

        waitMs = timeout < 0 ? defaultWaitMs : (int) juce::jmin (timeout, (long) defaultWaitMs);
        polling = true;
    }

    // Outside the lock, so that cancel() can get in and wake the poll.
    const auto pollCode = curl_multi_poll (multi, nullptr, 0, waitMs, nullptr);

    const juce::ScopedLock sl (lock);
    polling = false;

    // A cancel that came during the poll is completed here, by the thread that owns the handle.
    if (cancelRequested)
    {
        releaseEasyHandle();
        return;
    }

    if (pollCode != CURLM_OK)
    {
        // -1 marks a failed socket wait, which is distinct from every library code.
        transferError = -1;
        return;
    }

    int running = 0;
    CURLMcode code;
    do
    {
        code = curl_multi_perform (multi, &running);
        if (code != CURLM_OK)
            lastResultCode = code;
    } while (code == CURLM_CALL_MULTI_PERFORM);

    // With CURLM_OK this stays 0 while the transfer runs.
    transferError = code;
    // Still running: the caller runs further rounds.
    if (code != CURLM_OK || running > 0)
        return;

    int messagesLeft = 0;
    // Drains every queued message; only this stream's own DONE result sets the error.
    while (auto* message = curl_multi_info_read (multi, &messagesLeft))
    {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
        {
            transferError = message->data.result;
            if (message->data.result != CURLE_OK)
                lastResultCode = message->data.result;
        }
    }

    // A body that could not be decoded, or whose compressed stream never ended, is not a whole body.
    if (decoder.getError().isNotEmpty() || (transferError == CURLE_OK && !decoder.hasEnded()))
    {
        const auto why =
            decoder.getError().isNotEmpty() ? decoder.getError() : juce::String ("Compressed body cut short");
        transferError = lastResultCode =
            decoder.getError().isNotEmpty() ? CURLE_BAD_CONTENT_ENCODING : CURLE_PARTIAL_FILE;
        why.copyToUTF8 (errorBuffer, sizeof (errorBuffer));
    }

    // Set even after a failure, so hasEnded turns true and loops stop.
    finished = true;
}

// Write callback, called inside curl_multi_perform. Any return other than total makes libcurl
// abort the transfer, which happens after a cancel or failure, on a decoder error, or when the
// decoder will not start.
size_t CurlInputStream::State::receiveBody (char* data, size_t size, size_t count, void* userData)
{
    auto& s = *static_cast<State*> (userData);
    if (!s.isLive() || s.transferError != 0)
        return 0;

    const auto total = size * count;

    if (!s.bodyStarted)
    {
        s.bodyStarted = true;

        if (!s.decoder.start (parseResponseHeaders (s.responseHeaderText)["content-encoding"]))
            return 0;
    }

    const bool decoded = s.decoder.decode (data, total,
                                           [&s] (const char* bytes, size_t n)
                                           {
                                               // With bytesToSkip 100, a 60-byte chunk is dropped
                                               // whole (40 left), and the next 60 bytes drop 40 and
                                               // buffer 20.
                                               const auto skipped =
                                                   (size_t) juce::jmin ((juce::int64) n, s.bytesToSkip);
                                               s.bytesToSkip -= (juce::int64) skipped;
                                               s.receiveBuffer.append (bytes + skipped, n - skipped);
                                               return true;
                                           });
    return decoded ? total : 0;
}

// Gets one header line per call, line end included. A status line without ':' starts a new
// response, such as after a redirect, so only the last response's headers remain.
size_t CurlInputStream::State::receiveHeader (char* data, size_t size, size_t count, void* userData)
{
    auto& s = *static_cast<State*> (userData);
    if (!s.isLive() || s.transferError != 0)
        return 0;

    const auto total = size * count;
    const auto line = juce::String::fromUTF8 (data, (int) total);

    if (!line.containsChar (':') && line.startsWithIgnoreCase ("HTTP/"))
        s.responseHeaderText.clear();
    else
        s.responseHeaderText << line;

    return total;
}

// Read callback: copies at most the buffer size from postPosition on; returning 0 tells libcurl
// the body is over.
size_t CurlInputStream::State::sendBody (char* buffer, size_t size, size_t count, void* userData)
{
    auto& s = *static_cast<State*> (userData);
    if (!s.isLive() || s.postSource == nullptr || s.transferError != 0)
        return 0;

    // Clamped at 0 so that a position past the end sends nothing.
    const auto left = juce::jmax ((juce::int64) 0, (juce::int64) s.postSource->getSize() - s.postPosition);
    const auto n = (size_t) juce::jmin ((juce::int64) (size * count), left);
    std::memcpy (buffer, static_cast<const char*> (s.postSource->getData()) + s.postPosition, n);
    s.postPosition += (juce::int64) n;
    return n;
}

// Moves postPosition as libcurl asks, by stdio origin; sendBody resumes from there.
int CurlInputStream::State::seekBody (void* userData, curl_off_t offset, int origin)
{
    auto& s = *static_cast<State*> (userData);

    if (origin == SEEK_SET)
        s.postPosition = offset;
    else if (origin == SEEK_CUR)
        s.postPosition += offset;
    else if (origin == SEEK_END)
        s.postPosition = (juce::int64) s.postData.getSize() + offset;

    return CURL_SEEKFUNC_OK;
}

//==============================================================================
CurlInputStream::CurlInputStream (const juce::URL& url, bool usePost) : state (std::make_unique<State> (url, usePost))
{
    // The library stays initialised for as long as this stream has handles, whoever else lets go of it.
    state->library = CurlManager::getInstance();
    // Handles are created and destroyed under the manager's lock.
    const juce::ScopedLock sl (state->library->getLock());

    state->multi = curl_multi_init();
    if (state->multi != nullptr)
    {
        state->easy = curl_easy_init();
        // When the add fails the easy handle is freed, so the stream starts dead and connect
        // returns false.
        if (state->easy != nullptr && curl_multi_add_handle (state->multi, state->easy) != CURLM_OK)
        {
            curl_easy_cleanup (state->easy);
            state->easy = nullptr;
        }
    }

    if (state->easy == nullptr)
        Logging::logMessage ("curl initialization failed", static_cast<Logging::LogLevel> (4));
}

// Takes the manager's lock before the state lock, then frees the easy handle before the multi
// handle it belongs to.
CurlInputStream::~CurlInputStream()
{
    const auto library = state->library;
    const juce::ScopedLock libraryLock (library->getLock());
    const juce::ScopedLock sl (state->lock);

    state->releaseEasyHandle();
    if (state->multi != nullptr)
        curl_multi_cleanup (state->multi);
    state->multi = nullptr;
}

// Keeps line ends around appended text: "A: 1" then "B: 2" gives "A: 1\r\nB: 2\r\n". Empty text
// stays empty.
CurlInputStream& CurlInputStream::withExtraHeaders (const juce::String& headers)
{
    auto& text = state->requestHeaderText;
    if (text.isNotEmpty())
        text = withLineEnd (text);
    text << headers;
    if (text.isNotEmpty())
        text = withLineEnd (text);
    return *this;
}

CurlInputStream& CurlInputStream::withConnectionTimeout (int milliseconds)
{
    state->timeoutMs = milliseconds;
    return *this;
}

CurlInputStream& CurlInputStream::withRedirectLimit (int limit)
{
    state->redirectLimit = limit;
    return *this;
}

// An empty command is ignored and keeps GET or POST.
CurlInputStream& CurlInputStream::withRequestCommand (const juce::String& command)
{
    if (command.isNotEmpty())
        state->requestCommand = command;
    return *this;
}

CurlInputStream& CurlInputStream::withFileToUpload (const juce::String& fieldName, const juce::File& file,
                                                    const juce::String& mimeType)
{
    state->filesToUpload.push_back ({fieldName, file, mimeType});
    return *this;
}

// connected is set before any work, so read and getTotalLength never connect twice, even after a
// failure.
bool CurlInputStream::connect (Listener* listener)
{
    if (connected)
    {
        const juce::ScopedLock sl (state->lock);
        return state->transferError == 0 && state->isLive();
    }

    connected = true;

    if (listener == nullptr)
        return connectWith ([] (int, int) { return true; });

    return connectWith ([this, listener] (int sent, int total) { return listener->sendProgress (*this, sent, total); });
}

// Three phases: configure under the lock, run rounds until body bytes, an end or an error, then
// read status and headers.
bool CurlInputStream::connectWith (std::function<bool (int, int)> progress)
{
    auto& s = *state;
    {
        const juce::ScopedLock sl (s.lock);
        if (!s.isLive())
            return false;

        if (!s.setUpRequest())
        {
            s.releaseEasyHandle();
            return false;
        }

        // Each non-empty header line becomes one curl_slist entry; if an append fails, the whole
        // request is dropped.
        for (const auto& line : juce::StringArray::fromLines (s.requestHeaderText))
        {
            if (line.isEmpty())
                continue;

            auto* appended = curl_slist_append (s.headerList, line.toRawUTF8());
            if (appended == nullptr)
            {
                s.releaseEasyHandle();
                return false;
            }
            s.headerList = appended;
        }

        if (s.headerList != nullptr && !s.setOption (CURLOPT_HTTPHEADER, s.headerList))
        {
            s.releaseEasyHandle();
            return false;
        }
    }

    s.progress = std::move (progress);
    if (s.post)
        s.postSource = &s.postData;

    // Starts at -1 so that the first round reports progress, even 0 of N; later rounds report only
    // when postPosition moved.
    juce::int64 lastReported = -1;
    for (;;)
    {
        {
            const juce::ScopedLock sl (s.lock);
            if (!s.isLive())
                return false;
            // Stops at the first buffered body bytes, so connect returns before the whole body
            // arrives.
            if (s.finished || s.transferError != 0 || !s.receiveBuffer.isEmpty())
                break;
        }

        s.waitStep();

        if (s.post && s.postPosition != lastReported)
        {
            lastReported = s.postPosition;
            // A listener that returns false cancels the request.
            if (!s.progress ((int) s.postPosition, (int) s.postData.getSize()))
            {
                cancel();
                return false;
            }
        }
    }

    const juce::ScopedLock sl (s.lock);
    // A cancel during the loop makes connect fail.
    if (!s.isLive())
        return false;

    long status = 0;
    if (const auto code = curl_easy_getinfo (s.easy, CURLINFO_RESPONSE_CODE, &status); code != CURLE_OK)
        s.lastResultCode = code;
    s.statusCode = (int) status;

    s.contentLength = -1;
    s.responseHeaders = parseResponseHeaders (s.responseHeaderText);

    // A decoded body is longer than the announced (encoded) length, so the length is not passed on.
    if (!s.responseHeaders.containsKey ("content-encoding"))
    {
        curl_off_t length = -1;
        if (curl_easy_getinfo (s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            s.contentLength = length;
    }

    return true;
}

int CurlInputStream::getStatusCode() const
{
    const juce::ScopedLock sl (state->lock);
    return state->statusCode;
}

juce::StringPairArray CurlInputStream::getResponseHeaders() const
{
    const juce::ScopedLock sl (state->lock);
    return state->responseHeaders;
}

int CurlInputStream::getTransferError() const
{
    const juce::ScopedLock sl (state->lock);
    return state->transferError;
}

bool CurlInputStream::wasTransferComplete() const
{
    const juce::ScopedLock sl (state->lock);
    return state->finished && state->transferError == 0 && state->isLive();
}

// Empties errorBuffer so that a second call does not repeat old text; lastResultCode stays.
juce::String CurlInputStream::getErrorText()
{
    const juce::ScopedLock sl (state->lock);
    auto text = juce::String::fromUTF8 (state->errorBuffer);
    state->errorBuffer[0] = 0;

    if (state->lastResultCode > 0)
        text << " [" << state->lastResultCode << "]";

    return text;
}

// While another thread polls, only flags and wakes it, and waitStep frees the handle; otherwise
// frees it at once.
void CurlInputStream::cancel()
{
    const juce::ScopedLock sl (state->lock);
    state->cancelRequested = true;

    if (state->polling)
        curl_multi_wakeup (state->multi);
    else
        state->releaseEasyHandle();
}

// Connects on first use; -1 when the length is unknown or the body is encoded.
juce::int64 CurlInputStream::getTotalLength()
{
    if (!connected)
        connect (nullptr);
    return state->contentLength;
}

bool CurlInputStream::isExhausted()
{
    const juce::ScopedLock sl (state->lock);
    return state->hasEnded() && state->receiveBuffer.isEmpty();
}

// Fills the request fully unless the transfer ends first, running rounds whenever the buffer is
// empty; 0 for a non-positive size.
int CurlInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (!connected)
        connect (nullptr);

    if (maxBytesToRead <= 0)
        return 0;

    auto& s = *state;
    int copied = 0;

    while (copied < maxBytesToRead)
    {
        if (s.receiveBuffer.isEmpty())
        {
            {
                const juce::ScopedLock sl (s.lock);
                if (s.hasEnded())
                    break;
                s.bytesToSkip = 0;
            }
            s.waitStep();
            continue;
        }

        const auto n = (int) juce::jmin ((size_t) (maxBytesToRead - copied), s.receiveBuffer.getSize());
        std::memcpy (static_cast<char*> (destBuffer) + copied, s.receiveBuffer.getData(), (size_t) n);
        s.receiveBuffer.removeSection (0, (size_t) n);
        s.position += n;
        copied += n;
    }

    return copied;
}

juce::int64 CurlInputStream::getPosition()
{
    return state->position;
}

// Skips forward: buffered bytes are dropped first, then rounds run with bytesToSkip set so that
// receiveBody drops arriving bytes.
bool CurlInputStream::setPosition (juce::int64 newPosition)
{
    auto& s = *state;
    if (newPosition < s.position)
        return false;
    if (newPosition == s.position)
        return true;

    if (!connected)
        connect (nullptr);

    auto toSkip = newPosition - s.position;

    while (toSkip > 0)
    {
        if (!s.receiveBuffer.isEmpty())
        {
            const auto n = juce::jmin ((juce::int64) s.receiveBuffer.getSize(), toSkip);
            s.receiveBuffer.removeSection (0, (size_t) n);
            s.position += n;
            toSkip -= n;
            continue;
        }

        {
            const juce::ScopedLock sl (s.lock);
            if (s.hasEnded())
                break;
            s.bytesToSkip = toSkip;
        }

        s.waitStep();

        const juce::ScopedLock sl (s.lock);
        // With toSkip 500 and 200 still in bytesToSkip after the round, 300 were dropped: position
        // grows by 300 and 200 remain.
        const auto skipped = toSkip - s.bytesToSkip;
        s.bytesToSkip = 0;
        s.position += skipped;
        toSkip -= skipped;
    }

    // False when the transfer ended before the target position was reached.
    return toSkip == 0;
}

} // namespace Talmo
