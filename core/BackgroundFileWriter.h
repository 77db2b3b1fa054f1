#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Talmo
{

/** Writes files on a thread of its own, so that a thread receiving data from the network never waits for the disk.
    Bytes are gathered in blocks; only a fixed number of full blocks wait at once (the writer blocks further), so
    the memory used stays small whatever the files' sizes. */
class BackgroundFileWriter
{
public:
    BackgroundFileWriter (size_t blockSize, int maxWaitingBlocks);
    ~BackgroundFileWriter();

    /** One file written from its beginning (an existing file is emptied). Used by one thread at a time. */
    class Stream
    {
    public:
        Stream (BackgroundFileWriter& owner, const juce::File& file);
        /** Waits for the stream's queued blocks, then closes the file. */
        ~Stream();

        bool openedOk() const { return file != nullptr; }

        /** Queues bytes; false once any write of this stream has failed. */
        bool write (const void* data, size_t length);

        /** Writes everything queued so far and waits for it; false when any write failed. */
        bool flush();

        /** Why opening or writing failed; empty while all is well. */
        juce::String getError() const;

    private:
        friend class BackgroundFileWriter;

        BackgroundFileWriter& owner;
        std::FILE* file = nullptr;
        std::vector<char> current;
        int queued = 0;              // guarded by owner.lock
        std::atomic<int> failure{0}; // errno of the first failure

        JUCE_DECLARE_NON_COPYABLE (Stream)
    };

private:
    struct Job
    {
        Stream* stream;
        std::vector<char> block;
    };

    const size_t blockSize;
    const int maxWaitingBlocks;
    std::mutex lock;
    std::condition_variable jobAdded, jobDone;
    std::deque<Job> jobs;
    std::vector<std::vector<char>> spareBlocks;
    bool stopping = false;
    std::thread thread;

    std::vector<char> takeBlock();
    void submit (Stream&);
    void waitFor (Stream&);
    void run();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundFileWriter)
};

} // namespace Talmo
