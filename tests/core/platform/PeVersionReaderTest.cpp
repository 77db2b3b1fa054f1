#include <gtest/gtest.h>

#include "core/SystemUtilities.h"
#include "core/platform/PeVersionReader.h"
#include "support/TestSandbox.h"

namespace
{
// A minimal Windows image: headers, one ".rsrc" section with the type, name and language levels (an icon type
// before the version type), one data entry and the version block.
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
} // namespace

TEST (PeVersionReader, ReadsTheFixedFileVersionOfBothImageKinds)
{
    for (const bool plus : { true, false })
    {
        PeFixture pe (plus);
        pe.setVersion (1, 2, 3, 4);
        const auto version = pe.read (pe.bytes.size());
        ASSERT_TRUE (version.has_value()) << (plus ? "PE32+" : "PE32");
        EXPECT_EQ (version->major, 1);
        EXPECT_EQ (version->minor, 2);
        EXPECT_EQ (version->build, 3);
        EXPECT_EQ (version->revision, 4);
    }
}

TEST (PeVersionReader, GetFileVersionGivesThreeNumbersOrNothing)
{
    Talmo::Test::TestSandbox sandbox;
    PeFixture pe;
    pe.setVersion (10, 0, 65535, 7);
    const auto image = sandbox.getRoot().getChildFile ("Plugin.dll");
    ASSERT_TRUE (image.replaceWithData (pe.bytes.data(), pe.bytes.size()));
    EXPECT_EQ (Talmo::getFileVersion (image.getFullPathName()), "10.0.65535");

    const auto text = sandbox.getRoot().getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("MZ but nothing more"));
    EXPECT_EQ (Talmo::getFileVersion (text.getFullPathName()), "");
    EXPECT_EQ (Talmo::getFileVersion (sandbox.getRoot().getChildFile ("missing.dll").getFullPathName()), "");
    EXPECT_EQ (Talmo::getFileVersion (sandbox.getRoot().getFullPathName()), "");
    EXPECT_EQ (Talmo::getFileVersion ("/dev/zero"), "");
    EXPECT_EQ (Talmo::getFileVersion (""), "");
}

TEST (PeVersionReader, EveryTruncationFailsCleanly)
{
    PeFixture pe;
    for (size_t length = 0; length < pe.bytes.size(); ++length)
        EXPECT_FALSE (pe.read (length).has_value()) << "cut at " << length;
}

TEST (PeVersionReader, CorruptFieldsFailCleanly)
{
    struct Case
    {
        const char* what;
        std::function<void (PeFixture&)> corrupt;
    };
    const Case cases[] = {
        { "header offset past the end",
          [] (PeFixture& pe) { pe.put32 (PeFixture::peHeaderOffsetField, 0xFFFFFFF0); } },
        { "no sections", [] (PeFixture& pe) { pe.put16 (PeFixture::sectionCountField, 0); } },
        { "many sections",
          [] (PeFixture& pe)
          {
              pe.put16 (PeFixture::sectionCountField, 0xFFFF);
              pe.put32 (pe.sectionHeader + 12, 0x9000);
          } },
        { "huge optional header", [] (PeFixture& pe) { pe.put16 (PeFixture::optionalSizeField, 0xFFFF); } },
        { "unknown optional magic", [] (PeFixture& pe) { pe.put16 (PeFixture::optionalHeader, 0x107); } },
        { "resources outside every section", [] (PeFixture& pe) { pe.put32 (pe.resourceRvaOffset, 0x7FFFFFFF); } },
        { "section data past the end", [] (PeFixture& pe) { pe.put32 (pe.sectionHeader + 20, 0xFFFFFF00); } },
        { "section claims 4 GiB",
          [] (PeFixture& pe)
          {
              pe.put32 (pe.sectionHeader + 16, 0xFFFFFFFF);
              pe.put32 (PeFixture::dataEntry, 0xFFFFFFF0);
          } },
        { "too many entries",
          [] (PeFixture& pe)
          {
              pe.put16 (PeFixture::rootIdCountField, 0xFFFF);
              pe.put32 (PeFixture::versionTypeEntry, 17);
          } },
        { "subdirectory past the end", [] (PeFixture& pe) { pe.put32 (PeFixture::versionTypeEntry + 4, 0xFFFFFFFF); } },
        { "version type is a leaf", [] (PeFixture& pe) { pe.put32 (PeFixture::versionTypeEntry + 4, 0x20); } },
        { "data outside the sections", [] (PeFixture& pe) { pe.put32 (PeFixture::dataEntry, 0xFFFFFFFF); } },
        { "block shorter than its key", [] (PeFixture& pe) { pe.put16 (PeFixture::versionBlock, 10); } },
        { "no fixed part", [] (PeFixture& pe) { pe.put16 (PeFixture::versionBlock + 2, 0); } },
        { "wrong signature", [] (PeFixture& pe) { pe.put32 (PeFixture::signatureField, 0xFEEF04BC); } },
    };

    for (const auto& c : cases)
    {
        PeFixture pe;
        c.corrupt (pe);
        EXPECT_FALSE (pe.read (pe.bytes.size()).has_value()) << c.what;
    }
}
