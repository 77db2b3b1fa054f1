/*
 * Registers benchmark-library cases that compare the processor-instruction and table-driven
 * CRC-32C paths with JUCE's MD5, over seeded random buffers of 4 KiB, 1 MiB and 64 MiB (MD5 only
 * goes up to 1 MiB). Each case builds its buffer outside the timed loop and reports bytes
 * processed, so results read as throughput. The hardware case skips itself when the processor
 * lacks the instruction.
 */
#include <benchmark/benchmark.h>
#include <juce_cryptography/juce_cryptography.h>

#include <vector>

#include "core/Crc32c.h"

// Figures for the two checksum paths and for the account picture's MD5, over buffers the size of a small file, a
// download chunk and a large sample file.
namespace
{
std::vector<juce::uint8> makeBuffer (size_t size)
{
    std::vector<juce::uint8> bytes (size);
    // The fixed seed gives every case the same bytes at a given size, so the three results compare
    // like with like.
    juce::Random random (42);

    for (auto& b : bytes)
        b = (juce::uint8) random.nextInt (256);

    return bytes;
}

// The path is a function-pointer template argument, so both CRC variants share one timed loop;
// each call passes 0 as the starting value and hashes the whole buffer.
template <juce::uint32 (*path) (juce::uint32, const void*, size_t)> void crc32cPath (benchmark::State& state)
{
    const auto bytes = makeBuffer ((size_t) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (path (0, bytes.data(), bytes.size()));

    state.SetBytesProcessed (state.iterations() * state.range (0));
}

void crc32c_hardware (benchmark::State& state)
{
    if (!Talmo::Crc32c::hasHardwareSupport())
    {
        state.SkipWithError ("processor has no crc32 instruction");
        return;
    }

    crc32cPath<Talmo::Crc32c::hardware> (state);
}

void crc32c_table (benchmark::State& state)
{
    crc32cPath<Talmo::Crc32c::table> (state);
}

void md5_juce (benchmark::State& state)
{
    const auto bytes = makeBuffer ((size_t) state.range (0));
    const juce::MemoryBlock block (bytes.data(), bytes.size());

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::MD5 (block).getRawChecksumData());

    state.SetBytesProcessed (state.iterations() * state.range (0));
}

} // namespace

BENCHMARK (crc32c_hardware)->Arg (4 << 10)->Arg (1 << 20)->Arg (64 << 20);
BENCHMARK (crc32c_table)->Arg (4 << 10)->Arg (1 << 20)->Arg (64 << 20);
BENCHMARK (md5_juce)->Arg (4 << 10)->Arg (1 << 20);

BENCHMARK_MAIN();
