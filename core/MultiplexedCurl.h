#pragma once

#include "core/BackgroundFileWriter.h"
#include "core/ContentDecoder.h"
#include "core/CurlManager.h"

#include <atomic>
#include <deque>
#include <curl/curl.h>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace Talmo
{

/** Runs a batch of HTTP GET transfers at once over one connection per server (HTTP/2 streams), on the calling
    thread. Each transfer keeps its body in memory or writes it into a file, with a running CRC-32C either way, sees
    every chunk, retry and its end through one callback, and is tried again after a failure up to `maxTries` times.

    A transfer is `ok` only when it got status 200 and its whole body: a body cut short (also a compressed one that
    breaks off inside a complete reply) fails the try, and so does a body whose size or CRC-32C differs from the
    expected ones when the caller gave them:

        auto& t = transfers.addTransfer (url, file, onUpdate);
        t.expectedSize = 16384;        // -1 (the default): any size
        t.checkCrc32c = true;          // false (the default): any content
        t.expectedCrc32c = 0x1234abcd;

    A mismatch fails that try as a corrupt body ("Corrupt body: ..."), which is tried again like any other failure.
    An https address is only ever followed to https addresses. */
class MultiplexedCurl
{
public:
    struct Transfer
    {
        MultiplexedCurl* owner = nullptr;
        juce::URL url;
        std::vector<char> body;        // body of the current try; stays empty when the body goes to sinkFile
        bool ok = true;                // false after a failed try, true again on success
        bool done = false;             // true once the transfer has ended for good
        juce::int64 bytesReceived = 0; // body bytes of the current try
        int httpStatus = 0;
        int failedTries = 0;
        juce::String errorText;       // empty on success, else why the last try failed
        juce::String requestHeaders;  // extra request header lines
        juce::String responseHeaders; // every response header line received, appended
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        std::function<void (Transfer&)> onUpdate;

        /** When set, the body goes into this file in place of `body`, so a transfer holds only a small buffer
            whatever the file's size. Each try writes a file of its own in the same folder (without a name, or
            under one no downloaded file can have: see BackgroundFileWriter::Stream), which replaces sinkFile only when
            the transfer ends `ok`; a failed, given-up or cancelled transfer removes it and leaves sinkFile as it
            was. A file that cannot be written ends the transfer at once, without further tries. */
        juce::File sinkFile;

        /** The CRC-32C of the body bytes of the current try received so far (decoded, in memory or in the file). */
        juce::uint32 crc32c = 0;

        /** Checks of the whole body, set before performAll: its size in bytes (-1: not checked) and, when
            checkCrc32c is set, its CRC-32C. */
        juce::int64 expectedSize = -1;
        bool checkCrc32c = false;
        juce::uint32 expectedCrc32c = 0;

        std::unique_ptr<BackgroundFileWriter::Stream> sink;
        juce::String sinkError;  // why the sink failed in the current try; empty while it works
        int sinkErrorCode = 0;   // the same as the system's error number (ENOSPC: the disk is full)
        juce::String setUpError; // why the current try could not be made at all
        ContentDecoder decoder;
        juce::String contentEncoding; // of the response being received
        bool bodyStarted = false;

        JUCE_LEAK_DETECTOR (Transfer)
    };

    explicit MultiplexedCurl (int maxStreams);
    ~MultiplexedCurl();

    /** Queues a transfer whose body is gathered in memory. The transfer returned may be given its expected size
        and CRC-32C until performAll starts it. */
    Transfer& addTransfer (juce::URL url, std::function<void (Transfer&)> onUpdate, juce::String requestHeaders = {});

    /** Queues a transfer whose body is written into sinkFile. */
    Transfer& addTransfer (juce::URL url, juce::File sinkFile, std::function<void (Transfer&)> onUpdate,
                           juce::String requestHeaders = {});

    void setMaxConcurrentStreams (int n);

    /** Runs every queued transfer until all have ended or `shouldCancel` answers true; transfers still unfinished
        then are dropped without a last callback. False only when a library failure ended the run early. */
    bool performAll();

    /** Makes a running performAll look at `shouldCancel` at once rather than after its current wait; may be
        called from any thread. */
    void wakeUp();

    /** The library's last error message, cleared by reading it. */
    juce::String getLastError();

    /** The last non-zero result code of any library call. */
    int getLastErrorCode() const { return lastError; }

    juce::String userAgent;
    int connectTimeoutMs = 10000;
    int maxTries = 10;
    std::function<bool()> shouldCancel;
    std::function<void (double)> onSpeed;
    std::function<bool (int)> shouldGiveUp;

private:
    std::shared_ptr<CurlManager> curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    int lastError = 0;
    CURLM* multi = nullptr;
    int running = 0;
    int maxStreams;
    std::atomic<bool> wakeOnCommit{false};
    std::unique_ptr<BackgroundFileWriter> writer; // before the transfers: their files close first
    std::deque<std::unique_ptr<Transfer>> pending;
    std::vector<std::unique_ptr<Transfer>> active;
    std::vector<std::unique_ptr<Transfer>> committing; // whole and checked; their files are being put in place

    bool beginTry (Transfer&);
    bool setUpEasyHandle (Transfer&);
    void releaseEasyHandle (Transfer&);
    void startPending();
    void processCompletions();
    void completeTry (std::unique_ptr<Transfer>, CURLcode result);
    void failTry (std::unique_ptr<Transfer>, CURLcode result, const juce::String& why);
    void finishCommitted();
    void finish (std::unique_ptr<Transfer>);
    void endWithSinkFailure (std::unique_ptr<Transfer>);
    void report (CURLcode);
    void report (CURLMcode);

    static size_t writeBody (char* data, size_t size, size_t count, void* transfer);
    static size_t writeHeader (char* data, size_t size, size_t count, void* transfer);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiplexedCurl)
};

} // namespace Talmo
