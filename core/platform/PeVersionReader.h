#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace Talmo
{

/** Reads the fixed version of a Windows executable or library (its version resource) on any platform.
    The file is untrusted: every offset it holds is checked against its real size before anything is read. */
class PeVersionReader
{
public:
    struct Version
    {
        juce::uint16 major = 0, minor = 0, build = 0, revision = 0;
    };

    explicit PeVersionReader (juce::InputStream& source);

    /** The file version, or nothing when the stream is no PE image or has no valid version resource. */
    std::optional<Version> readFileVersion();

    static std::optional<Version> readFileVersion (const juce::File& file);

private:
    bool readAt (juce::uint64 offset, void* destination, size_t size);
    bool read16 (juce::uint64 offset, juce::uint16& value);
    bool read32 (juce::uint64 offset, juce::uint32& value);
    std::optional<juce::uint64> fileOffsetOf (juce::uint32 rva);
    std::optional<juce::uint32> findEntry (juce::uint32 directoryOffset, std::optional<juce::uint32> wantedId);

    juce::InputStream& source;
    juce::uint64 sourceSize = 0;
    juce::uint64 sectionTable = 0;
    juce::uint32 sectionCount = 0;
    juce::uint64 resourceStart = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeVersionReader)
};

} // namespace Talmo
