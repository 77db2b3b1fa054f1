/*
 * Checks how volumes are found and measured. This covers reading a mount table and a by-label
 * folder, decoding label link names, free and total space, the volume that holds a path, where
 * content goes, and whether a library's drive is missing. Several tests mount fake volumes through
 * FakeVolumes inside a TestSandbox. After that, the argument-less listLocalVolumes and the space
 * and lookup functions report those fakes alongside the real root. Judging a missing drive needs
 * private mounts. A visible test therefore reruns a disabled test in a child process with its own
 * mount namespace and reports how the child ended.
 */
#include <gtest/gtest.h>

#include "core/platform/Volumes.h"
#include "support/DriveLayouts.h"
#include "support/FakeVolumes.h"
#include "support/FuseDrive.h"
#include "support/TestSandbox.h"

#include <sys/stat.h>
#include <unistd.h>

// The table has seven lines, but only the overlay root and the first /dev/sdz1 mount are expected
// back. The proc, tmpfs and squashfs entries are left out. So are the second mount of /dev/sdz1 at
// /proc/self and the line for a folder that does not exist. The root comes first although it is
// the table's last line.
TEST (Volumes, MountTableGivesTheRootFirstThenEachLocalDeviceOnce)
{
    Talmo::Test::TestSandbox sandbox;
    const auto table = sandbox.getRoot().getChildFile ("mounts");
    // /proc and /proc/self stand in for a second disk: they are surely another device than the root.
    ASSERT_TRUE (table.replaceWithText ("proc /proc proc rw 0 0\n"
                                        "tmpfs /dev/shm tmpfs rw 0 0\n"
                                        "/dev/loop3 /sys squashfs ro 0 0\n"
                                        "/dev/sdz1 /proc ext4 rw 0 0\n"
                                        "/dev/sdz1 /proc/self ext4 rw 0 0\n"
                                        "/dev/sdx1 /no\\040such\\040folder ext4 rw 0 0\n"
                                        "overlay / overlay rw 0 0\n"));

    const auto labels = sandbox.folder ("by-label");
    // Each label link points at a device node, and the escaped \x20 in its name must come out as a
    // space in the label. The "Other" link names a device that no table line mounts, so it must
    // add no volume.
    ASSERT_TRUE (juce::File ("/dev/sdz1").createSymbolicLink (labels.getChildFile ("My\\x20Disk"), true));
    ASSERT_TRUE (juce::File ("/dev/sdq9").createSymbolicLink (labels.getChildFile ("Other"), true));

    const auto volumes = Talmo::listLocalVolumes (table, labels);
    ASSERT_EQ (volumes.size(), 2u);
    EXPECT_EQ (volumes[0].root, juce::File ("/"));
    // The root has no label link, so its label is empty. Its free space comes from the real file
    // system and is only checked to be positive.
    EXPECT_EQ (volumes[0].label, "");
    EXPECT_GT (volumes[0].freeBytes, 0);
    EXPECT_EQ (volumes[1].root, juce::File ("/proc"));
    EXPECT_EQ (volumes[1].label, "My Disk");
}

TEST (Volumes, RootIsListedEvenWithoutAMountTable)
{
    // Neither the table nor the label folder exists, yet "/" must still be listed, alone.
    const auto volumes = Talmo::listLocalVolumes (juce::File ("/no/such/mounts"), juce::File ("/no/such/labels"));
    ASSERT_EQ (volumes.size(), 1u);
    EXPECT_EQ (volumes[0].root, juce::File ("/"));
}

namespace
{
// The product is computed in int, which 10^9 still fits. Multiples such as 4000 * gigabyte are
// computed in juce::int64 because gigabyte has that type.
constexpr juce::int64 gigabyte = 1000 * 1000 * 1000;

// Returns a pointer into volumes, which is valid only while that vector lives. Returns nullptr
// when no entry has exactly this root.
const Talmo::VolumeInfo* findRoot (const std::vector<Talmo::VolumeInfo>& volumes, const juce::File& root)
{
    for (const auto& volume : volumes)
        if (volume.root == root)
            return &volume;
    return nullptr;
}
} // namespace

TEST (Volumes, LabelLinkNamesAreBytesThenUtf8)
{
    struct Case
    {
        const char* linkName;
        const char* label;
    };
    // Link names escape bytes as \x followed by two hex digits. The bytes are collected first and
    // then read as UTF-8, so a two- or three-byte sequence becomes one character. Bytes that are
    // not valid UTF-8 map to one character each. Text that is not a full two-digit escape is kept
    // as written.
    const Case cases[] = {
        {"My\\x20Disk", "My Disk"},
        {"K\\xc3\\xb6ln\\x20\\xe2\\x82\\xac", "K\xc3\xb6ln \xe2\x82\xac"}, // two- and three-byte characters
        {"K\xc3\xb6ln", "K\xc3\xb6ln"},                                    // already plain UTF-8
        {"\\xe9t\\xe9", "\xc3\xa9t\xc3\xa9"},                              // not UTF-8: one character per byte
        {"odd\\xZZ\\x4", "odd\\xZZ\\x4"},                                  // not an escape
    };
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::decodeLabelLinkName (juce::String::fromUTF8 (c.linkName)), juce::String::fromUTF8 (c.label))
            << c.linkName;
}

TEST (Volumes, FakeVolumesGiveRemovableFlagsLabelsAndFreeSpace)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes fake (sandbox.folder ("volumes"));
    const auto data = sandbox.getRoot().getChildFile ("disks/data");
    const auto stick = sandbox.getRoot().getChildFile ("disks/stick");
    // mount takes the folder, whether it is removable, its free bytes, and optionally a label and
    // a total size.
    fake.mount (data, false, 500 * gigabyte, "Daten");
    fake.mount (stick, true, 8 * gigabyte, juce::String::fromUTF8 ("K\xc3\xb6ln Stick"));
    // setFreeSpace also overrides what the real root reports, so an exact value can be expected
    // for volumes[0].
    fake.setFreeSpace (juce::File ("/"), 20 * gigabyte);

    const auto volumes = Talmo::listLocalVolumes();
    // The expected order is the root, then data, then stick.
    ASSERT_EQ (volumes.size(), 3u);
    EXPECT_EQ (volumes[0].root, juce::File ("/"));
    EXPECT_FALSE (volumes[0].removable);
    EXPECT_EQ (volumes[0].freeBytes, 20 * gigabyte);
    EXPECT_EQ (volumes[1].root, data);
    EXPECT_FALSE (volumes[1].removable);
    EXPECT_EQ (volumes[1].label, "Daten");
    EXPECT_EQ (volumes[1].freeBytes, 500 * gigabyte);
    EXPECT_EQ (volumes[2].root, stick);
    EXPECT_TRUE (volumes[2].removable);
    EXPECT_EQ (volumes[2].label, juce::String::fromUTF8 ("K\xc3\xb6ln Stick"));

    // A folder that does not exist yet is judged by the volume it would be made on.
    EXPECT_EQ (Talmo::getFreeSpace (stick.getChildFile ("Talmo/New library")), 8 * gigabyte);
    // An empty File lies on no volume, so its free space is 0.
    EXPECT_EQ (Talmo::getFreeSpace (juce::File()), 0);

    fake.unmount (stick);
    // The temporary vector lasts to the end of the full expression, so the pointer compared here
    // still points into it. After unmount, the stick must be gone from the list.
    EXPECT_EQ (findRoot (Talmo::listLocalVolumes(), stick), nullptr);
}

TEST (Volumes, FakeVolumesHaveTotalsOfTheirOwn)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes fake (sandbox.folder ("volumes"));
    const auto data = sandbox.getRoot().getChildFile ("disks/data");
    const auto stick = sandbox.getRoot().getChildFile ("disks/stick");
    fake.mount (data, false, 500 * gigabyte, "Daten", 4000 * gigabyte);
    fake.mount (stick, true, 8 * gigabyte);

    const auto volumes = Talmo::listLocalVolumes();
    ASSERT_EQ (volumes.size(), 3u);
    // The root was given no total, and 2000 gigabytes is expected from the fakes. The data volume
    // reports its explicit total.
    EXPECT_EQ (volumes[0].totalBytes, 2000 * gigabyte);
    EXPECT_EQ (volumes[1].totalBytes, 4000 * gigabyte);
    EXPECT_EQ (volumes[2].totalBytes, 8 * gigabyte); // an empty disk unless told otherwise

    // The total can still be changed after mounting. A folder below the stick that is not made yet
    // reports the new total.
    fake.setTotalSpace (stick, 16 * gigabyte);
    EXPECT_EQ (Talmo::getTotalSpace (stick.getChildFile ("Talmo/New library")), 16 * gigabyte);
    EXPECT_EQ (Talmo::getTotalSpace (juce::File()), 0);
}

TEST (Volumes, SystemFreeSpaceAndTotalOfAFolderNotMadeYet)
{
    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.getRoot().getChildFile ("not/made/yet");
    // Without fakes the real file system answers. A folder that is not made yet must still give
    // its volume's space, and the total may not be smaller than the free space.
    EXPECT_GT (Talmo::getFreeSpace (folder), 0);
    EXPECT_GE (Talmo::getTotalSpace (folder), Talmo::getFreeSpace (folder));
}

// Two mount points are nested here, so a path inside both has to be given to the longer one. Paths
// are compared folder by folder, not by raw prefix.
TEST (Volumes, TheLongestMountPointHoldsAPath)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes fake (sandbox.folder ("volumes"));
    const auto data = sandbox.getRoot().getChildFile ("data");
    const auto inner = data.getChildFile ("inner");
    fake.mount (data, false, gigabyte);
    fake.mount (inner, false, gigabyte);

    struct Case
    {
        juce::File path;
        juce::File root;
    };
    const Case cases[] = {
        {inner.getChildFile ("Talmo/A library"), inner},
        {inner, inner},
        {data.getChildFile ("x"), data},
        {sandbox.getRoot().getChildFile ("database/x"), juce::File ("/")}, // same leading letters, other folder
        {juce::File ("/"), juce::File ("/")},
    };
    for (const auto& c : cases)
    {
        const auto volume = Talmo::findVolumeHolding (c.path);
        ASSERT_TRUE (volume.has_value()) << c.path.getFullPathName();
        EXPECT_EQ (volume->root, c.root) << c.path.getFullPathName();
    }
    // An empty File is held by no volume, so the optional stays empty.
    EXPECT_FALSE (Talmo::findVolumeHolding (juce::File()).has_value());
}

// listContentVolumes pairs each volume with a content location: the home folder on the volume that
// holds home, and the mount point on the others. With data at 300 GB and the root at 100 GB, data
// is the default. When data drops to 50 GB, the root wins and its location is home.
TEST (Volumes, ContentGoesToTheHomeFolderOrAWritableRoot)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes fake (sandbox.folder ("volumes"));
    const auto home = sandbox.folder ("home");
    const auto data = sandbox.getRoot().getChildFile ("data");
    const auto stick = sandbox.getRoot().getChildFile ("stick");
    fake.mount (data, false, 300 * gigabyte);
    fake.mount (stick, true, 900 * gigabyte);
    fake.setFreeSpace (juce::File ("/"), 100 * gigabyte);

    auto content = Talmo::listContentVolumes();
    ASSERT_EQ (content.size(), 3u);
    EXPECT_EQ (content[0].volume.root, juce::File ("/"));
    EXPECT_EQ (content[0].contentLocation, home); // the sandbox's home lies on the root volume
    EXPECT_EQ (content[1].contentLocation, data);
    EXPECT_EQ (content[2].contentLocation, stick);

    // The most free space among fixed volumes; the removable stick never becomes the default.
    EXPECT_EQ (Talmo::getDefaultContentLocation(), data);
    fake.setFreeSpace (data, 50 * gigabyte);
    EXPECT_EQ (Talmo::getDefaultContentLocation(), home);

    // A home folder on another volume moves that volume's content location there; the root volume is then
    // offered only to whoever may write "/".
    const auto homeOnData = data.getChildFile ("users/me");
    fake.setHome (homeOnData);
    content = Talmo::listContentVolumes();
    // Once home moves onto data, the root keeps its entry only if this process may write "/". That
    // gives 3 entries or 2, and the index of data's entry shifts to match.
    const bool rootWritable = ::access ("/", W_OK) == 0;
    ASSERT_EQ (content.size(), rootWritable ? 3u : 2u);
    EXPECT_EQ (content[rootWritable ? 1 : 0].contentLocation, homeOnData);

    if (!rootWritable)
    {
        // With the stick made read-only as well, only data's entry is expected to remain. The
        // stick's mode is set back afterwards.
        ASSERT_EQ (::chmod (stick.getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_EQ (Talmo::listContentVolumes().size(), 1u) << "a read-only root takes no content";
        ::chmod (stick.getFullPathName().toRawUTF8(), 0755);
    }
}

// Run only as the child of the test below, in a mount namespace of its own.
TEST (Volumes, DISABLED_ChildJudgesDrivesByTheirFileSystems)
{
    // For each layout, layOut builds it under the sandbox or returns why it can't. A non-empty
    // reason is recorded with noteSkipped. GTEST_SKIP then returns from the test, so the remaining
    // layouts go unchecked.
    Talmo::Test::TestSandbox sandbox;
    for (const auto& layout : Talmo::Test::getDriveLayouts())
    {
        SCOPED_TRACE (layout.name);
        if (const auto whyNot = Talmo::Test::layOut (layout, sandbox.getRoot()); whyNot.isNotEmpty())
        {
            Talmo::Test::noteSkipped (whyNot);
            GTEST_SKIP() << whyNot;
        }

        const auto library = layout.getLibrary();
        // For every layout, isDriveMissing and isOnAvailableDrive must give opposite answers for
        // the library.
        EXPECT_EQ (Talmo::isDriveMissing (library), layout.missing);
        EXPECT_EQ (Talmo::isOnAvailableDrive (library), !layout.missing);

        // A folder still to be made in the library is judged as the library is.
        EXPECT_EQ (Talmo::isDriveMissing (library.getChildFile ("Samples/Keys"), library), layout.missing);
    }
    // Called after all layouts are checked, to undo what layOut set up.
    Talmo::Test::clearLayouts();

    // An empty File is never on an available drive.
    EXPECT_FALSE (Talmo::isOnAvailableDrive (juce::File()));
}

// A library on a drive that is there is never missing, wherever the drive is mounted and however the path reaches
// it; one whose drive has been unplugged is, and so is every folder in it.
TEST (Volumes, ADriveIsMissingOnlyWhenItsMountPointIsBare)
{
    // Reruns the disabled test by its full name in a child process with private mounts. The
    // child's skip reason comes back in result.skipped and its outcome in result.exitCode. 60000
    // is the limit handed to the runner.
    const auto result =
        Talmo::Test::runTestInPrivateMounts ("Volumes.DISABLED_ChildJudgesDrivesByTheirFileSystems", 60000);
    // When the child skipped, for example because a layout could not be built, this test skips
    // rather than fails.
    if (result.skipped.isNotEmpty())
        GTEST_SKIP() << result.skipped;
    EXPECT_EQ (result.exitCode, 0) << "the child's own failures are in the output above";
}
