#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Talmo::Test
{

/** One way a content library can lie on the drives of a machine, for a child of runTestInPrivateMounts: memory file
    systems stand for the drives, and folders of the disk the sandbox is on, bound over /mnt and /media, for the
    system disk's own folders there, so that nothing of the machine's own is touched. */
struct DriveLayout
{
    enum class Place
    {
        atMnt,          // a drive mounted at /mnt itself, over the system disk's folder
        belowMnt,       // at /mnt/USB
        deeperBelowMnt, // at /mnt/disks/USB
        belowMedia,     // at /media/tester/USB, where a desktop mounts it
        atMediaName,    // at /media/USB
        throughLink,    // at /mnt/drives/USB, reached as /media/tester/USB: /media/tester is a link
        linkedFolder,   // at /media/tester/USB, reached as /mnt/data/Library: a link to its Talmo folder
        plainFolderMnt  // no drive: /mnt/data is a folder of the system disk, with something in it
    };

    /** What of the library is made before the drive is unplugged; what is not made is what was deleted. */
    enum class Made
    {
        library,
        programFolder, // only the Talmo folder that holds it, left empty
        nothing
    };

    enum class Unplugged
    {
        no,
        leavingMountPoint, // a lazy unmount: the bare folder it was mounted on stays
        removingMountPoint // as a desktop does it: that folder goes too
    };

    const char* name;
    Place place;
    Made made;
    Unplugged unplugged;
    /** Whether the library counts as on a missing drive. */
    bool missing;

    /** The library folder as the user chose it. */
    juce::File getLibrary() const;

    /** The folder the drive is mounted on (as the user's path shows it); none for a plain folder. */
    juce::File getMountPoint() const;
};

/** Drives at /mnt itself, at /mnt/<name>, one level deeper, at /media/<name> and at /media/<user>/<name>, reached
    through links, a plain folder of the system disk under /mnt, folders deleted from these, and drives unplugged as
    a person or a desktop does. */
const std::vector<DriveLayout>& getDriveLayouts();

/** Takes away whatever an earlier layout left over /mnt and /media, then lays out this one, unplugging it as it
    says; the scratch folder holds what stands for the system disk, and must lie on the disk of the root folder.
    Empty when done, else why it failed. */
juce::String layOut (const DriveLayout& layout, const juce::File& scratch);

/** An empty folder of the scratch, bound over /mnt or /media, as the system disk's own folder there: it must lie on
    the disk of the root folder, as what a machine has there does. Empty when done, else why it failed. */
juce::String bindSystemFolder (const juce::File& area, const juce::File& scratch);

/** The drive mounted at the folder, lazily unmounted, as a desktop does when it is pulled. */
bool unplug (const juce::File& mountPoint);

/** Takes the layouts' mounts away from /mnt and /media. */
void clearLayouts();

} // namespace Talmo::Test
