#include "core/BackgroundFileWriter.h"

#include "core/CrashReporter.h"

#include <cerrno>
#include <cstring>

namespace Talmo
{

BackgroundFileWriter::BackgroundFileWriter (size_t blockSizeToUse, int maxWaiting)
    : blockSize (blockSizeToUse), maxWaitingBlocks (std::max (1, maxWaiting)), thread ([this] { run(); })
{
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        stopping = true;
    }
    jobAdded.notify_all();
    thread.join();
}

std::vector<char> BackgroundFileWriter::takeBlock()
{
    std::vector<char> block;
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (!spareBlocks.empty())
        {
            block = std::move (spareBlocks.back());
            spareBlocks.pop_back();
        }
    }

    block.reserve (blockSize);
    return block;
}

void BackgroundFileWriter::submit (Stream& stream)
{
    std::unique_lock<std::mutex> sl (lock);
    jobDone.wait (sl, [this] { return (int) jobs.size() < maxWaitingBlocks; });
    jobs.push_back ({&stream, std::move (stream.current)});
    ++stream.queued;
    sl.unlock();
    jobAdded.notify_one();
    stream.current = {};
}

void BackgroundFileWriter::waitFor (Stream& stream)
{
    std::unique_lock<std::mutex> sl (lock);
    jobDone.wait (sl, [&stream] { return stream.queued == 0; });
}

void BackgroundFileWriter::run()
{
    CrashReporter::prepareThread();
    std::unique_lock<std::mutex> sl (lock);

    for (;;)
    {
        jobAdded.wait (sl, [this] { return stopping || !jobs.empty(); });

        if (jobs.empty())
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();
        sl.unlock();

        auto& stream = *job.stream;

        errno = 0;

        if (stream.failure == 0 && std::fwrite (job.block.data(), 1, job.block.size(), stream.file) != job.block.size())
            stream.failure = errno != 0 ? errno : EIO;

        job.block.clear();
        sl.lock();
        --stream.queued;

        // Enough spares for every block that may wait; more would only hold memory.
        if ((int) spareBlocks.size() < maxWaitingBlocks)
            spareBlocks.push_back (std::move (job.block));

        jobDone.notify_all();
    }
}

BackgroundFileWriter::Stream::Stream (BackgroundFileWriter& writer, const juce::File& target) : owner (writer)
{
    file = std::fopen (target.getFullPathName().toRawUTF8(), "wb");

    if (file == nullptr)
        failure = errno != 0 ? errno : EIO;
    else
        std::setvbuf (file, nullptr, _IONBF, 0); // blocks are large already; a second buffer would only copy
}

BackgroundFileWriter::Stream::~Stream()
{
    owner.waitFor (*this);

    if (file != nullptr)
        std::fclose (file);
}

bool BackgroundFileWriter::Stream::write (const void* data, size_t length)
{
    if (failure != 0 || file == nullptr)
        return false;

    auto* bytes = static_cast<const char*> (data);

    while (length > 0)
    {
        if (current.capacity() == 0)
            current = owner.takeBlock();

        const auto taken = std::min (length, owner.blockSize - current.size());
        current.insert (current.end(), bytes, bytes + taken);
        bytes += taken;
        length -= taken;

        if (current.size() == owner.blockSize)
            owner.submit (*this);
    }

    return true;
}

bool BackgroundFileWriter::Stream::flush()
{
    if (file == nullptr)
        return false;

    if (!current.empty())
        owner.submit (*this);

    owner.waitFor (*this);

    if (failure == 0 && std::fflush (file) != 0)
        failure = errno != 0 ? errno : EIO;

    return failure == 0;
}

juce::String BackgroundFileWriter::Stream::getError() const
{
    const int code = failure;
    return code == 0 ? juce::String() : juce::String (std::strerror (code));
}

} // namespace Talmo
