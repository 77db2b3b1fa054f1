#include "core/OverwriteFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
constexpr size_t writeBufferSize = 16384;

template <typename WriteFunction>
bool overwriteWith (const juce::File& file, WriteFunction&& write)
{
    juce::FileOutputStream out (file, writeBufferSize);
    if (! out.openedOk())
        return false;

    bool ok = out.setPosition (0);
    ok = write (out) && ok;
    ok = out.truncate().wasOk() && ok; // truncate flushes the buffer first
    out.flush();
    return ok && out.getStatus().wasOk();
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= (size_t) written;
    }
    return true;
}

/** The process's file creation mask, read without changing it: setting it for a moment (the only way umask() can
    tell) would let a file that another thread creates meanwhile come out writable by everyone. */
mode_t currentUmask()
{
    if (auto* status = std::fopen ("/proc/self/status", "re"))
    {
        char line[256];
        unsigned int mask = 0;
        bool found = false;

        while (!found && std::fgets (line, sizeof (line), status) != nullptr)
            found = std::sscanf (line, "Umask: %o", &mask) == 1;

        std::fclose (status);

        if (found)
            return (mode_t) mask;
    }

    return 022; // the usual mask, and the stricter guess when the system does not say
}

mode_t defaultPermissions()
{
    return 0644 & ~currentUmask();
}
} // namespace

bool overwriteFile (const juce::File& file, const void* data, size_t size)
{
    return overwriteWith (file, [&] (juce::FileOutputStream& out) { return size == 0 || out.write (data, size); });
}

bool overwriteFile (const juce::File& file, const juce::MemoryBlock& data)
{
    return overwriteFile (file, data.getData(), data.getSize());
}

bool overwriteFile (const juce::File& file, const juce::String& text, bool asUTF16, bool writeUTF16ByteOrderMark,
                    const char* lineEndings)
{
    return overwriteWith (file, [&] (juce::FileOutputStream& out) {
        return out.writeText (text, asUTF16, writeUTF16ByteOrderMark, lineEndings);
    });
}

bool replaceFileAtomically (const juce::File& file, const void* data, size_t size, int permissions)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return false;

    auto pattern = folder.getChildFile ("." + file.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return false;

    mode_t mode = defaultPermissions();
    struct stat existing {};
    if (permissions >= 0)
        mode = (mode_t) permissions;
    else if (::stat (file.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
        mode = existing.st_mode & 07777;

    // The file is our own, just made: a refusal to change its permissions means a file system that keeps none of
    // its own (a FAT or exFAT drive), and the file is written there all the same. Permissions asked for by name (a
    // private file) are never given up.
    errno = 0;
    bool ok = ::fchmod (fd, mode) == 0 ||
              (permissions < 0 && (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP));
    ok = ok && writeAll (fd, static_cast<const char*> (data), size);
    ok = ok && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (pattern.c_str(), file.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
        ::unlink (pattern.c_str());
    return ok;
}

bool replaceFileAtomically (const juce::File& file, const juce::String& text, int permissions)
{
    return replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), permissions);
}

} // namespace Talmo
