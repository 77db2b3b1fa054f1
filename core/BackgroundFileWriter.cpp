#include "core/BackgroundFileWriter.h"

#include "core/CrashReporter.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
// Downloaded files are named by the service's paths, in which "$" only ever marks the variable that begins a path
// (a name holding one is refused): so no downloaded file can take this name, nor be mistaken for an unfinished one.
// The name is one that FAT, exFAT and NTFS drives take too, unlike the colon of earlier versions' names, which are
// still known as this writer's leftovers.
const juce::String temporaryPrefix (".nimbra-part$");
const juce::String earlierTemporaryPrefix (".nimbra-part:");

constexpr size_t firstBlockSize = 64 << 10;

int errorCode()
{
    return errno != 0 ? errno : EIO;
}

/** Whether a file made without a name (O_TMPFILE) can be given one later: by a link to its descriptor's entry in
    /proc, which needs no privilege. */
bool canLinkUnnamedFiles()
{
    static const bool procFileLinks = ::access ("/proc/self/fd", X_OK) == 0;
    return procFileLinks;
}

juce::String randomTemporaryName()
{
    return temporaryPrefix +
           juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
}

/** True when the path still names the file open as fd: nobody removed or replaced it meanwhile. */
bool pathNamesOpenFile (const juce::File& path, int fd)
{
    struct stat opened = {}, named = {};
    return ::fstat (fd, &opened) == 0 && ::lstat (path.getFullPathName().toRawUTF8(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
} // namespace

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

    // A fresh block starts small and grows up to the block size as bytes come: most files are small, and a full
    // block for each would only cost the allocation and its page faults.
    if (block.capacity() == 0)
        block.reserve (std::min (blockSize, firstBlockSize));

    return block;
}

void BackgroundFileWriter::giveBack (std::vector<char> block)
{
    block.clear();
    const std::lock_guard<std::mutex> sl (lock);

    // Kept for the next file rather than freed: the spares never outnumber the blocks that were once in use at the
    // same time, and a block freed and taken again costs its memory's page faults each time.
    if (block.capacity() > 0)
        spareBlocks.push_back (std::move (block));
}

void BackgroundFileWriter::submit (Stream& stream, bool commit)
{
    std::unique_lock<std::mutex> sl (lock);
    jobDone.wait (sl, [this] { return (int) jobs.size() < maxWaitingBlocks; });
    jobs.push_back ({&stream, std::move (stream.current), commit});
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

        if (stream.failure == 0 && !job.block.empty() &&
            std::fwrite (job.block.data(), 1, job.block.size(), stream.file) != job.block.size())
            stream.setFailure (errorCode());

        std::function<void()> onEnded;

        if (job.commit)
        {
            stream.finishFile();
            onEnded = std::move (stream.onCommitEnded);
        }

        giveBack (std::move (job.block));
        sl.lock();

        if (job.commit)
            stream.commitEnded = true;

        // The end callback runs while the job still counts as queued: whoever sees the commit ended and destroys
        // the stream (and what the callback reaches, such as a transfer loop to wake) waits for it to return.
        if (onEnded)
        {
            sl.unlock();
            onEnded();
            sl.lock();
        }

        --stream.queued;
        jobDone.notify_all();
        // The stream may be gone from here on.
    }
}

//==============================================================================
BackgroundFileWriter::Stream::Stream (BackgroundFileWriter& writer, const juce::File& targetFile)
    : owner (writer), target (targetFile)
{
    const auto folder = target.getParentDirectory();

    // A file without a name until it is whole: nothing to rename, and nothing left behind by a crash. File systems
    // without such files (FAT and exFAT drives, say) get a named temporary file below.
    if (canLinkUnnamedFiles())
    {
        errno = 0;
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);

        if (fd >= 0)
        {
            file = ::fdopen (fd, "wb");

            if (file == nullptr)
            {
                failure = errorCode();
                ::close (fd);
                return;
            }

            unnamed = true;
            std::setvbuf (file, nullptr, _IONBF, 0);
            return;
        }
    }

    for (int attempt = 0; attempt < 10 && file == nullptr; ++attempt)
    {
        temporary = folder.getChildFile (randomTemporaryName());

        // A new file of its own, made with the usual permissions (the process's mask applies), never one that
        // someone else prepared under this name.
        errno = 0;
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0)
        {
            failure = errorCode();

            if (errno == EEXIST)
                continue;

            break;
        }

        // The lock marks the file as being written for as long as it is open, so that the removal of leftovers
        // (removeLeftoverFiles) passes it over. One who removed it between its creation and the lock has taken it
        // for a leftover: then it is begun again under another name. A file system without such locks writes
        // unmarked (and its leftovers are never removed).
        const bool takenByRemoval = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (takenByRemoval || !pathNamesOpenFile (temporary, fd))
        {
            failure = EEXIST;
            ::close (fd);
            continue;
        }

        file = ::fdopen (fd, "wb");

        if (file == nullptr)
        {
            failure = errorCode();
            ::close (fd);
            ::unlink (temporary.getFullPathName().toRawUTF8());
            break;
        }

        failure = 0;
    }

    if (file == nullptr)
        temporary = juce::File();
    else
        std::setvbuf (file, nullptr, _IONBF, 0); // blocks are large already; a second buffer would only copy
}

BackgroundFileWriter::Stream::Stream (BackgroundFileWriter& writer, std::FILE* adopted) : owner (writer), file (adopted)
{
    if (file == nullptr)
        failure = EBADF;
}

BackgroundFileWriter::Stream::~Stream()
{
    owner.waitFor (*this);

    if (!commitEnded && file != nullptr)
    {
        std::fclose (file);

        if (temporary != juce::File())
            ::unlink (temporary.getFullPathName().toRawUTF8());
    }
}

void BackgroundFileWriter::Stream::setFailure (int code)
{
    int none = 0;
    failure.compare_exchange_strong (none, code);
}

void BackgroundFileWriter::Stream::finishFile()
{
    if (unnamed)
    {
        finishUnnamedFile();
        return;
    }

    // The lock belongs to the open file, not to this descriptor: a duplicate keeps it past the close, so that the
    // removal of leftovers cannot take the finished file for one before it has its name.
    const int lockHolder = temporary == juce::File() ? -1 : ::fcntl (::fileno (file), F_DUPFD_CLOEXEC, 0);

    errno = 0;

    // The close can be the first to hear of a write that failed (a full disk on some file systems).
    if (std::fclose (file) != 0)
        setFailure (errorCode());

    file = nullptr;

    if (temporary == juce::File())
        return;

    const auto temporaryPath = temporary.getFullPathName().toStdString();

    if (failure == 0 && ::rename (temporaryPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        setFailure (errorCode());

    if (failure != 0)
        ::unlink (temporaryPath.c_str());

    if (lockHolder >= 0)
        ::close (lockHolder);
}

void BackgroundFileWriter::Stream::finishUnnamedFile()
{
    // The file is named only after its close has reported no failure; a duplicate keeps it open until then.
    errno = 0;
    const int keeper = ::fcntl (::fileno (file), F_DUPFD_CLOEXEC, 0);

    if (keeper < 0)
        setFailure (errorCode());

    errno = 0;

    if (std::fclose (file) != 0)
        setFailure (errorCode());

    file = nullptr;

    if (keeper < 0)
        return;

    if (failure == 0)
    {
        const auto openFile = "/proc/self/fd/" + std::to_string (keeper);
        const auto targetPath = target.getFullPathName().toStdString();
        errno = 0;

        if (::linkat (AT_FDCWD, openFile.c_str(), AT_FDCWD, targetPath.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            if (errno == EEXIST)
                replaceTarget (keeper, openFile, targetPath);
            else
                setFailure (errorCode());
        }
    }

    // Without a name, the file goes with its last descriptor.
    ::close (keeper);
}

void BackgroundFileWriter::Stream::replaceTarget (int keeper, const std::string& openFile, const std::string& targetPath)
{
    // A link cannot take the place of a file, a rename can: the file gets a temporary name beside the target first,
    // locked, so that the removal of leftovers passes it over until the rename.
    ::flock (keeper, LOCK_EX | LOCK_NB);
    const auto folder = target.getParentDirectory();

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const auto temporaryPath = folder.getChildFile (randomTemporaryName()).getFullPathName().toStdString();
        errno = 0;

        if (::linkat (AT_FDCWD, openFile.c_str(), AT_FDCWD, temporaryPath.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            if (errno == EEXIST)
                continue;

            setFailure (errorCode());
            return;
        }

        errno = 0;

        if (::rename (temporaryPath.c_str(), targetPath.c_str()) != 0)
        {
            setFailure (errorCode());
            ::unlink (temporaryPath.c_str());
        }

        return;
    }

    setFailure (EEXIST);
}

bool BackgroundFileWriter::Stream::write (const void* data, size_t length)
{
    if (failure != 0 || file == nullptr || commitQueued)
        return false;

    auto* bytes = static_cast<const char*> (data);

    // Bytes as large as a block go straight to the file, without a copy.
    if (current.empty() && length >= owner.blockSize)
        return writeOut (bytes, length);

    while (length > 0)
    {
        if (current.capacity() == 0)
            current = owner.takeBlock();

        const auto taken = std::min (length, owner.blockSize - current.size());
        current.insert (current.end(), bytes, bytes + taken);
        bytes += taken;
        length -= taken;

        if (current.size() == owner.blockSize)
        {
            if (!writeOut (current.data(), current.size()))
                return false;

            current.clear();
        }
    }

    return true;
}

bool BackgroundFileWriter::Stream::writeOut (const char* bytes, size_t length)
{
    wroteOut = true;
    errno = 0;

    if (std::fwrite (bytes, 1, length, file) != length)
        setFailure (errorCode());

    return failure == 0;
}

void BackgroundFileWriter::Stream::commitAsync (std::function<void()> onEnded)
{
    if (commitQueued)
        return;

    commitQueued = true;

    if (file == nullptr)
    {
        commitEnded = true;

        if (onEnded)
            onEnded();

        return;
    }

    // Most files of a product are this small. Ending them here also keeps the creation of the next file and the
    // naming of this one from taking turns at the folder's lock across two threads.
    if (!wroteOut)
    {
        if (failure == 0 && !current.empty())
            writeOut (current.data(), current.size());

        finishFile();
        owner.giveBack (std::move (current));
        commitEnded = true;

        if (onEnded)
            onEnded();

        return;
    }

    onCommitEnded = std::move (onEnded);
    owner.submit (*this, true);
}

bool BackgroundFileWriter::Stream::commit()
{
    commitAsync();
    owner.waitFor (*this);
    return failure == 0 && commitEnded;
}

juce::String BackgroundFileWriter::Stream::getError() const
{
    const int code = failure;
    return code == 0 ? juce::String() : juce::String (std::strerror (code));
}

bool BackgroundFileWriter::Stream::isTemporaryFileName (const juce::String& name)
{
    return name.startsWith (temporaryPrefix) || name.startsWith (earlierTemporaryPrefix);
}

int BackgroundFileWriter::Stream::removeLeftoverFiles (const juce::File& folder)
{
    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());
    if (directory == nullptr)
        return 0;

    juce::Array<juce::File> candidates;
    while (const auto* entry = ::readdir (directory))
        if (const auto name = juce::String::fromUTF8 (entry->d_name); isTemporaryFileName (name))
            candidates.add (folder.getChildFile (name));
    ::closedir (directory);

    int removed = 0;
    for (const auto& file : candidates)
    {
        // Only a plain file, never through a link; and only while holding its lock, which a live stream keeps.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;

        struct stat status = {};
        if (::fstat (fd, &status) == 0 && S_ISREG (status.st_mode) && ::flock (fd, LOCK_EX | LOCK_NB) == 0 &&
            pathNamesOpenFile (file, fd) && ::unlink (file.getFullPathName().toRawUTF8()) == 0)
            ++removed;

        ::close (fd);
    }
    return removed;
}

} // namespace Talmo
