/*
 * Reads the fixed file version of a PE image from a stream. It walks from the header at offset 0
 * to the PE header, then to the optional header's resource data directory, maps addresses through
 * the section table, descends three resource directory levels and parses the version block's fixed
 * information. Every read goes through readAt, which checks the range against sourceSize, so a bad
 * offset fails instead of reading past the end. readFileVersion fills sectionTable, sectionCount
 * and resourceStart before fileOffsetOf and findEntry use them, so those two give nothing useful
 * before that point.
 */
#include "core/platform/PeVersionReader.h"

#include <sys/stat.h>

namespace Talmo
{

namespace
{
constexpr juce::uint32 versionResourceType = 16;
constexpr juce::uint32 fixedInfoSignature = 0xFEEF04BD;
constexpr juce::uint32 subdirectoryFlag = 0x80000000;
constexpr juce::uint16 pe32Magic = 0x10B, pe32PlusMagic = 0x20B;
constexpr juce::uint32 resourceDirectoryIndex = 2;
constexpr size_t sectionHeaderSize = 40;
constexpr size_t fixedInfoSize = 52;
} // namespace

PeVersionReader::PeVersionReader (juce::InputStream& s) : source (s)
{
    const auto length = source.getTotalLength();
    // A zero or negative (unknown) length leaves sourceSize 0, so every later readAt fails.
    sourceSize = length > 0 ? (juce::uint64) length : 0;
}

bool PeVersionReader::readAt (juce::uint64 offset, void* destination, size_t size)
{
    // The size is compared with the room left rather than adding offset and size, so a huge offset
    // cannot wrap around. With sourceSize 100, offset 98 and size 4, the 4 bytes do not fit in the
    // 2 left, so the read fails.
    if (offset > sourceSize || size > sourceSize - offset)
        return false;
    return source.setPosition ((juce::int64) offset) && source.read (destination, (int) size) == (int) size;
}

bool PeVersionReader::read16 (juce::uint64 offset, juce::uint16& value)
{
    juce::uint8 bytes[2];
    if (! readAt (offset, bytes, sizeof (bytes)))
        return false;
    value = (juce::uint16) juce::ByteOrder::littleEndianShort (bytes);
    return true;
}

bool PeVersionReader::read32 (juce::uint64 offset, juce::uint32& value)
{
    juce::uint8 bytes[4];
    if (! readAt (offset, bytes, sizeof (bytes)))
        return false;
    value = juce::ByteOrder::littleEndianInt (bytes);
    return true;
}

std::optional<juce::uint64> PeVersionReader::fileOffsetOf (juce::uint32 rva)
{
    for (juce::uint32 i = 0; i < sectionCount; ++i)
    {
        // Each 40-byte section header holds its virtual address at 12, its raw data size at 16 and
        // its raw data offset at 20.
        const auto header = sectionTable + (juce::uint64) i * sectionHeaderSize;
        juce::uint32 virtualAddress = 0, rawSize = 0, rawOffset = 0;
        if (! read32 (header + 12, virtualAddress) || ! read32 (header + 16, rawSize)
            || ! read32 (header + 20, rawOffset))
            return std::nullopt;
        // The raw size is the bound, so an address beyond the data stored in the file maps to
        // nothing. With virtualAddress 0x2000, rawOffset 0x600 and rva 0x2010, the file offset is
        // 0x610.
        if (rva >= virtualAddress && (juce::uint64) rva - virtualAddress < rawSize)
            return (juce::uint64) rawOffset + (rva - virtualAddress);
    }
    return std::nullopt;
}

// Returns the entry's offset word: the one with the wanted numeric id, or the first entry when any will do.
std::optional<juce::uint32> PeVersionReader::findEntry (juce::uint32 directoryOffset,
                                                       std::optional<juce::uint32> wantedId)
{
    const auto directory = resourceStart + directoryOffset;
    juce::uint16 namedCount = 0, idCount = 0;
    // The directory keeps the named-entry count at 12 and the id-entry count at 14. The entries
    // follow at 16, eight bytes each: a name word, then an offset word.
    if (! read16 (directory + 12, namedCount) || ! read16 (directory + 14, idCount))
        return std::nullopt;

    const juce::uint32 total = (juce::uint32) namedCount + idCount;
    for (juce::uint32 i = 0; i < total; ++i)
    {
        juce::uint32 name = 0, target = 0;
        const auto entry = directory + 16 + (juce::uint64) i * 8;
        if (! read32 (entry, name) || ! read32 (entry + 4, target))
            return std::nullopt;
        // When an id is wanted, an entry whose name word has the high bit set never matches. When
        // none is wanted, the first entry of either kind is taken.
        if (! wantedId || ((name & subdirectoryFlag) == 0 && name == *wantedId))
            return target;
    }
    return std::nullopt;
}

std::optional<PeVersionReader::Version> PeVersionReader::readFileVersion()
{
    juce::uint16 dosMagic = 0;
    juce::uint32 peOffset = 0, peSignature = 0;
    if (! read16 (0, dosMagic) || dosMagic != 0x5A4D || ! read32 (0x3C, peOffset)
        || ! read32 (peOffset, peSignature) || peSignature != 0x00004550)
        return std::nullopt;

    const juce::uint64 fileHeader = (juce::uint64) peOffset + 4;
    const juce::uint64 optionalHeader = fileHeader + 20;
    juce::uint16 sections = 0, optionalSize = 0, magic = 0;
    if (! read16 (fileHeader + 2, sections) || ! read16 (fileHeader + 16, optionalSize)
        || ! read16 (optionalHeader, magic))
        return std::nullopt;

    juce::uint64 countField = 0;
    if (magic == pe32Magic)
        countField = 92;
    else if (magic == pe32PlusMagic)
        countField = 108;
    else
        return std::nullopt;

    // For PE32 the count lies at 92 and the directories start at 96, so entry 2 starts at 112. Its
    // 8 bytes must end within optionalSize.
    const juce::uint64 resourceEntry = countField + 4 + resourceDirectoryIndex * 8;
    juce::uint32 directoryCount = 0, resourceRva = 0;
    if (resourceEntry + 8 > optionalSize || ! read32 (optionalHeader + countField, directoryCount)
        || directoryCount <= resourceDirectoryIndex || ! read32 (optionalHeader + resourceEntry, resourceRva)
        || resourceRva == 0)
        return std::nullopt;

    // The section table follows the optional header. Both fields must be set before fileOffsetOf
    // runs.
    sectionTable = optionalHeader + optionalSize;
    sectionCount = sections;
    const auto resources = fileOffsetOf (resourceRva);
    if (! resources)
        return std::nullopt;
    resourceStart = *resources;

    // Three levels: type (the version type), name (the first), language (the first); then the data entry.
    const auto byType = findEntry (0, versionResourceType);
    // The type and name levels must lead to subdirectories (flag set) and the language level to a
    // data entry (flag clear). Masking off the flag gives an offset relative to resourceStart.
    if (! byType || (*byType & subdirectoryFlag) == 0)
        return std::nullopt;
    const auto byName = findEntry (*byType & ~subdirectoryFlag, std::nullopt);
    if (! byName || (*byName & subdirectoryFlag) == 0)
        return std::nullopt;
    const auto byLanguage = findEntry (*byName & ~subdirectoryFlag, std::nullopt);
    if (! byLanguage || (*byLanguage & subdirectoryFlag) != 0)
        return std::nullopt;

    juce::uint32 dataRva = 0, dataSize = 0;
    // The data entry holds the resource's address, then its size.
    if (! read32 (resourceStart + *byLanguage, dataRva) || ! read32 (resourceStart + *byLanguage + 4, dataSize))
        return std::nullopt;
    const auto data = fileOffsetOf (dataRva);
    if (! data)
        return std::nullopt;

    // The version block: length, value length, type, a UTF-16 key with its terminator, padding to 32 bits, then
    // the fixed information.
    juce::uint16 blockLength = 0, valueLength = 0;
    if (! read16 (*data, blockLength) || ! read16 (*data + 2, valueLength) || valueLength < fixedInfoSize)
        return std::nullopt;
    // The block is limited by both its own length and the data entry's size.
    const juce::uint64 blockEnd = juce::jmin<juce::uint64> (blockLength, dataSize);
    if (blockEnd > sourceSize - *data)
        return std::nullopt; // a cut file

    // The key starts after three 16-bit words. The loop exits with keyEnd just past the zero
    // terminator, and a key without one inside the block fails.
    juce::uint64 keyEnd = 6;
    for (juce::uint16 character = 1; character != 0; keyEnd += 2)
        if (keyEnd + 2 > blockEnd || ! read16 (*data + keyEnd, character))
            return std::nullopt;

    // The value starts at keyEnd rounded up to a multiple of 4, so 38 becomes 40.
    const auto valueStart = (keyEnd + 3) & ~(juce::uint64) 3;
    juce::uint32 signature = 0, versionHigh = 0, versionLow = 0;
    // The signature is read at 0, the high version word at 8 and the low one at 12. A versionHigh
    // of 0x00020001 gives major 2 and minor 1.
    if (valueStart + fixedInfoSize > blockEnd || ! read32 (*data + valueStart, signature)
        || signature != fixedInfoSignature || ! read32 (*data + valueStart + 8, versionHigh)
        || ! read32 (*data + valueStart + 12, versionLow))
        return std::nullopt;

    return Version { (juce::uint16) (versionHigh >> 16), (juce::uint16) (versionHigh & 0xFFFF),
                     (juce::uint16) (versionLow >> 16), (juce::uint16) (versionLow & 0xFFFF) };
}

std::optional<PeVersionReader::Version> PeVersionReader::readFileVersion (const juce::File& file)
{
    // Only regular files: opening a pipe or a device could block or never end.
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return std::nullopt;
    return PeVersionReader (stream).readFileVersion();
}

} // namespace Talmo
