#include "core/Crc32c.h"

#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#define TALMO_CRC32C_HAS_SSE42_PATH 1
#else
#define TALMO_CRC32C_HAS_SSE42_PATH 0
#endif

namespace Talmo
{
namespace
{
using juce::uint32;
using juce::uint64;
using juce::uint8;

// Castagnoli polynomial, bit-reversed because the register shifts right.
constexpr uint32 polynomial = 0x82F63B78u;

//==============================================================================
// All tables are computed by the compiler: the checksum runs on download and task threads right from the start, and
// building tables at run time there would need a lock or a race-free first use.
struct SliceTables
{
    uint32 entries[8][256];
};

constexpr SliceTables makeSliceTables()
{
    SliceTables tables{};

    for (uint32 i = 0; i < 256; ++i)
    {
        auto r = i;

        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) != 0 ? (r >> 1) ^ polynomial : r >> 1;

        tables.entries[0][i] = r;
    }

    // Table k holds byte i followed by k zero bytes, so eight bytes can be folded in at once.
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
        {
            auto previous = tables.entries[k - 1][i];
            tables.entries[k][i] = (previous >> 8) ^ tables.entries[0][previous & 0xff];
        }

    return tables;
}

alignas (64) constexpr SliceTables sliceTables = makeSliceTables();

inline uint32 readLittleEndian32 (const uint8* p) noexcept
{
    uint32 word;
    std::memcpy (&word, p, sizeof (word));
    return juce::ByteOrder::swapIfBigEndian (word);
}

inline uint32 tableByte (uint32 r, uint8 byte) noexcept
{
    return (r >> 8) ^ sliceTables.entries[0][(r ^ byte) & 0xff];
}

// Works on the raw register (no initial value, no final inversion).
uint32 tableRegister (uint32 r, const uint8* p, size_t length) noexcept
{
    const auto& t = sliceTables.entries;

    // Bytes up to the next 4-byte boundary first, so that the main loop reads aligned words.
    auto lead = std::min<size_t> ((size_t) (-(uintptr_t) p & 3), length);
    length -= lead;

    for (; lead > 0; --lead)
        r = tableByte (r, *p++);

    for (; length >= 8; length -= 8, p += 8)
    {
        r ^= readLittleEndian32 (p);
        const auto w2 = readLittleEndian32 (p + 4);

        r = t[7][r & 0xff] ^ t[6][(r >> 8) & 0xff] ^ t[5][(r >> 16) & 0xff] ^ t[4][r >> 24] //
            ^ t[3][w2 & 0xff] ^ t[2][(w2 >> 8) & 0xff] ^ t[1][(w2 >> 16) & 0xff] ^ t[0][w2 >> 24];
    }

    for (; length > 0; --length)
        r = tableByte (r, *p++);

    return r;
}

//==============================================================================
// Moving a register past n zero bytes is multiplication by x^(8n) modulo the polynomial; this is what joins
// checksums of neighbouring blocks computed side by side.

// Product of two polynomials modulo the CRC polynomial, both in reflected form (bit 31 is x^0).
constexpr uint32 multiplyModulo (uint32 a, uint32 b)
{
    uint32 product = 0;

    for (uint32 mask = 1u << 31; mask != 0; mask >>= 1)
    {
        if ((a & mask) != 0)
            product ^= b;

        b = (b & 1) != 0 ? (b >> 1) ^ polynomial : b >> 1;
    }

    return product;
}

// x^(8 * byteCount) modulo the polynomial, by repeated squaring.
constexpr uint32 zeroBytesOperator (uint64 byteCount)
{
    uint32 result = 1u << 31; // x^0
    uint32 power = 1u << 23;  // x^8: one byte

    for (; byteCount != 0; byteCount >>= 1)
    {
        if ((byteCount & 1) != 0)
            result = multiplyModulo (power, result);

        power = multiplyModulo (power, power);
    }

    return result;
}

// The shift by a fixed length is linear in the register, so four byte-indexed tables replace the multiplication.
struct ShiftTable
{
    uint32 entries[4][256];

    uint32 shift (uint32 r) const noexcept
    {
        return entries[0][r & 0xff] ^ entries[1][(r >> 8) & 0xff] ^ entries[2][(r >> 16) & 0xff] ^ entries[3][r >> 24];
    }
};

constexpr ShiftTable makeShiftTable (uint64 byteCount)
{
    ShiftTable table{};
    const auto op = zeroBytesOperator (byteCount);

    for (int k = 0; k < 4; ++k)
        for (uint32 i = 0; i < 256; ++i)
            table.entries[k][i] = multiplyModulo (op, i << (8 * k));

    return table;
}

#if TALMO_CRC32C_HAS_SSE42_PATH
// Three streams hide the instruction's three-cycle latency. Long blocks keep the joins rare on big buffers; short
// ones still give a few kilobytes the same benefit.
constexpr size_t longBlock = 8192;
constexpr size_t shortBlock = 256;

alignas (64) constexpr ShiftTable longShift = makeShiftTable (longBlock);
alignas (64) constexpr ShiftTable shortShift = makeShiftTable (shortBlock);

inline uint64 readLittleEndian64 (const uint8* p) noexcept
{
    uint64 word;
    std::memcpy (&word, p, sizeof (word));
    return word;
}

template <size_t blockSize>
__attribute__ ((target ("sse4.2"))) inline uint64 hardwareThreeStreams (uint64 c0, const uint8*& p, size_t& length,
                                                                        const ShiftTable& joiner) noexcept
{
    while (length >= 3 * blockSize)
    {
        uint64 c1 = 0, c2 = 0;
        const auto* const end = p + blockSize;

        for (; p < end; p += 8)
        {
            c0 = _mm_crc32_u64 (c0, readLittleEndian64 (p));
            c1 = _mm_crc32_u64 (c1, readLittleEndian64 (p + blockSize));
            c2 = _mm_crc32_u64 (c2, readLittleEndian64 (p + 2 * blockSize));
        }

        c0 = joiner.shift ((uint32) c0) ^ (uint32) c1;
        c0 = joiner.shift ((uint32) c0) ^ (uint32) c2;
        p += 2 * blockSize;
        length -= 3 * blockSize;
    }

    return c0;
}

__attribute__ ((target ("sse4.2"))) uint32 hardwareRegister (uint32 r, const uint8* p, size_t length) noexcept
{
    for (; length > 0 && ((uintptr_t) p & 7) != 0; --length)
        r = _mm_crc32_u8 (r, *p++);

    uint64 c = r;
    c = hardwareThreeStreams<longBlock> (c, p, length, longShift);
    c = hardwareThreeStreams<shortBlock> (c, p, length, shortShift);

    for (; length >= 8; length -= 8, p += 8)
        c = _mm_crc32_u64 (c, readLittleEndian64 (p));

    r = (uint32) c;

    for (; length > 0; --length)
        r = _mm_crc32_u8 (r, *p++);

    return r;
}
#endif

bool detectHardwareSupport()
{
#if TALMO_CRC32C_HAS_SSE42_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports ("sse4.2");
#else
    return false;
#endif
}

} // namespace

//==============================================================================
namespace Crc32c
{
bool hasHardwareSupport()
{
    static const bool supported = detectHardwareSupport();
    return supported;
}

uint32 table (uint32 previousCrc, const void* data, size_t length)
{
    return ~tableRegister (~previousCrc, static_cast<const uint8*> (data), length);
}

uint32 hardware (uint32 previousCrc, const void* data, size_t length)
{
#if TALMO_CRC32C_HAS_SSE42_PATH
    if (hasHardwareSupport())
        return ~hardwareRegister (~previousCrc, static_cast<const uint8*> (data), length);
#endif

    return table (previousCrc, data, length);
}
} // namespace Crc32c

uint32 crc32cUpdate (uint32 previousCrc, const void* data, size_t length)
{
    return Crc32c::hardware (previousCrc, data, length);
}

uint32 crc32c (const void* data, size_t length)
{
    return crc32cUpdate (0, data, length);
}

uint32 crc32c (const void* data, uint32 length)
{
    return crc32cUpdate (0, data, (size_t) length);
}

uint32 crc32c (const juce::MemoryBlock& block)
{
    return crc32cUpdate (0, block.getData(), block.getSize());
}

} // namespace Talmo
