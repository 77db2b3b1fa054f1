#include "core/BackgroundFileWriter.h"

#include "core/CrashReporter.h"
#include "core/LibraryDrives.h"
#include "core/platform/Volumes.h"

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

/** Makes a new file of its own under a temporary name in the folder, locked, and gives its descriptor (or -1, with
    the error and no name). */
int openTemporaryFile (const juce::File& folder, juce::File& name, int& error)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        name = folder.getChildFile (randomTemporaryName());

        // A new file of its own, made with the usual permissions (the process's mask applies), never one that
        // someone else prepared under this name.
        errno = 0;
        const int fd = ::open (name.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0)
        {
            error = errorCode();

            if (error == EEXIST)
                continue;

            break;
        }

        // The lock marks the file as being written for as long as it is open, so that the removal of leftovers
        // (removeLeftoverFiles) passes it over. One who removed it between its creation and the lock has taken it
        // for a leftover: then it is begun again under another name. A file system without such locks writes
        // unmarked (and its leftovers are never removed).
        const bool takenByRemoval = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (takenByRemoval || !pathNamesOpenFile (name, fd))
        {
            error = EEXIST;
            ::close (fd);
            continue;
        }

        error = 0;
        return fd;
    }

    name = juce::File();
    return -1;
}

/** Whether the system refused to give a file without a name a name of its own (a sandbox or a security module
    that guards links through /proc), while the file could be made: it can still be written under a name. */
bool isRefusedLink (int error)
{
    return error == EPERM || error == EACCES || error == ENOENT || error == EXDEV || error == EOPNOTSUPP;
}

/** Copies the whole of one open file into another. */
int copyFile (int from, int to)
{
    std::vector<char> buffer (firstBlockSize);

    for (off_t offset = 0;;)
    {
        errno = 0;
        const auto got = ::pread (from, buffer.data(), buffer.size(), offset);

        if (got == 0)
            return 0;

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return errorCode();
        }

        for (ssize_t written = 0; written < got;)
        {
            errno = 0;
            const auto put = ::write (to, buffer.data() + written, (size_t) (got - written));

            if (put < 0 && errno != EINTR)
                return errorCode();

            written += std::max<ssize_t> (put, 0);
        }

        offset += got;
    }
}

/** Whether the folder lies in the same mounted file system as the open file. A drive taken away leaves its mount
    point or the folder above it where it was, on another disk. */
bool isOnMountOf (int fd, const juce::File& folder)
{
    // A bind mount taken away leaves folders of the same file system, so the device alone cannot tell them apart.
    const auto opened = getMountIdentity (fd);
    const auto there = getMountIdentity (folder);
    return opened.has_value() && there.has_value() && opened->isSameMountAs (*there);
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
    open();

    // The folder was made for this file, but whoever tidies empty folders (an uninstall of another product, the
    // folder check, a file manager) may have taken it away again before the file began.
    if (file == nullptr && failure == ENOENT && remakeFolder (-1) == 0)
    {
        failure = 0;
        open();
    }
}

void BackgroundFileWriter::Stream::open()
{
    const auto folder = target.getParentDirectory();

    // A file without a name until it is whole: nothing to rename, and nothing left behind by a crash. File systems
    // without such files (FAT and exFAT drives, say), and writers that were refused a name for one, get a named
    // temporary file below. Readable too, for a copy under a name should its link be refused.
    if (canLinkUnnamedFiles() && !owner.unnamedFilesRefused)
    {
        errno = 0;
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);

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

    int error = 0;
    const int fd = openTemporaryFile (folder, temporary, error);

    if (fd < 0)
    {
        failure = error;
        return;
    }

    errno = 0;
    file = ::fdopen (fd, "wb");

    if (file == nullptr)
    {
        failure = errorCode();
        ::close (fd);
        ::unlink (temporary.getFullPathName().toRawUTF8());
        temporary = juce::File();
        return;
    }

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
        nameUnnamedFile (keeper);

    // Without a name, the file goes with its last descriptor.
    ::close (keeper);
}

void BackgroundFileWriter::Stream::nameUnnamedFile (int keeper)
{
    const auto openFile = "/proc/self/fd/" + std::to_string (keeper);
    const auto targetPath = target.getFullPathName().toStdString();

    auto link = [&]
    {
        errno = 0;
        return ::linkat (AT_FDCWD, openFile.c_str(), AT_FDCWD, targetPath.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errorCode();
    };

    int error = link();

    // A file without a name does not keep its folder from being empty, and whoever tidies empty folders may have
    // removed it while the file was written. The file is whole and checked: it goes where it was meant to all the
    // same.
    if (error == ENOENT && !target.getParentDirectory().isDirectory())
    {
        if (const int made = remakeFolder (keeper); made != 0)
        {
            setFailure (made);
            return;
        }

        error = link();
    }

    if (error == 0)
        return;

    if (error == EEXIST)
    {
        replaceTarget (keeper, openFile, targetPath);
    }
    else if (isRefusedName (error, keeper))
    {
        owner.unnamedFilesRefused = true;
        copyIntoPlace (keeper);
    }
    else
    {
        setFailure (error); // a full disk among them: a copy would need more room still
    }
}

bool BackgroundFileWriter::Stream::isRefusedName (int linkError, int keeper) const
{
    // A link across file systems (EXDEV) is what a folder gives that now lies on another disk than the file: a drive
    // taken away leaves its mount point, and any folders of the same names there, on the disk below. A copy would
    // put the file onto that disk instead of the drive; only where the file was written is a copy its place.
    return isRefusedLink (linkError) && isOnMountOf (keeper, target.getParentDirectory());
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
            const int error = errorCode();

            if (error == EEXIST)
                continue;

            if (isRefusedName (error, keeper))
            {
                owner.unnamedFilesRefused = true;
                copyIntoPlace (keeper);
            }
            else
            {
                setFailure (error);
            }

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

void BackgroundFileWriter::Stream::copyIntoPlace (int source)
{
    const auto folder = target.getParentDirectory();
    juce::File named;
    int error = 0;
    int fd = openTemporaryFile (folder, named, error);

    if (fd < 0 && error == ENOENT && (error = remakeFolder (source)) == 0)
        fd = openTemporaryFile (folder, named, error);

    if (fd < 0)
    {
        setFailure (error);
        return;
    }

    const auto namedPath = named.getFullPathName().toStdString();
    error = copyFile (source, fd);

    // As for any file with a name: the lock outlasts the close (which may be the first to hear of a failed write),
    // until the file has the target's name.
    const int lockHolder = ::fcntl (fd, F_DUPFD_CLOEXEC, 0);
    errno = 0;

    if (::close (fd) != 0 && error == 0)
        error = errorCode();

    errno = 0;

    if (error == 0 && ::rename (namedPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        error = errorCode();

    if (error != 0)
    {
        setFailure (error);
        ::unlink (namedPath.c_str());
    }

    if (lockHolder >= 0)
        ::close (lockHolder);
}

int BackgroundFileWriter::Stream::remakeFolder (int openFile)
{
    const auto folder = target.getParentDirectory();
    auto existing = folder;
    struct stat status = {};

    for (errno = 0; ::stat (existing.getFullPathName().toRawUTF8(), &status) != 0; errno = 0)
    {
        if (errno != ENOENT || existing.isRoot())
            return errorCode();

        existing = existing.getParentDirectory();
    }

    if (!S_ISDIR (status.st_mode))
        return ENOTDIR; // a file in a folder's place is someone's, and stays

    if (existing == folder)
        return 0;

    // Made again as the download made them before the file began, with every missing parent (the library folder
    // too, which a download also makes when it is missing), but only where the file was being written: a drive
    // taken away leaves the folder it was mounted on, or the one above, on another disk, and folders made there
    // would take the drive's place and catch the files meant for it. Before the file is open, a drive that is
    // known to be missing is all there is to go by.
    if (openFile >= 0 ? !isOnMountOf (openFile, existing) : LibraryDrives::isDriveMissing (folder))
        return ENOENT;

    return createFolder (folder);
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
