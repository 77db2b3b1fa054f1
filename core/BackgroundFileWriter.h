#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Talmo
{

/** Writes files beside their targets and puts each in place whole. Bytes are gathered per file in one small block
    and written by the thread that gives them, while they are still in its processor's cache: the page cache takes
    them at once, and handing large blocks to another thread cost more than the write itself (a copy from memory that
    another processor filled, and a wake-up for each block, which a busy machine delays). The ends of larger files
    (the last bytes, the closing and putting the file in place) run on a thread of the writer's own, so that the
    thread receiving data goes on meanwhile; only a fixed number of them wait at once. A file that fits in one block
    ends on the thread that gives it, as a single write, close and naming. */
class BackgroundFileWriter
{
public:
    BackgroundFileWriter (size_t blockSize, int maxWaitingBlocks);
    ~BackgroundFileWriter();

    /** One file written from its beginning into a file of its own in the target's folder, so that the target is
        either left as it was or replaced whole: only commit puts the new file in place. The file has no name until
        then (O_TMPFILE), so that a killed process leaves nothing behind; where the file system has no such files
        (FAT and exFAT drives, say), it is written under a temporary name instead (see isTemporaryFileName). Used by
        one thread at a time.

        Where the system refuses to name a file made without one (a sandbox, a security module), that file is put in
        place as a copy under a temporary name, and the writer's later files have one from the start. A target whose
        folder now lies on another file system than the file (a drive taken away) fails the file instead. */
    class Stream
    {
    public:
        Stream (BackgroundFileWriter& owner, const juce::File& target);

        /** Writes into an open file, which the stream then owns; commit only closes it. */
        Stream (BackgroundFileWriter& owner, std::FILE* adopted);

        /** Waits for the stream's queued blocks; without a commit the file written is removed. */
        ~Stream();

        bool openedOk() const { return file != nullptr; }

        /** Writes bytes (a block's worth at a time); false once any write of this stream has failed. */
        bool write (const void* data, size_t length);

        /** Ends the file: the rest is written, the file closed, and, when all of that worked, put in place of the
            target. A whole file whose folder was removed meanwhile (a file without a name leaves it empty to whoever
            tidies empty folders) goes into the folder made again. A file whose bytes all fit in one block and were
            never written yet ends at once on the calling thread, as one write, close and naming cost less than
            handing it to the writer's thread and waking that; any other is queued, and this returns at once.
            onEnded runs once the commit has ended, on the thread that ended it. */
        void commitAsync (std::function<void()> onEnded = {});

        /** True once a commit has ended, whether it worked or not (see getError). Never blocks. */
        bool hasCommitEnded() const { return commitEnded; }

        /** Commits and waits for it; false when any write, the closing or putting the file in place failed. */
        bool commit();

        /** Why opening, writing, closing or renaming failed; empty while all is well. */
        juce::String getError() const;

        /** The same as the system's error number (ENOSPC for a full disk, say); 0 while all is well. */
        int getErrorCode() const { return failure; }

        /** The file being written until the commit, when it has a name: one no file that is downloaded can have.
            None (juce::File()) for a file without a name. */
        juce::File getTemporaryFile() const { return temporary; }

        /** Whether a file name is that of an unfinished file of this writer (left behind by a crash, say). */
        static bool isTemporaryFileName (const juce::String& name);

        /** Deletes the unfinished files that writers which ended without finishing them (a killed process, a power
            cut) left in the folder, not below it; a file that a stream of any process is writing now stays. Gives
            the number deleted. */
        static int removeLeftoverFiles (const juce::File& folder);

    private:
        friend class BackgroundFileWriter;

        bool writeOut (const char* bytes, size_t length); // on the thread that uses the stream
        void finishFile(); // on the writer's thread (or the owner's when nothing is queued)
        void finishUnnamedFile();
        void nameUnnamedFile (int keeper);
        void replaceTarget (int keeper, const std::string& openFile, const std::string& targetPath);
        bool isRefusedName (int linkError, int keeper) const;
        void copyIntoPlace (int source);
        void open();
        int remakeFolder (int openFile);
        void setFailure (int code);

        BackgroundFileWriter& owner;
        juce::File target, temporary;
        std::FILE* file = nullptr;
        std::vector<char> current;
        int queued = 0;              // guarded by owner.lock
        std::atomic<int> failure{0}; // errno of the first failure
        bool commitQueued = false;
        bool wroteOut = false; // some bytes went to the file before the commit
        bool unnamed = false;  // the file has no name until the commit gives it the target's
        std::atomic<bool> commitEnded{false};
        std::function<void()> onCommitEnded;

        JUCE_DECLARE_NON_COPYABLE (Stream)
    };

private:
    struct Job
    {
        Stream* stream;
        std::vector<char> block;
        bool commit = false;
    };

    const size_t blockSize;
    const int maxWaitingBlocks;
    std::mutex lock;
    std::condition_variable jobAdded, jobDone;
    std::deque<Job> jobs;
    std::vector<std::vector<char>> spareBlocks;
    bool stopping = false;
    std::atomic<bool> unnamedFilesRefused{false}; // a file without a name could not be given one
    std::thread thread;

    std::vector<char> takeBlock();
    void giveBack (std::vector<char>);
    void submit (Stream&, bool commit);
    void waitFor (Stream&);
    void run();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundFileWriter)
};

} // namespace Talmo
