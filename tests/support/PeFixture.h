#pragma once

#include "core/platform/PeVersionReader.h"

#include <cstring>
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

namespace Talmo::Test
{

/** A minimal Windows image: headers, one ".rsrc" section with the type, name and language levels (an icon type
    before the version type), one data entry and the version block. Its fields can be changed to build broken
    images. */
struct PeFixture
{
    // Offsets of the fields the corruption cases change.
    static constexpr size_t peHeaderOffsetField = 0x3C, peHeader = 0x40, sectionCountField = peHeader + 6,
                            optionalSizeField = peHeader + 20, optionalHeader = peHeader + 24, rawData = 0x200,
                            rootIdCountField = rawData + 14, versionTypeEntry = rawData + 24,
                            dataEntry = rawData + 0x50, versionBlock = rawData + 0x60,
                            signatureField = versionBlock + 40;
    static constexpr juce::uint32 sectionRva = 0x1000;

    explicit PeFixture (bool plus = true)
    {
        bytes.resize (rawData + 0x60 + 92);
        put16 (0, 0x5A4D);
        put32 (peHeaderOffsetField, (juce::uint32) peHeader);
        put32 (peHeader, 0x00004550);
        put16 (peHeader + 4, plus ? 0x8664 : 0x14C);
        put16 (sectionCountField, 1);
        const size_t optionalSize = plus ? 240 : 224, directories = plus ? 112 : 96;
        put16 (optionalSizeField, (juce::uint16) optionalSize);
        put16 (optionalHeader, plus ? 0x20B : 0x10B);
        put32 (optionalHeader + directories - 4, 16);
        resourceRvaOffset = optionalHeader + directories + 16;
        put32 (resourceRvaOffset, sectionRva);
        put32 (optionalHeader + directories + 20, (juce::uint32) (bytes.size() - rawData));

        sectionHeader = optionalHeader + optionalSize;
        std::memcpy (bytes.data() + sectionHeader, ".rsrc", 5);
        put32 (sectionHeader + 8, (juce::uint32) (bytes.size() - rawData));
        put32 (sectionHeader + 12, sectionRva);
        put32 (sectionHeader + 16, (juce::uint32) (bytes.size() - rawData));
        put32 (sectionHeader + 20, (juce::uint32) rawData);

        // Type level: icons (3), then versions (16), both leading to the name level.
        put16 (rootIdCountField, 2);
        put32 (rawData + 16, 3);
        put32 (rawData + 20, 0x80000020);
        put32 (versionTypeEntry, 16);
        put32 (versionTypeEntry + 4, 0x80000020);
        put16 (rawData + 0x20 + 14, 1); // name level: resource 1
        put32 (rawData + 0x30, 1);
        put32 (rawData + 0x34, 0x80000038);
        put16 (rawData + 0x38 + 14, 1); // language level: 0x409
        put32 (rawData + 0x48, 0x409);
        put32 (rawData + 0x4C, (juce::uint32) (dataEntry - rawData));
        put32 (dataEntry, sectionRva + (juce::uint32) (versionBlock - rawData));
        put32 (dataEntry + 4, 92);

        put16 (versionBlock, 92);
        put16 (versionBlock + 2, 52);
        const char* key = "VS_VERSION_INFO";
        for (size_t i = 0; key[i] != 0; ++i)
            put16 (versionBlock + 6 + 2 * i, (juce::uint16) key[i]);
        put32 (signatureField, 0xFEEF04BD);
        put32 (signatureField + 4, 0x10000);
        setVersion (1, 2, 3, 4);
    }

    void setVersion (juce::uint16 major, juce::uint16 minor, juce::uint16 build, juce::uint16 revision)
    {
        put32 (signatureField + 8, (juce::uint32) major << 16 | minor);
        put32 (signatureField + 12, (juce::uint32) build << 16 | revision);
    }

    void put16 (size_t at, juce::uint16 value)
    {
        bytes[at] = (juce::uint8) value;
        bytes[at + 1] = (juce::uint8) (value >> 8);
    }

    void put32 (size_t at, juce::uint32 value)
    {
        put16 (at, (juce::uint16) value);
        put16 (at + 2, (juce::uint16) (value >> 16));
    }

    std::optional<Talmo::PeVersionReader::Version> read (size_t length) const
    {
        juce::MemoryInputStream stream (bytes.data(), length, false);
        return Talmo::PeVersionReader (stream).readFileVersion();
    }

    std::vector<juce::uint8> bytes;
    size_t resourceRvaOffset = 0, sectionHeader = 0;
};

/** Writes a Windows image (64-bit) whose version resource holds the version, given as up to four numbers joined
    by dots ("5.3.0"): what the maker's plug-ins and installers carry, and what Talmo::getFileVersion reads. */
inline bool writePeFile (const juce::File& file, const juce::String& version)
{
    juce::StringArray parts;
    parts.addTokens (version, ".", "");
    auto part = [&parts] (int index) { return (juce::uint16) parts[index].getIntValue(); };

    PeFixture pe;
    pe.setVersion (part (0), part (1), part (2), part (3));
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (pe.bytes.data(), pe.bytes.size());
}

} // namespace Talmo::Test
