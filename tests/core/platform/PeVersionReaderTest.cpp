/*
 * Tests the reader for the fixed file version of Windows PE images. PeFixture builds a small image
 * in memory whose fields the tests patch at named offsets before parsing. pe.read(length) parses
 * only the first length bytes, which lets one test cut the image at every length. getFileVersion
 * works on a path and returns "major.minor.build", or an empty string for anything it cannot read.
 * Each corruption case bends one header, section or resource field, and every one of them must
 * yield no version rather than a wrong one.
 */
#include <gtest/gtest.h>

#include "core/SystemUtilities.h"
#include "core/platform/PeVersionReader.h"
#include "support/PeFixture.h"
#include "support/TestSandbox.h"

using Talmo::Test::PeFixture;

TEST (PeVersionReader, ReadsTheFixedFileVersionOfBothImageKinds)
{
    // true builds a PE32+ image and false a PE32 image. Their optional headers differ in layout,
    // yet both must give the same version.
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
    // Only three of the four numbers come back: revision 7 is dropped, and 65535 shows that the
    // build keeps its full 16-bit range.
    EXPECT_EQ (Talmo::getFileVersion (image.getFullPathName()), "10.0.65535");

    const auto plugin = sandbox.getRoot().getChildFile ("VST3/Pellar.vst3/Contents/x86_64-win/Pellar.vst3");
    // A version written as two numbers reads back with 0 as its build.
    ASSERT_TRUE (Talmo::Test::writePeFile (plugin, "5.3"));
    EXPECT_EQ (Talmo::getFileVersion (plugin.getFullPathName()), "5.3.0");

    const auto text = sandbox.getRoot().getChildFile ("notes.txt");
    // The text begins with the same two letters as a PE image but holds no headers after them.
    ASSERT_TRUE (text.replaceWithText ("MZ but nothing more"));
    EXPECT_EQ (Talmo::getFileVersion (text.getFullPathName()), "");
    EXPECT_EQ (Talmo::getFileVersion (sandbox.getRoot().getChildFile ("missing.dll").getFullPathName()), "");
    // A folder, an endless device and an empty path each give an empty string rather than an error
    // or a hang.
    EXPECT_EQ (Talmo::getFileVersion (sandbox.getRoot().getFullPathName()), "");
    EXPECT_EQ (Talmo::getFileVersion ("/dev/zero"), "");
    EXPECT_EQ (Talmo::getFileVersion (""), "");
}

TEST (PeVersionReader, EveryTruncationFailsCleanly)
{
    PeFixture pe;
    // Every prefix shorter than the full image must fail, which covers cuts inside each header and
    // inside the version block.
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
    // Each case corrupts a fresh image in one way, and each must give no version.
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
              // A section size near 4 GiB together with a data offset near the top of the 32-bit
              // range checks that adding the two cannot wrap around to a small value.
              pe.put32 (pe.sectionHeader + 16, 0xFFFFFFFF);
              pe.put32 (PeFixture::dataEntry, 0xFFFFFFF0);
          } },
        { "too many entries",
          [] (PeFixture& pe)
          {
              // Declares 65535 id entries in the resource root, far more than the buffer holds.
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
        // Every case parses the whole buffer, so only the corrupted field can cause the failure.
        EXPECT_FALSE (pe.read (pe.bytes.size()).has_value()) << c.what;
    }
}
