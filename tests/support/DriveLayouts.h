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
        plainFolderMnt, // no drive: /mnt/data is a folder of the system disk, with something in it

        // Look-alikes of the above, which only the drive the library was seen on tells apart.
        belowMntOnDrive,       // at /mnt/USB, on a drive mounted at /mnt
        deeperBelowMntOnDrive, // at /mnt/disks/USB, on a drive mounted at /mnt
        belowMediaOnDrive,     // at /media/tester/USB, on a drive mounted at /media
        nestedBesideFolder,    // at /mnt/a/b, with a folder /mnt/a/c beside it
        throughLinkOntoDrive,  // at /mnt/users/tester/USB on a drive mounted at /mnt, reached as /media/tester/USB
        boundFolderMnt,        // no drive: a folder of the system disk bound at /mnt/bound
        soleFolderMnt,         // no drive: /mnt/store is a folder of the system disk that holds only the library

        // Libraries reached through a link that may come to lead nowhere.
        linkedSubFolder,    // /mnt/data/Talmo/Alpha library on the system disk, its Keys a link onto a drive at
                            // /media/tester/USB
        linkedOutsideMedia, // /mnt/data/Alpha library, a link onto a drive at /srv/USB (no place media are mounted)
        plantedLink         // no drive: /mnt/data/shared/Talmo is a link to /mnt/data/config/autostart, not there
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
    /** The folder of the library, or the library itself, that a download finds not there, its path leading through
        a link to nothing: such a folder is never made, and nobody is asked about it at start. */
    const char* notFound = nullptr;

    /** The library folder as the user chose it. */
    juce::File getLibrary() const;

    /** The folder the drive is mounted on (as the user's path shows it); none for a plain folder. */
    juce::File getMountPoint() const;
};

/** Drives at /mnt itself, at /mnt/<name>, one level deeper, at /media/<name> and at /media/<user>/<name>, reached
    through links, a plain folder of the system disk under /mnt, folders deleted from these, and drives unplugged as
    a person or a desktop does. */
const std::vector<DriveLayout>& getDriveLayouts();

/** Layouts that look on disk like one of the others with the opposite answer: a drive unplugged from a place on
    another drive, or at a depth or through a link that leaves a folder like one the user emptied; a library deleted
    from a folder of the system disk bound or standing alone under /mnt, or from where a link leads. Only the drive
    the library was seen on tells them apart: they are laid out in use (layOutInUse), then taken away. */
const std::vector<DriveLayout>& getLookAlikeLayouts();

/** Libraries whose path comes to lead through a link to nothing, as programs from before found them (nothing
    remembered of their drives): a link inside a library onto a drive pulled, a library that is a link onto a drive
    pulled outside the places media are mounted, a link planted on the way to a library. Laid out with layOut. */
const std::vector<DriveLayout>& getDeadLinkLayouts();

/** Takes away whatever an earlier layout left over /mnt, /media and /srv, then lays out this one, unplugging it as it
    says; the scratch folder holds what stands for the system disk, and must lie on the disk of the root folder.
    Empty when done, else why it failed. */
juce::String layOut (const DriveLayout& layout, const juce::File& scratch);

/** The same with the drive plugged in and the library made whole, as it is while the program uses it. */
juce::String layOutInUse (const DriveLayout& layout, const juce::File& scratch);

/** Then what the layout says happened since: the library deleted down to what it keeps (where links lead), the
    drive unplugged, its mount point removed. */
void takeAway (const DriveLayout& layout);

/** An empty folder of the scratch, bound over /mnt or /media, as the system disk's own folder there: it must lie on
    the disk of the root folder, as what a machine has there does. Empty when done, else why it failed. */
juce::String bindSystemFolder (const juce::File& area, const juce::File& scratch);

/** The drive mounted at the folder, lazily unmounted, as a desktop does when it is pulled. */
bool unplug (const juce::File& mountPoint);

/** Takes the layouts' mounts away from /mnt, /media and /srv. */
void clearLayouts();

} // namespace Talmo::Test
