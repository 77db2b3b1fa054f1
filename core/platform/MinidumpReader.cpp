/*
 * Checks whether a minidump lists a module of a given version by reading little-endian words
 * straight from the buffer. It follows the header, the stream directory, the module list and each
 * module's name length, then reads its version words. readDumpFile fills the buffer only from a
 * regular file and counts any read error as failure.
 */
#include "core/platform/MinidumpReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{
namespace
{
constexpr juce::uint32 signature = 0x504D444D; // "MDMP"
constexpr juce::uint32 moduleListStream = 4;
constexpr juce::uint64 directoryEntrySize = 12;
constexpr juce::uint64 moduleSize = 108;

// All in 64 bits: offsets and counts come from the file, and a 32-bit sum could wrap back into range.
bool fits (juce::uint64 offset, juce::uint64 length, juce::uint64 size)
{
    // Written as a subtraction so that offset plus length can never wrap: with size 100, offset 10
    // and length 2^64-1 fail because length exceeds 90.
    return offset <= size && length <= size - offset;
}

juce::uint32 read32 (const unsigned char* data, juce::uint64 offset)
{
    return (juce::uint32) data[offset] | ((juce::uint32) data[offset + 1] << 8) |
           ((juce::uint32) data[offset + 2] << 16) | ((juce::uint32) data[offset + 3] << 24);
}
} // namespace

juce::String MinidumpReader::fileVersionText (juce::uint32 mostSignificant, juce::uint32 leastSignificant)
{
    return juce::String (mostSignificant >> 16) + "." + juce::String (mostSignificant & 0xFFFF) + "." +
           juce::String (leastSignificant >> 16);
}

bool MinidumpReader::hasModuleVersion (const void* rawData, size_t rawSize, const juce::String& version)
{
    const auto* data = static_cast<const unsigned char*> (rawData);
    const auto size = (juce::uint64) rawSize;
    if (data == nullptr || size < 32 || read32 (data, 0) != signature)
        return false;

    // Header words: the stream count at 8 and the directory offset at 12; each directory entry
    // holds type, size and offset.
    const juce::uint64 streams = read32 (data, 8);
    const juce::uint64 directory = read32 (data, 12);
    for (juce::uint64 i = 0; i < streams; ++i)
    {
        const auto entry = directory + i * directoryEntrySize;
        if (!fits (entry, directoryEntrySize, size))
            return false;
        if (read32 (data, entry) != moduleListStream)
            continue;

        const juce::uint64 list = read32 (data, entry + 8);
        if (!fits (list, 4, size))
            return false;
        const juce::uint64 modules = read32 (data, list);
        // modules is at most 2^32-1, so modules times 108 stays well within 64 bits and this one
        // check covers the whole array.
        if (!fits (list + 4, modules * moduleSize, size))
            return false;

        for (juce::uint64 m = 0; m < modules; ++m)
        {
            const auto module = list + 4 + m * moduleSize;
            const juce::uint64 name = read32 (data, module + 20);
            // A name is a 32-bit byte length followed by that many bytes; its bounds are checked,
            // but its text is never compared.
            if (!fits (name, 4, size) || !fits (name + 4, read32 (data, name), size))
                return false;
            // Version words at module offsets 32 and 36: 0x00010002 and 0x00030000 give "1.2.3".
            if (fileVersionText (read32 (data, module + 32), read32 (data, module + 36)) == version)
                return true;
        }
    }
    return false;
}

bool MinidumpReader::readDumpFile (const juce::File& file, juce::MemoryBlock& data)
{
    // Non-blocking open: opening a pipe for reading would otherwise wait for a writer.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info
    {
    };
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    data.reset();
    char buffer[65536];
    while (ok)
    {
        const auto count = ::read (fd, buffer, sizeof (buffer));
        // An interrupted read is retried; a count of zero ends the file with success, and any
        // other error leaves ok false.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            ok = count == 0;
            break;
        }
        data.append (buffer, (size_t) count);
    }
    ::close (fd);
    return ok;
}

} // namespace Talmo
