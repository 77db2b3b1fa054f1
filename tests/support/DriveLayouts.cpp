/*
 * Builds real mount arrangements on a Linux machine for tests about libraries on removable drives:
 * memory file systems mounted at or below /mnt, /media and /srv, sandbox folders bound over those
 * areas to stand for the system disk, symbolic links between them, and libraries made, deleted or
 * left behind by an unplugged drive. Three static tables name the layouts, and getLibrary and
 * getMountPoint map each Place to fixed paths. layOut and layOutInUse first run mountDrives, which
 * clears what earlier layouts mounted, then make the library; layOut also unplugs the drive, while
 * takeAway deletes and unplugs later. Counters per area let clearLayouts undo only mounts made
 * here.
 */
#include "support/DriveLayouts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

namespace Talmo::Test
{

namespace
{
// The three top-level areas are the only places whose mounts are counted and later undone by
// clearLayouts.
const juce::File mnt ("/mnt"), media ("/media"), srv ("/srv");

// What the layouts stacked on /mnt, /media and /srv: only those are taken away again, never what was there before.
int mountsOnMnt = 0, mountsOnMedia = 0, mountsOnSrv = 0;

// The counter exists only for the area folder itself; a deeper mount such as /mnt/USB gets nullptr
// and is never counted.
int* counterOf (const juce::File& folder)
{
    return folder == mnt ? &mountsOnMnt : folder == media ? &mountsOnMedia : folder == srv ? &mountsOnSrv : nullptr;
}

void count (const juce::File& folder)
{
    if (auto* counter = counterOf (folder))
        ++*counter;
}

/** A new memory file system at the folder, made for it; why not when the machine refuses. */
juce::String mountMemory (const juce::File& folder)
{
    // The folder may already exist, as /mnt always does, and that still counts as success.
    EXPECT_TRUE (folder.createDirectory()) << folder.getFullPathName();
    // A 4 MiB memory file system is mounted here. mount returns non-zero and sets errno when the
    // process lacks the privilege, and that becomes the returned reason, so callers can skip
    // instead of failing.
    if (::mount ("drive", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=4m") != 0)
        return "no memory file system can be mounted at " + folder.getFullPathName() +
               " here: " + juce::String (std::strerror (errno));
    // Counted only after a successful mount, so clearLayouts never unmounts anything the machine
    // already had.
    count (folder);
    return {};
}

// Returns true when the folder has the same device number as "/", and false if either stat call
// fails.
bool isOnRootDisk (const juce::File& folder)
{
    struct stat own = {}, root = {};
    return ::stat (folder.getFullPathName().toRawUTF8(), &own) == 0 && ::stat ("/", &root) == 0 &&
           own.st_dev == root.st_dev;
}
} // namespace

// Several places share a path, such as belowMnt and belowMntOnDrive, and differ only in how
// mountDrives builds what lies under that path.
juce::File DriveLayout::getLibrary() const
{
    switch (place)
    {
        case Place::atMnt:
            return juce::File ("/mnt/Talmo/Alpha library");
        case Place::belowMnt:
            return juce::File ("/mnt/USB/Talmo/Alpha library");
        case Place::deeperBelowMnt:
            return juce::File ("/mnt/disks/USB/Talmo/Alpha library");
        case Place::belowMedia:
        case Place::throughLink:
            return juce::File ("/media/tester/USB/Talmo/Alpha library");
        case Place::atMediaName:
            return juce::File ("/media/USB/Talmo/Alpha library");
        case Place::linkedFolder:
            return juce::File ("/mnt/data/Library/Alpha library");
        case Place::plainFolderMnt:
            return juce::File ("/mnt/data/Talmo/Alpha library");
        case Place::belowMntOnDrive:
            return juce::File ("/mnt/USB/Talmo/Alpha library");
        case Place::deeperBelowMntOnDrive:
            return juce::File ("/mnt/disks/USB/Talmo/Alpha library");
        case Place::belowMediaOnDrive:
        case Place::throughLinkOntoDrive:
            return juce::File ("/media/tester/USB/Talmo/Alpha library");
        case Place::nestedBesideFolder:
            return juce::File ("/mnt/a/b/Talmo/Alpha library");
        case Place::boundFolderMnt:
            return juce::File ("/mnt/bound/Talmo/Alpha library");
        case Place::soleFolderMnt:
            return juce::File ("/mnt/store/Talmo/Alpha library");
        case Place::linkedSubFolder:
            return juce::File ("/mnt/data/Talmo/Alpha library");
        case Place::linkedOutsideMedia:
            return juce::File ("/mnt/data/Alpha library");
        case Place::plantedLink:
            return juce::File ("/mnt/data/shared/Talmo/Alpha library");
    }
    // Reached only for a value outside the enumeration, and gives an empty File.
    return {};
}

// Gives the folder whose unmount takes the drive away. For throughLink that path runs through the
// link /media/tester to the drive that mountDrives mounts at /mnt/drives/USB.
juce::File DriveLayout::getMountPoint() const
{
    switch (place)
    {
        case Place::atMnt:
            return mnt;
        case Place::belowMnt:
            return juce::File ("/mnt/USB");
        case Place::deeperBelowMnt:
            return juce::File ("/mnt/disks/USB");
        case Place::belowMedia:
        case Place::throughLink:
        case Place::linkedFolder:
        case Place::linkedSubFolder:
            return juce::File ("/media/tester/USB");
        case Place::linkedOutsideMedia:
            return juce::File ("/srv/USB");
        case Place::atMediaName:
            return juce::File ("/media/USB");
        case Place::belowMntOnDrive:
            return juce::File ("/mnt/USB");
        case Place::deeperBelowMntOnDrive:
            return juce::File ("/mnt/disks/USB");
        case Place::belowMediaOnDrive:
        case Place::throughLinkOntoDrive:
            return juce::File ("/media/tester/USB");
        case Place::nestedBesideFolder:
            return juce::File ("/mnt/a/b");
        case Place::boundFolderMnt:
            return juce::File ("/mnt/bound");
        case Place::plainFolderMnt:
        case Place::soleFolderMnt:
        case Place::plantedLink:
            // These places mount no drive, and every table entry that uses them has Unplugged::no,
            // so unplugAsSaid never receives this empty File.
            return {};
    }
    return {};
}

// Built once on the first call and returned by reference for the rest of the run.
const std::vector<DriveLayout>& getDriveLayouts()
{
    using Place = DriveLayout::Place;
    using Made = DriveLayout::Made;
    using Unplugged = DriveLayout::Unplugged;
    static const std::vector<DriveLayout> layouts{
        {"a drive at /mnt itself", Place::atMnt, Made::library, Unplugged::no, false},
        {"a drive at /mnt/<name>", Place::belowMnt, Made::library, Unplugged::no, false},
        {"a drive at /media/<user>/<name>", Place::belowMedia, Made::library, Unplugged::no, false},
        {"a drive reached through a link", Place::throughLink, Made::library, Unplugged::no, false},
        {"a plain folder of the system disk under /mnt", Place::plainFolderMnt, Made::library, Unplugged::no, false},
        {"a library deleted from a drive that is there", Place::belowMedia, Made::nothing, Unplugged::no, false},
        {"a library deleted from a drive at /mnt itself", Place::atMnt, Made::nothing, Unplugged::no, false},
        {"a library deleted from a plain folder under /mnt", Place::plainFolderMnt, Made::nothing, Unplugged::no,
         false},
        {"a drive at /media/<user>/<name> lazily unmounted", Place::belowMedia, Made::library,
         Unplugged::leavingMountPoint, true},
        {"a drive unplugged and its mount point removed", Place::belowMedia, Made::library,
         Unplugged::removingMountPoint, true},
        {"a drive at /mnt/<name> lazily unmounted", Place::belowMnt, Made::library, Unplugged::leavingMountPoint, true},
        {"a drive reached through a link, unplugged", Place::throughLink, Made::library, Unplugged::leavingMountPoint,
         true},
        // Only what is on disk tells: the folder left where a drive was mounted, at any depth, lies on the disk below
        // the media folders; the folders of a drive that is there, however near the top, lie on the drive.
        {"a drive at /mnt/<name>/<name> lazily unmounted", Place::deeperBelowMnt, Made::library,
         Unplugged::leavingMountPoint, true},
        {"a library deleted from a drive at /mnt itself, its Talmo folder left", Place::atMnt, Made::programFolder,
         Unplugged::no, false},
        {"a library deleted from a drive at /media/<name>, its Talmo folder left", Place::atMediaName,
         Made::programFolder, Unplugged::no, false},
        {"a library reached through a link into a drive that is gone", Place::linkedFolder, Made::library,
         Unplugged::removingMountPoint, true},
    };
    return layouts;
}

// These entries stack a drive on another drive mounted at /mnt or /media, leave a folder beside a
// removed mount point, reach a drive through a link that lives on another drive, or delete a
// library from a system-disk folder under /mnt.
const std::vector<DriveLayout>& getLookAlikeLayouts()
{
    using Place = DriveLayout::Place;
    using Made = DriveLayout::Made;
    using Unplugged = DriveLayout::Unplugged;
    static const std::vector<DriveLayout> layouts{
        {"a drive at /mnt/<name> on a drive at /mnt, unplugged", Place::belowMntOnDrive, Made::library,
         Unplugged::leavingMountPoint, true},
        {"a drive at /mnt/disks/<name> on a drive at /mnt, unplugged", Place::deeperBelowMntOnDrive, Made::library,
         Unplugged::leavingMountPoint, true},
        {"a drive at /media/<user>/<name> on a /media of its own, unplugged", Place::belowMediaOnDrive, Made::library,
         Unplugged::leavingMountPoint, true},
        {"a drive at /mnt/<a>/<b> unplugged and its mount point removed, a folder beside it", Place::nestedBesideFolder,
         Made::library, Unplugged::removingMountPoint, true},
        {"a drive reached through /media/<user>, a link onto another drive, unplugged", Place::throughLinkOntoDrive,
         Made::library, Unplugged::leavingMountPoint, true},
        {"a library deleted from a system-disk folder bound at /mnt/<name>", Place::boundFolderMnt, Made::nothing,
         Unplugged::no, false},
        {"a library deleted from a system-disk folder under /mnt that held only it", Place::soleFolderMnt,
         Made::nothing, Unplugged::no, false},
        // A link to nothing is never followed: what it points at could as well be the bare folder a drive was
        // mounted on.
        {"a library reached through a link into a drive that is there, deleted where the link leads",
         Place::linkedFolder, Made::nothing, Unplugged::no, false, "/mnt/data/Library/Alpha library"},
    };
    return layouts;
}

// In each entry something on the way to the library is a link whose target is missing once the
// layout is made: a folder on a pulled drive, or /mnt/data/config/autostart, which is never
// created.
const std::vector<DriveLayout>& getDeadLinkLayouts()
{
    using Place = DriveLayout::Place;
    using Made = DriveLayout::Made;
    using Unplugged = DriveLayout::Unplugged;
    static const std::vector<DriveLayout> layouts{
        {"a library on the system disk, its Keys a link onto a drive that was pulled", Place::linkedSubFolder,
         Made::library, Unplugged::leavingMountPoint, false, "/mnt/data/Talmo/Alpha library/Keys"},
        {"a library that is a link onto a drive at /srv/<name> that was pulled", Place::linkedOutsideMedia,
         Made::library, Unplugged::leavingMountPoint, false, "/mnt/data/Alpha library"},
        {"a library behind a link planted to a folder that is not there", Place::plantedLink, Made::nothing,
         Unplugged::no, false, "/mnt/data/shared/Talmo/Alpha library"},
    };
    return layouts;
}

// The folder is named after the area, so /mnt and /mnt/bound get separate scratch folders. It is
// emptied first so that nothing from an earlier run shows through the area.
juce::String bindSystemFolder (const juce::File& area, const juce::File& scratch)
{
    const auto system = scratch.getChildFile ("system-" + area.getFileName());
    system.deleteRecursively();
    if (!system.createDirectory())
        return "no folder can be made at " + system.getFullPathName();

    // A bind mount keeps the device of its source. A sandbox on another disk would therefore make
    // the bound area look like a separate drive instead of a folder of the system disk.
    if (!isOnRootDisk (system))
        return "the sandbox is not on the disk of the root folder here, so nothing can stand for " +
               area.getFullPathName() + " as a machine has it";

    const auto from = system.getFullPathName(), to = area.getFullPathName();
    if (::mount (from.toRawUTF8(), to.toRawUTF8(), nullptr, MS_BIND, nullptr) != 0)
        return "no folder can be bound over " + to + " here: " + juce::String (std::strerror (errno));

    // Only a bind over one of the three areas is counted; a nested bind such as /mnt/bound goes
    // with the lazy unmount of its area.
    count (area);
    return {};
}

namespace
{
// The drives and folders of the layout, with nothing of the library made yet.
juce::String mountDrives (const DriveLayout& layout, const juce::File& scratch)
{
    using Place = DriveLayout::Place;

    // Each layout starts from the machine's own /mnt, /media and /srv, whatever the previous
    // layout stacked on them.
    clearLayouts();
    if (!mnt.isDirectory() || !media.isDirectory())
        return "this machine has no /mnt or no /media folder";

    // Holds the first refusal. Every helper below does nothing once it is set, so after one
    // failure nothing more is mounted, made or linked, and that reason is returned.
    juce::String whyNot;
    // Mounts in the order given, so in {"/mnt", "/mnt/USB"} the inner mount point is made on the
    // fresh drive at /mnt, not on the system folder.
    const auto mountAll = [&whyNot] (std::initializer_list<const char*> folders)
    {
        for (const auto* folder : folders)
            if (whyNot.isEmpty())
                whyNot = mountMemory (juce::File (folder));
    };

    // /mnt as a machine has it, with something of the user's in it.
    const auto bindSystemMnt = [&whyNot, &scratch]
    {
        if (whyNot.isEmpty())
            whyNot = bindSystemFolder (mnt, scratch);
        if (whyNot.isEmpty())
        {
            EXPECT_TRUE (juce::File ("/mnt/data").createDirectory());
            // notes.txt stands for the user's own material, so /mnt/data is not empty on the bound
            // system folder.
            EXPECT_TRUE (juce::File ("/mnt/data/notes.txt").replaceWithText ("mine"));
        }
    };
    const auto bindSystemMedia = [&whyNot, &scratch]
    {
        if (whyNot.isEmpty())
            whyNot = bindSystemFolder (media, scratch);
    };
    const auto bindSystemSrv = [&whyNot, &scratch]
    {
        // Unlike /mnt and /media, /srv is checked only by the layouts that use it.
        if (whyNot.isEmpty() && !srv.isDirectory())
            whyNot = "this machine has no /srv folder";
        if (whyNot.isEmpty())
            whyNot = bindSystemFolder (srv, scratch);
    };

    const auto makeFolder = [&whyNot] (const char* folder)
    {
        if (whyNot.isEmpty())
        {
            EXPECT_TRUE (juce::File (folder).createDirectory()) << folder;
        }
    };

    const auto link = [&whyNot] (const char* target, const char* name)
    {
        if (whyNot.isEmpty())
        {
            // JUCE makes the link at name, pointing at target.
            EXPECT_TRUE (juce::File (target).createSymbolicLink (juce::File (name), true)) << name;
        }
    };

    switch (layout.place)
    {
        case Place::atMnt:
            // Over the system disk's folder, so that what is made at /mnt once the drive has gone is made there.
            bindSystemMnt();
            mountAll ({"/mnt"});
            break;
        case Place::belowMnt:
            bindSystemMnt();
            mountAll ({"/mnt/USB"});
            break;
        case Place::deeperBelowMnt:
            bindSystemMnt();
            mountAll ({"/mnt/disks/USB"});
            break;
        case Place::belowMedia:
            bindSystemMedia();
            mountAll ({"/media/tester/USB"});
            break;
        case Place::atMediaName:
            bindSystemMedia();
            mountAll ({"/media/USB"});
            break;
        case Place::throughLink:
            bindSystemMnt();
            bindSystemMedia();
            mountAll ({"/mnt/drives/USB"});
            // /media/tester becomes a link to /mnt/drives, so the drive mounted at /mnt/drives/USB
            // shows at /media/tester/USB, where getLibrary and getMountPoint expect it.
            link ("/mnt/drives", "/media/tester");
            break;
        case Place::linkedFolder:
            bindSystemMnt();
            bindSystemMedia();
            mountAll ({"/media/tester/USB"});
            makeFolder ("/media/tester/USB/Talmo");
            // The library path /mnt/data/Library/Alpha library then runs through a system-disk
            // link into the folder on the drive.
            link ("/media/tester/USB/Talmo", "/mnt/data/Library");
            break;
        case Place::plainFolderMnt:
        case Place::soleFolderMnt:
            bindSystemMnt();
            break;
        case Place::belowMntOnDrive:
            bindSystemMnt();
            mountAll ({"/mnt", "/mnt/USB"});
            break;
        case Place::deeperBelowMntOnDrive:
            bindSystemMnt();
            mountAll ({"/mnt", "/mnt/disks/USB"});
            break;
        case Place::belowMediaOnDrive:
            bindSystemMedia();
            mountAll ({"/media", "/media/tester/USB"});
            break;
        case Place::nestedBesideFolder:
            bindSystemMnt();
            // Made before the drive is mounted, so after the unplug removes /mnt/a/b, /mnt/a still
            // holds c.
            makeFolder ("/mnt/a/c");
            mountAll ({"/mnt/a/b"});
            break;
        case Place::throughLinkOntoDrive:
            bindSystemMnt();
            bindSystemMedia();
            // A drive at /mnt carries the users folder, and a second drive is mounted inside it.
            // The link from /media/tester therefore leads onto a drive as well.
            mountAll ({"/mnt"});
            makeFolder ("/mnt/users/tester");
            mountAll ({"/mnt/users/tester/USB"});
            link ("/mnt/users/tester", "/media/tester");
            break;
        case Place::boundFolderMnt:
            bindSystemMnt();
            makeFolder ("/mnt/bound");
            // Binding over /mnt/bound, which is already inside the bound /mnt, makes it a mount
            // point of its own on the system disk.
            if (whyNot.isEmpty())
                whyNot = bindSystemFolder (juce::File ("/mnt/bound"), scratch);
            break;
        case Place::linkedSubFolder:
            bindSystemMnt();
            bindSystemMedia();
            mountAll ({"/media/tester/USB"});
            makeFolder ("/media/tester/USB/Keys");
            makeFolder ("/mnt/data/Talmo/Alpha library");
            // The library itself stays on the system disk, and only its Keys folder is a link onto
            // the drive.
            link ("/media/tester/USB/Keys", "/mnt/data/Talmo/Alpha library/Keys");
            break;
        case Place::linkedOutsideMedia:
            bindSystemMnt();
            bindSystemSrv();
            mountAll ({"/srv/USB"});
            makeFolder ("/srv/USB/Alpha library");
            link ("/srv/USB/Alpha library", "/mnt/data/Alpha library");
            break;
        case Place::plantedLink:
            bindSystemMnt();
            makeFolder ("/mnt/data/shared");
            // Nothing is ever made at /mnt/data/config/autostart, so the Talmo link points at
            // nothing from the start.
            link ("/mnt/data/config/autostart", "/mnt/data/shared/Talmo");
            break;
    }
    return whyNot;
}

// Lazily unmounts first, and only then removes the now-empty mount point, because a folder with a
// drive mounted on it cannot be deleted.
void unplugAsSaid (const DriveLayout& layout)
{
    if (layout.unplugged != DriveLayout::Unplugged::no)
    {
        EXPECT_TRUE (unplug (layout.getMountPoint())) << layout.getMountPoint().getFullPathName();
    }

    if (layout.unplugged == DriveLayout::Unplugged::removingMountPoint)
    {
        EXPECT_TRUE (layout.getMountPoint().deleteFile()) << layout.getMountPoint().getFullPathName();
    }
}
} // namespace

// Made::library creates the whole library path, Made::programFolder only its parent folder, and
// Made::nothing only the drives and links. The unplug comes last, so whatever was made is left
// behind on the drive.
juce::String layOut (const DriveLayout& layout, const juce::File& scratch)
{
    if (auto whyNot = mountDrives (layout, scratch); whyNot.isNotEmpty())
        return whyNot;

    if (layout.made == DriveLayout::Made::library)
    {
        EXPECT_TRUE (layout.getLibrary().createDirectory()) << layout.getLibrary().getFullPathName();
    }
    else if (layout.made == DriveLayout::Made::programFolder)
    {
        EXPECT_TRUE (layout.getLibrary().getParentDirectory().createDirectory())
            << layout.getLibrary().getFullPathName();
    }

    unplugAsSaid (layout);
    return {};
}

// Always makes the library and never unplugs, whatever the layout's made and unplugged fields say.
juce::String layOutInUse (const DriveLayout& layout, const juce::File& scratch)
{
    if (auto whyNot = mountDrives (layout, scratch); whyNot.isNotEmpty())
        return whyNot;

    EXPECT_TRUE (layout.getLibrary().createDirectory()) << layout.getLibrary().getFullPathName();
    return {};
}

void takeAway (const DriveLayout& layout)
{
    // Deleted where it lies: a link on the way to it stays, as the user's.
    const auto library = layout.getLibrary();
    // Only programFolder and nothing layouts delete anything here. For the look-alike linkedFolder
    // entry, the parent /mnt/data/Library is a link, so its target /media/tester/USB/Talmo is
    // deleted and the link stays.
    if (layout.made == DriveLayout::Made::programFolder)
    {
        EXPECT_TRUE (library.getLinkedTarget().deleteRecursively()) << library.getFullPathName();
    }
    else if (layout.made == DriveLayout::Made::nothing)
    {
        EXPECT_TRUE (library.getParentDirectory().getLinkedTarget().deleteRecursively()) << library.getFullPathName();
    }

    unplugAsSaid (layout);
}

// MNT_DETACH unmounts lazily, so mounts below go with it. On failure errno is left from umount2
// for the caller, and no counter changes.
bool unplug (const juce::File& mountPoint)
{
    if (::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH) != 0)
        return false;

    if (auto* counter = counterOf (mountPoint))
        --*counter;
    return true;
}

// Unplugs each area once for every mount counted on it. For belowMntOnDrive, /mnt holds the bind
// and the memory drive, so it takes two unplugs, and /mnt/USB goes with the lazy unmount. FAIL
// returns from this function, so a mount that will not go ends the loop.
void clearLayouts()
{
    // A lazy unmount takes everything mounted below with it.
    for (const auto& area : {mnt, media, srv})
        while (*counterOf (area) > 0)
            if (!unplug (area))
                FAIL() << area.getFullPathName() << " not unmounted: " << std::strerror (errno);
}

} // namespace Talmo::Test
