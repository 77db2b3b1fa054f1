#pragma once

#include "core/CurlInputStream.h"
#include "core/CurlManager.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <memory>

namespace Talmo
{

/** Runs HTTP requests in the background, each on a thread of its own and at most maxConcurrent at once, and hands
    every result to a completion callback on the message thread. Also offers one blocking request. Every call except
    download() is made on the message thread. */
class DownloadManager
{
public:
    struct DownloadResult
    {
        juce::URL url;
        int downloadId = 0;
        int attempts = 0;
        juce::MemoryBlock data;
        bool ok = false;
        int httpStatus = 0;
        juce::StringPairArray responseHeaders{true};
        juce::String errorText;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void allRequestsFinished() = 0;
        virtual void requestsChanged (juce::URL url, juce::int64 downloaded, juce::int64 total,
                                      juce::int64 newBytes) = 0;
    };

    using CompletionCallback = std::function<void (DownloadResult)>;
    using ProgressCallback = std::function<void (juce::int64 downloaded, juce::int64 total, juce::int64 newBytes)>;

    DownloadManager (int connectTimeoutMs, int shutdownTimeoutMs);
    ~DownloadManager();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void setMaxConcurrent (int limit);

    /** Queues a request; returns its id, counted from 1. */
    int startDownload (juce::URL url, CompletionCallback onComplete, ProgressCallback onProgress = {},
                       juce::String extraHeaders = {});

    /** As above for an address given as text; non-empty post data makes it a post request. */
    int startDownload (juce::String url, juce::String postData, CompletionCallback onComplete,
                       ProgressCallback onProgress = {}, juce::String extraHeaders = {});

    /** Runs one request on the calling thread; its result has downloadId 0 and nobody else is told of it. */
    DownloadResult download (juce::URL url, juce::String extraHeaders = {});

    /** Drops every queued and running request; none of them calls back any more. */
    void cancelAll();

    /** Whether the request's thread is still at work (false once it has posted its completion, or when the id is
        not known). */
    bool isRequestRunning (int downloadId) const;

    struct Download : public juce::Thread
    {
        Download (DownloadManager& owner, juce::URL url, juce::String extraHeaders, CompletionCallback onComplete,
                  ProgressCallback onProgress, bool async);
        ~Download() override;

        void run() override;

        /** Runs the attempts (on its own thread, or on the caller's for a blocking request). */
        void performAttempts();

        bool tryDownload();
        void updateProgress (juce::int64 downloaded, juce::int64 total, bool force);

        DownloadResult result;
        CompletionCallback onComplete;
        ProgressCallback onProgress;
        std::unique_ptr<CurlInputStream> stream;
        DownloadManager& owner;
        juce::String extraHeaders;
        bool started = false;
        bool async = true;
        juce::uint32 lastProgressTime = 0;
        juce::int64 lastProgressBytes = 0;

    private:
        void cancelStream();

        // Guards the stream pointer against a cancel from the deleting thread while an attempt replaces it.
        juce::CriticalSection streamLock;
        bool cancelled = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Download)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Download)
    };

private:
    void startQueued();
    void failToStart (Download& download);
    void downloadFinished (Download* download);
    void completeOnMessageThread (juce::WeakReference<Download> download);

    std::shared_ptr<CurlManager> curl;
    juce::ListenerList<Listener> listeners;
    int nextId = 0;
    int connectTimeoutMs;
    int shutdownTimeoutMs;
    int retryLimit = 0;
    int progressIntervalMs = 1000;
    int blockSize = 128000;
    juce::Thread::Priority threadPriority = juce::Thread::Priority::low;
    double retryDelaySeconds = 0.0;
    int running = 0;
    int maxConcurrent = 100;
    juce::OwnedArray<Download> downloads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadManager)
};

} // namespace Talmo
