#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Talmo::Test
{

/** One way a content library can lie on the drives of a machine, for a child of runTestInPrivateMounts: memory file
    systems mounted over /mnt and /media stand for the drives and for the system disk's own folders there, so that
    nothing of the machine's own is touched. */
struct DriveLayout
{
    enum class Place
    {
        atMnt,         // a drive mounted at /mnt itself, over the system disk's folder
        belowMnt,      // at /mnt/USB
        belowMedia,    // at /media/tester/USB, where a desktop mounts it
        throughLink,   // at /mnt/drives/USB, reached as /media/tester/USB: /media/tester is a link
        plainFolderMnt // no drive: /mnt/data is a folder of the system disk, with something in it
    };

    enum class Unplugged
    {
        no,
        leavingMountPoint, // a lazy unmount: the bare folder it was mounted on stays
        removingMountPoint // as a desktop does it: that folder goes too
    };

    const char* name;
    Place place;
    /** Whether the library folder is made before the drive is unplugged; one not made is one deleted. */
    bool libraryMade;
    Unplugged unplugged;
    /** Whether the library counts as on a missing drive. */
    bool missing;

    /** The library folder as the user chose it. */
    juce::File getLibrary() const;

    /** The folder the drive is mounted on (as the user's path shows it); none for a plain folder. */
    juce::File getMountPoint() const;
};

/** Drives at /mnt itself, at /mnt/<name> and at /media/<user>/<name>, one reached through a link, a plain folder
    of the system disk under /mnt, folders deleted from these, and drives unplugged as a person or a desktop does. */
const std::vector<DriveLayout>& getDriveLayouts();

/** Takes away whatever an earlier layout left over /mnt and /media, then lays out this one, unplugging it as it
    says; the scratch folder holds what stands for the system disk. Empty when done, else why it failed. */
juce::String layOut (const DriveLayout& layout, const juce::File& scratch);

/** The drive mounted at the folder, lazily unmounted, as a desktop does when it is pulled. */
bool unplug (const juce::File& mountPoint);

/** Takes the layouts' mounts away from /mnt and /media. */
void clearLayouts();

} // namespace Talmo::Test
