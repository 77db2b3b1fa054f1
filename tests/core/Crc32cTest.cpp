/*
 * Checks that the table, hardware and dispatching CRC-32C update functions match a bit-at-a-time
 * reference and fixed expected values. Each parameterised test runs once per entry in paths, and
 * SetUp skips the hardware entry on processors without the instruction. Every update function
 * continues a previous CRC, so updates over consecutive pieces must equal one pass over the whole,
 * and a zero length must hand the previous value back unchanged. Further tests cover the public
 * overloads, a length beyond 32 bits read through repeated memory mappings, and the MD5 digest.
 */
#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "core/Crc32c.h"

namespace
{
using juce::uint32;
using juce::uint8;

// Bit at a time, straight from the definition: shares nothing with either implementation.
uint32 referenceUpdate (uint32 previousCrc, const uint8* data, size_t length)
{
    // The register is kept inverted between calls, so inverting on entry and on exit lets a
    // returned value feed straight into the next call; a start of 0 becomes an all-ones register.
    uint32 r = ~previousCrc;

    for (size_t i = 0; i < length; ++i)
    {
        r ^= data[i];

        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) != 0 ? (r >> 1) ^ 0x82F63B78u : r >> 1;
    }

    return ~r;
}

std::vector<uint8> randomBytes (size_t count, unsigned seed)
{
    // A fixed seed gives the same bytes on every run, so a failing offset and length can be
    // reproduced exactly.
    std::mt19937 random (seed);
    std::vector<uint8> bytes (count);

    for (auto& b : bytes)
        b = (uint8) random();

    return bytes;
}

// One entry per implementation; update takes the previous CRC, the data and its length, the same
// shape as all three functions.
struct Path
{
    const char* name;
    uint32 (*update) (uint32, const void*, size_t);
};

const Path paths[] = {
    {"table", Talmo::Crc32c::table}, {"hardware", Talmo::Crc32c::hardware}, {"dispatch", Talmo::crc32cUpdate}};

class Crc32cPath : public ::testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        // The skip is chosen by name, so the hardware entry must keep the name "hardware" or the
        // instruction would run on processors that lack it.
        if (std::string (GetParam().name) == "hardware" && !Talmo::Crc32c::hasHardwareSupport())
            GTEST_SKIP() << "processor has no crc32 instruction";
    }

    // Always starts from 0, so the result is the CRC of this buffer alone.
    uint32 crc (const void* data, size_t length) const { return GetParam().update (0, data, length); }
};

TEST_P (Crc32cPath, StandardVectors)
{
    std::vector<uint8> zeros (32, 0), ones (32, 0xff), ascending (32), descending (32);

    for (int i = 0; i < 32; ++i)
    {
        ascending[(size_t) i] = (uint8) i;
        descending[(size_t) i] = (uint8) (31 - i);
    }

    EXPECT_EQ (crc (zeros.data(), 32), 0x8A9136AAu);
    EXPECT_EQ (crc (ones.data(), 32), 0x62A8AB43u);
    EXPECT_EQ (crc (ascending.data(), 32), 0x46DD794Eu);
    EXPECT_EQ (crc (descending.data(), 32), 0x113FDB5Cu);
    // A null pointer with length 0 must not be read: from 0 the result stays 0.
    EXPECT_EQ (crc (nullptr, 0), 0u);
    // Any other starting value passes through an empty update unchanged.
    EXPECT_EQ (GetParam().update (0x12345678u, nullptr, 0), 0x12345678u);
}

TEST_P (Crc32cPath, CheckValueAtEveryAlignment)
{
    // Aligned to 16, so offsets 0 to 7 put the string at every position relative to an 8-byte
    // boundary.
    alignas (16) uint8 buffer[32] = {};

    for (size_t offset = 0; offset < 8; ++offset)
    {
        std::memcpy (buffer + offset, "123456789", 9);
        EXPECT_EQ (crc (buffer + offset, 9), 0xE3069283u) << "offset " << offset;
    }
}

// Every length up to a few hundred, at every alignment, covers each mix of leading, main and trailing bytes
// (lengths 1 to 3 one byte past a boundary, 8k + 7 on a boundary, ...); the long lengths sit around the points
// where the hardware path switches between three streams and one.
TEST_P (Crc32cPath, RandomBuffersMatchBitwiseReference)
{
    // The extra 8 bytes let the longest length, 100000, still fit at offset 7.
    const auto bytes = randomBytes (100000 + 8, 1);
    // A zero start and a nonzero one, so both a fresh CRC and a continued one are compared.
    const uint32 starts[] = {0, 0xDEADBEEFu};

    std::vector<size_t> lengths;

    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back (n);

    for (size_t n : {8 * 100 + 7, 3 * 256 - 1, 3 * 256, 3 * 256 + 1, 3 * 256 + 8, 2 * 3 * 256 + 7, 3 * 8192 - 1,
                     3 * 8192, 3 * 8192 + 1, 3 * 8192 + 3 * 256 + 13, 2 * 3 * 8192 + 5 * 256 + 7, 100000})
        lengths.push_back (n);

    // 2 starts times 8 offsets times 313 lengths gives 5008 comparisons; ASSERT stops at the first
    // mismatch instead of reporting thousands.
    for (auto start : starts)
        for (size_t offset = 0; offset < 8; ++offset)
            for (auto length : lengths)
                ASSERT_EQ (GetParam().update (start, bytes.data() + offset, length),
                           referenceUpdate (start, bytes.data() + offset, length))
                    << "offset " << offset << " length " << length << " start " << start;
}

TEST_P (Crc32cPath, RunningFormOverRandomSplitsEqualsWhole)
{
    const auto bytes = randomBytes (200000, 2);
    // The expected value comes from the reference, not from the path under test.
    const auto whole = referenceUpdate (0, bytes.data(), bytes.size());
    std::mt19937 random (3);

    for (int round = 0; round < 20; ++round)
    {
        // Small pieces in some rounds, pieces longer than the three-stream blocks in others.
        const size_t maxPiece = round % 2 == 0 ? 40 : 60000;
        uint32 running = 0;

        for (size_t done = 0; done < bytes.size();)
        {
            // Pieces range from 0 to maxPiece bytes, so empty updates occur too; min trims the
            // last piece to what is left.
            const auto piece = std::min<size_t> (random() % (maxPiece + 1), bytes.size() - done);
            running = GetParam().update (running, bytes.data() + done, piece);
            done += piece;
        }

        EXPECT_EQ (running, whole) << "round " << round;
    }
}

// The name generator makes the test names end in table, hardware or dispatch.
INSTANTIATE_TEST_SUITE_P (Crc32c, Crc32cPath, ::testing::ValuesIn (paths),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (Crc32c, PublicFormsAgree)
{
    const char* text = "123456789";
    juce::MemoryBlock block (text, 9);

    EXPECT_EQ (Talmo::crc32c (block), 0xE3069283u);
    // An empty block gives 0.
    EXPECT_EQ (Talmo::crc32c (juce::MemoryBlock()), 0u);
    EXPECT_EQ (Talmo::crc32c (text, (juce::uint32) 9), 0xE3069283u);
    EXPECT_EQ (Talmo::crc32c (text, (size_t) 9), 0xE3069283u);
    EXPECT_EQ (Talmo::crc32c (text, 9), 0xE3069283u);
    EXPECT_EQ (Talmo::crc32c (text, (juce::int64) 9), 0xE3069283u);
    // A negative count reads nothing and gives the zero CRC.
    EXPECT_EQ (Talmo::crc32c (text, -1), 0u);
    // The CRC of the first 4 bytes continued over the remaining 5 equals the CRC of all 9.
    EXPECT_EQ (Talmo::crc32cUpdate (Talmo::crc32c (text, 4), text + 4, 5), 0xE3069283u);
}

// 4097 read-only views of one 1 MiB page-cache buffer side by side: more than 4 GiB to read, 1 MiB of memory.
// Reading it still costs a second or two of page-table walks, so only the public form is run over it; both paths
// take the same 64-bit count.
class RepeatedMapping
{
public:
    static constexpr size_t chunk = 1 << 20;
    // 4096 views make exactly 4 GiB; the extra view holds the 5 bytes that follow.
    static constexpr size_t count = 4097;

    RepeatedMapping()
    {
        // The pattern stays in ordinary memory so the expected CRC can be computed without
        // touching the mapping.
        pattern = randomBytes (chunk, 4);
        // One in-memory file holds a single copy of the pattern; every view maps offset 0 of it.
        const int fd = ::memfd_create ("crc32c-pattern", 0);

        if (fd < 0 || ::write (fd, pattern.data(), chunk) != (ssize_t) chunk)
            return;

        // An inaccessible, unreserved anonymous range claims contiguous addresses without
        // committing memory, so the fixed views below land side by side inside it.
        auto* reserved = ::mmap (nullptr, chunk * count, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

        if (reserved != MAP_FAILED)
        {
            base = static_cast<uint8*> (reserved);

            // The loop stops at the first view that fails to map.
            for (size_t i = 0; i < count && base != nullptr; ++i)
                if (::mmap (base + i * chunk, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
                    base = nullptr;

            // Unmapping the whole range also removes the views already placed, leaving base null
            // for the test's assertion.
            if (base == nullptr)
                ::munmap (reserved, chunk * count);
        }

        ::close (fd);
    }

    ~RepeatedMapping()
    {
        // One munmap over the full range removes every view at once.
        if (base != nullptr)
            ::munmap (base, chunk * count);
    }

    uint8* base = nullptr;
    std::vector<uint8> pattern;
};

TEST (Crc32c, LengthsOfFourGiBAndMoreAreNotCut)
{
    RepeatedMapping mapping;
    ASSERT_NE (mapping.base, nullptr);

    // A count cut to 32 bits would read only the first 5 bytes.
    const size_t length = 4096 * RepeatedMapping::chunk + 5;
    // The expected value is built with the running form over the in-memory pattern: 4096 whole
    // chunks, then 5 bytes.
    uint32 expected = 0;

    for (size_t i = 0; i < 4096; ++i)
        expected = Talmo::crc32cUpdate (expected, mapping.pattern.data(), RepeatedMapping::chunk);

    expected = Talmo::crc32cUpdate (expected, mapping.pattern.data(), 5);
    // If the 5-byte CRC equalled the expected value, a length cut to 5 bytes could pass by
    // coincidence.
    ASSERT_NE (expected, Talmo::crc32c (mapping.pattern.data(), (size_t) 5));

    // One call over the mapped range with a 64-bit length of 4 GiB plus 5 bytes.
    EXPECT_EQ (Talmo::crc32c (mapping.base, length), expected);
}

TEST (Md5, DigestOfBlockAsLowerCaseHex)
{
    // The digest is compared as lower-case hex, for a short block and for an empty one.
    EXPECT_EQ (juce::MD5 (juce::MemoryBlock ("abc", 3)).toHexString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ (juce::MD5 (juce::MemoryBlock()).toHexString(), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
