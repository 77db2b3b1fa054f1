#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Reads the module list of a minidump, such as the crash handler writes or another program left behind. The data
    is untrusted: every offset and count is checked against the data's end before it is followed. */
class MinidumpReader
{
public:
    /** True when the data is a minidump ("MDMP", at least 32 bytes) and a module in its module list carries the
        file version "major.minor.patch" given, before any stream entry, module list or module name reaching past
        the end of the data. */
    static bool hasModuleVersion (const void* data, size_t size, const juce::String& version);

    /** Reads a dump file: only a regular file, not through a link, and never waiting on the file (a pipe or a
        device under a dump's name would block the reader for ever). False for anything else. */
    static bool readDumpFile (const juce::File& file, juce::MemoryBlock& data);

    /** The module's version text as compared above: both words of the most significant file-version pair and the
        high word of the least significant one. */
    static juce::String fileVersionText (juce::uint32 mostSignificant, juce::uint32 leastSignificant);

private:
    MinidumpReader() = delete;
};

} // namespace Talmo
