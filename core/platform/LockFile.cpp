/*
 * Locks a plain file with flock through a descriptor that only this object holds. openPlainFile
 * refuses links, pipes and other non-regular files, and lock retries a non-blocking flock until
 * its deadline. Closing the descriptor releases the lock, while probe takes and drops it at once
 * to learn whether another opening holds it.
 */
#include "core/platform/LockFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
juce::String describeErrno (const juce::String& what, const juce::File& file, int error)
{
    return what + " " + file.getFullPathName() + ": " + juce::String::fromUTF8 (std::strerror (error));
}

// Never follows a link and never waits on a named pipe someone put there; only a plain file will do.
int openPlainFile (const juce::File& file, bool create, juce::String& errorText)
{
    // O_NONBLOCK keeps open from waiting on a named pipe, which the fstat check below then
    // rejects; mode 0600 applies only when the file is created.
    const auto flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), flags, 0600);
    if (fd < 0)
    {
        errorText = describeErrno ("Cannot open the lock file", file, errno);
        return -1;
    }

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
    {
        errorText = "The lock file is not a plain file: " + file.getFullPathName();
        ::close (fd);
        return -1;
    }
    return fd;
}
} // namespace

LockFile::LockFile (const juce::File& fileToUse) : file (fileToUse) {}

LockFile::~LockFile()
{
    unlock();
}

LockFile::Result LockFile::lock (bool exclusive, int waitMs)
{
    unlock();
    errorText.clear();

    const auto fd = openPlainFile (file, true, errorText);
    if (fd < 0)
        return Result::unavailable;

    // With waitMs 0 the deadline is the current counter, so the first refused attempt returns
    // heldByAnother; waitMs 50 allows about five retries 10 ms apart.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
    for (;;)
    {
        if (::flock (fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        {
            descriptor = fd;
            return Result::locked;
        }

        const auto error = errno;
        // An interrupted call is retried at once and does not wait.
        if (error == EINTR)
            continue;
        // Any refusal other than contention means the file cannot be locked at all, so it is
        // reported as unavailable rather than held.
        if (error != EWOULDBLOCK)
        {
            errorText = describeErrno ("Cannot lock", file, error);
            ::close (fd);
            return Result::unavailable;
        }
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            ::close (fd);
            return Result::heldByAnother;
        }
        juce::Thread::sleep (10);
    }
}

void LockFile::unlock()
{
    if (descriptor >= 0)
    {
        ::close (descriptor); // closing the only opening lets go of its lock
        descriptor = -1;
    }
}

LockFile::Result LockFile::probe (const juce::File& file)
{
    juce::String errorText;
    const auto fd = openPlainFile (file, false, errorText);
    if (fd < 0)
        return Result::unavailable;

    int result = 0;
    while ((result = ::flock (fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
    {
    }
    // errno is saved before close, which may change it.
    const auto error = errno;
    ::close (fd);

    if (result == 0)
        return Result::locked;
    return error == EWOULDBLOCK ? Result::heldByAnother : Result::unavailable;
}

} // namespace Talmo
