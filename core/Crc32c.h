#pragma once

#include <juce_core/juce_core.h>

#include <type_traits>

namespace Talmo
{

/** CRC-32C (Castagnoli, reflected, as in iSCSI) of whole files and of files that arrive chunk by chunk.
    Lengths are 64-bit: files of 4 GiB and more give their true checksum. The processor's crc32 instruction is used
    where it exists, an eight-table byte-slicing loop elsewhere; both give the same result. */
juce::uint32 crc32c (const void* data, size_t length);
juce::uint32 crc32c (const void* data, juce::uint32 length);
juce::uint32 crc32c (const juce::MemoryBlock& block);

/** Continues a checksum: `previousCrc` is the finished result over the bytes before (0 for none), so
    crc32cUpdate (crc32c (a), b) == crc32c (a followed by b). */
juce::uint32 crc32cUpdate (juce::uint32 previousCrc, const void* data, size_t length);

/** Any other integer length (an int, a file size) would be ambiguous between the two forms above. A negative length
    checks no bytes. */
template <typename Length, std::enable_if_t<std::is_integral_v<Length> && !std::is_same_v<Length, size_t> &&
                                                !std::is_same_v<Length, juce::uint32> && !std::is_same_v<Length, bool>,
                                            int> = 0>
juce::uint32 crc32c (const void* data, Length length)
{
    if constexpr (std::is_signed_v<Length>)
        if (length < 0)
            return crc32c (data, (size_t) 0);

    return crc32c (data, (size_t) length);
}

/** The two ways of computing it, side by side so that tests and benchmarks can compare them. Both take and return
    finished values like crc32cUpdate. */
namespace Crc32c
{
juce::uint32 table (juce::uint32 previousCrc, const void* data, size_t length);

/** Falls back to the table form when the processor lacks the instruction. */
juce::uint32 hardware (juce::uint32 previousCrc, const void* data, size_t length);

bool hasHardwareSupport();
} // namespace Crc32c

} // namespace Talmo
