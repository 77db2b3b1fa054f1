#include <gtest/gtest.h>

#include "core/platform/Volumes.h"
#include "support/TestSandbox.h"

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
    ASSERT_TRUE (juce::File ("/dev/sdz1").createSymbolicLink (labels.getChildFile ("My\\x20Disk"), true));
    ASSERT_TRUE (juce::File ("/dev/sdq9").createSymbolicLink (labels.getChildFile ("Other"), true));

    const auto volumes = Talmo::listLocalVolumes (table, labels);
    ASSERT_EQ (volumes.size(), 2u);
    EXPECT_EQ (volumes[0].root, juce::File ("/"));
    EXPECT_EQ (volumes[0].label, "");
    EXPECT_GT (volumes[0].freeBytes, 0);
    EXPECT_EQ (volumes[1].root, juce::File ("/proc"));
    EXPECT_EQ (volumes[1].label, "My Disk");
}

TEST (Volumes, RootIsListedEvenWithoutAMountTable)
{
    const auto volumes = Talmo::listLocalVolumes (juce::File ("/no/such/mounts"), juce::File ("/no/such/labels"));
    ASSERT_EQ (volumes.size(), 1u);
    EXPECT_EQ (volumes[0].root, juce::File ("/"));
}
