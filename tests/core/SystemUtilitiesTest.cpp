/*
 * Checks the free functions in SystemUtilities against tables of cases, streaming each input into
 * the failure message. It covers size formatting, version parsing and comparison, Base64 decoding,
 * UTF-8 to UTF-16 conversion, access-right bits and folder write checks. It also covers volume
 * listing through an injected lister, registry strings and basic system facts. Tests that touch
 * files or settings create a TestSandbox first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "core/SystemUtilities.h"
#include "core/platform/SpecialFolders.h"
#include "support/TestSandbox.h"

TEST (SystemUtilities, FormatFileSize)
{
    struct Case
    {
        juce::int64 value;
        int decimals;
        bool dropZeroDecimal;
        const char* expected;
    };
    // Below the base no unit is added, hence "0 " with its trailing space. 999999999 picks MB,
    // then 999.999 rounds to 1000.0, giving "1000 MB". Rounding happens at the extra place before
    // cutting: 1.996 becomes 2.00, cut to 2.0, shown as "2 MB"; 1.994 becomes 1.99, cut to "1.9
    // MB". The int64 limits come out as 9.2 EB either way. Without dropZeroDecimal the zeros stay,
    // as in "1.00 MB".
    const Case cases[] = {
        { 0, 1, true, "0 " },
        { 999, 1, true, "999 " },
        { 1000, 1, true, "1 kB" },
        { 1000000, 1, true, "1 MB" },
        { 1536000, 1, true, "1.5 MB" },
        { 1234567890, 1, true, "1.2 GB" },
        { 999999999, 1, true, "1000 MB" }, // the unit is chosen before the rounding
        { 1996000, 1, true, "2 MB" },      // rounded at the extra place, then cut
        { 1994000, 1, true, "1.9 MB" },
        { -1500, 1, true, "-1.5 kB" },
        { std::numeric_limits<juce::int64>::max(), 1, true, "9.2 EB" },
        { std::numeric_limits<juce::int64>::min(), 1, true, "-9.2 EB" },
        { 1234567, 2, false, "1.23 MB" },
        { 1000000, 2, false, "1.00 MB" },
        { 1000000, 1, false, "1.0 MB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::formatFileSize (c.value, 1000, c.decimals, c.dropZeroDecimal), c.expected) << c.value;

    // With base 1024 the unit labels stay kB and MB: 1536 / 1024 = 1.5 gives "1.5 kB".
    EXPECT_EQ (Talmo::formatFileSize (1536, 1024, 1, true), "1.5 kB");
    EXPECT_EQ (Talmo::formatFileSize (1024 * 1024, 1024, 1, true), "1 MB");
}

TEST (SystemUtilities, ParseAndCompareVersions)
{
    struct Parse
    {
        const char* text;
        juce::uint32 expected;
    };
    // Up to four dotted parts are packed one byte each, first part highest: "3.1.3" gives
    // 0x03010300 and "200.0" gives 0xC8000000. Leading spaces and a trailing dot are ignored; text
    // with no number gives 0.
    const Parse parses[] = {
        { "3.1.3", 0x03010300 },
        { "1.2", 0x01020000 },
        { "1.2.3.4.5", 0x01020304 }, // the fifth part is ignored
        { "1.x.3", 0x01000000 },     // an unreadable part ends the version
        { "1.256", 0x01000000 },     // parts wrap at 256
        { "", 0 },
        { "abc", 0 },
        { "  7.1", 0x07010000 },
        { "1.2.", 0x01020000 },
        { "200.0", 0xC8000000 },
    };
    for (const auto& p : parses)
        EXPECT_EQ (Talmo::parseVersion (p.text), p.expected) << "'" << p.text << "'";

    struct Compare
    {
        const char *a, *b;
        int expected;
    };
    const Compare compares[] = {
        { "1.2.3", "1.10", 1 },   { "1.10", "1.2.3", -1 }, { "1.2", "1.2.0.0", 0 }, { "", "0.0.0.0", 0 },
        { "200.0", "100.0", -1 }, { "100.0", "200.0", 1 }, { "1.2.3.4.5", "1.2.3.4.9", 0 },
        // Far apart with a first part of 128 and more: a signed difference would give the wrong sign.
        { "1.0", "200.0", 1 },    { "200.0", "1.0", -1 },  { "0", "128.0", 1 },     { "255.255.255.255", "0", -1 },
    };
    for (const auto& c : compares)
        EXPECT_EQ (Talmo::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST (SystemUtilities, Base64DecodeStopsAtTheFirstForeignCharacter)
{
    struct Case
    {
        const char* text;
        std::string expected;
    };
    // Padding is optional ("aGk" gives "hi"). A lone "a" carries 6 bits, too few for a byte, and
    // gives nothing. Decoding ends at the first newline or space, so the second "aGk" is never
    // read.
    const Case cases[] = {
        { "aGk=", "hi" },          { "aGk", "hi" }, { "a", "" }, { "", "" },
        { "aGk\naGk", "hi" },      { "aGk aGk", "hi" },
        { "/+8=", "\xff\xef" },    { "AAEC", std::string ("\x00\x01\x02", 3) },
        { "SGVsbG8sIHdvcmxk", "Hello, world" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::base64Decode (c.text), c.expected) << c.text;
}

TEST (SystemUtilities, Utf8ToWide)
{
    // The result is UTF-16, so the 4-byte emoji becomes a surrogate pair. A bad byte and a
    // sequence cut short each become one U+FFFD, and an embedded NUL ends the input.
    EXPECT_EQ (Talmo::utf8ToWide ("Pellar"), u"Pellar");
    EXPECT_EQ (Talmo::utf8ToWide ("K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x8e\xb9"), u"K\u00f6ln \u20ac \U0001F3B9");
    EXPECT_EQ (Talmo::utf8ToWide ("a\xff" "b\xe2\x82"), u"a\uFFFDb\uFFFD"); // broken bytes, cut sequence
    EXPECT_EQ (Talmo::utf8ToWide (std::string ("a\0b", 3)), u"a");
}

TEST (SystemUtilities, AccessRights)
{
    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.folder ("f");
    // An existing folder gives all bits, 15; a missing path and a default File give 0.
    EXPECT_EQ (Talmo::getAccessRights (folder), 15);
    EXPECT_EQ (Talmo::getAccessRights (folder.getChildFile ("missing")), 0);
    EXPECT_EQ (Talmo::getAccessRights (juce::File()), 0);

    struct Case
    {
        int mode, expected;
    };
    // Read-only files must not read as writable, even for the administrator this runs as.
    const Case cases[] = { { 0755, 15 }, { 0555, 13 }, { 0644, 14 }, { 0444, 12 } };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("file" + juce::String (c.mode));
        ASSERT_TRUE (file.replaceWithText ("x"));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) c.mode), 0);
        EXPECT_EQ (Talmo::getAccessRights (file), c.expected) << std::oct << c.mode;
    }
}

TEST (SystemUtilities, FolderWriteTestLeavesNothingBehind)
{
    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.folder ("content");
    // Repeated checks must each remove their probe file, leaving the folder empty.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (Talmo::isFolderWritable (folder));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    const auto file = folder.getChildFile ("a.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // A plain file and a missing path do not count as writable folders.
    EXPECT_FALSE (Talmo::isFolderWritable (file));
    EXPECT_FALSE (Talmo::isFolderWritable (folder.getChildFile ("missing")));

    // Once the folder's write permission is removed, the probe must fail.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    EXPECT_FALSE (Talmo::isFolderWritable (folder));
}

TEST (SystemUtilities, PublicDocumentsFolderIsCreatedAndTested)
{
    Talmo::Test::TestSandbox sandbox;
    // The check creates the Talmo folder under common documents if needed and leaves it empty.
    const auto folder = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments).getChildFile ("Talmo");
    EXPECT_TRUE (Talmo::isPublicDocumentsFolderWritable());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    // A file where the folder should be cannot be written into.
    ASSERT_TRUE (folder.deleteRecursively());
    // Putting a file at the folder's path makes the check fail instead of writing into it.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    EXPECT_FALSE (Talmo::isPublicDocumentsFolderWritable());
}

TEST (SystemUtilities, VolumesWithRoomForContent)
{
    const juce::int64 gigabyte = 1000000000;
    // volumes wraps a fixed list in a lister callable for the injectable overload.
    auto volumes = [] (std::vector<Talmo::VolumeInfo> list) { return [list] { return list; }; };
    const juce::File first ("/"), second ("/mnt/data");

    // The first volume is listed whatever its free space. Any other needs more than 3 GB free, so
    // exactly 3 GB is left out and 3 GB + 1 byte is listed.
    auto exactlyEnough = Talmo::getVolumesWithFreeSpace (volumes ({ { first, "System", gigabyte },
                                                                    { second, "Data", 3 * gigabyte } }));
    ASSERT_EQ (exactlyEnough.size(), 1u); // the first is always listed, the second needs more than 3 GB
    EXPECT_EQ (exactlyEnough[0], Talmo::VolumeEntry (first, "System"));

    auto both = Talmo::getVolumesWithFreeSpace (volumes ({ { first, "", gigabyte },
                                                           { second, "Data", 3 * gigabyte + 1 } }));
    ASSERT_EQ (both.size(), 2u);
    // An empty name is listed as "Local Disk".
    EXPECT_EQ (both[0], Talmo::VolumeEntry (first, "Local Disk"));
    EXPECT_EQ (both[1], Talmo::VolumeEntry (second, "Data"));

    EXPECT_TRUE (Talmo::getVolumesWithFreeSpace (volumes ({})).empty());
}

TEST (SystemUtilities, RealVolumesStartAtTheRoot)
{
    // On the real machine the root comes first with a non-empty name. getVolumeCount counts
    // volumes before filtering, so it is at least the listed number.
    const auto volumes = Talmo::getVolumesWithFreeSpace();
    ASSERT_FALSE (volumes.empty());
    EXPECT_EQ (volumes[0].first, juce::File ("/"));
    EXPECT_FALSE (volumes[0].second.isEmpty());
    EXPECT_GE (Talmo::getVolumeCount(), (int) volumes.size());
}

TEST (SystemUtilities, RegistryStrings)
{
    Talmo::Test::TestSandbox sandbox;
    // Missing values, keys or products return the given default.
    EXPECT_EQ (Talmo::getRegistryString ("Talmo", "Pellar", "ContentPath", "none"), "none");

    const std::string longPath = "/home/me/K\xc3\xb6ln/" + std::string (400, 'x'); // no length limit here
    ASSERT_TRUE (Talmo::setRegistryString ("Talmo", "Pellar", "ContentPath", longPath));
    EXPECT_EQ (Talmo::getRegistryString ("Talmo", "Pellar", "ContentPath", "none"), longPath);
    EXPECT_EQ (Talmo::getRegistryString ("Talmo", "Other", "ContentPath", "none"), "none");
    EXPECT_EQ (Talmo::getRegistryString ("Talmo", "Pellar", "Other", "none"), "none");

    // A stored empty string reads back as empty, not as the default.
    ASSERT_TRUE (Talmo::setRegistryString ("Talmo", "Pellar", "ContentPath", ""));
    EXPECT_EQ (Talmo::getRegistryString ("Talmo", "Pellar", "ContentPath", "none"), "");
}

TEST (SystemUtilities, SystemFacts)
{
    const auto os = Talmo::getOSVersion();
    // The OS version has exactly three numeric parts and is not all zeros.
    EXPECT_TRUE (juce::StringArray::fromTokens (os, ".", "").size() == 3 && os.containsOnly ("0123456789."))
        << os;
    EXPECT_NE (os, "0.0.0");

    // The path comes back unchanged, backslash and space included.
    EXPECT_EQ (Talmo::getPlatformPath ("C:/x\\y z"), "C:/x\\y z");
#if defined(__x86_64__)
    EXPECT_FALSE (Talmo::isRunningUnderArm64());
#endif

    // Uptime is positive and does not go backwards between two reads.
    const auto first = Talmo::getUptime();
    const auto second = Talmo::getUptime();
    EXPECT_GT (first, 0);
    EXPECT_GE (second, first);
}
