#pragma once

#include "core/platform/MinidumpWriter.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Talmo::Test
{

using DumpBytes = std::vector<unsigned char>;

/** Where the synthetic dump keeps its module list, its one module and that module's name. */
namespace dumpLayout
{
constexpr size_t listAt = 44, moduleAt = listAt + 4, nameAt = moduleAt + 108;
} // namespace dumpLayout

/** Writes a little-endian 32-bit word. */
inline void set32 (DumpBytes& data, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        data.at (offset + i) = (unsigned char) (value >> (8 * i));
}

/** A minidump as small as the reader accepts: header, one stream entry (the module list), one module of the given
    version whose name ("a.exe") follows the list. */
inline DumpBytes syntheticDump (const juce::String& version)
{
    using namespace dumpLayout;
    DumpBytes data (nameAt + 4 + 10, 0);
    set32 (data, 0, 0x504D444D);
    set32 (data, 4, 0xA793);
    set32 (data, 8, 1);
    set32 (data, 12, 32);
    set32 (data, 32, 4);
    set32 (data, 36, 4 + 108);
    set32 (data, 40, listAt);
    set32 (data, listAt, 1);
    set32 (data, moduleAt + 20, nameAt);
    juce::uint32 ms = 0, ls = 0;
    MinidumpWriter::versionToFileVersion (version, ms, ls);
    set32 (data, moduleAt + 24, 0xFEEF04BD);
    set32 (data, moduleAt + 32, ms);
    set32 (data, moduleAt + 36, ls);
    set32 (data, nameAt, 10);
    for (size_t i = 0; i < 5; ++i)
        data[nameAt + 4 + 2 * i] = (unsigned char) "a.exe"[i];
    return data;
}

} // namespace Talmo::Test
