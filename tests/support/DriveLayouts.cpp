#include "support/DriveLayouts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace Talmo::Test
{

namespace
{
const juce::File mnt ("/mnt"), media ("/media");

// What the layouts stacked on /mnt and /media: only those are taken away again, never what was there before.
int mountsOnMnt = 0, mountsOnMedia = 0;

void count (const juce::File& folder)
{
    if (folder == mnt)
        ++mountsOnMnt;
    else if (folder == media)
        ++mountsOnMedia;
}

/** A new memory file system at the folder, made for it; why not when the machine refuses. */
juce::String mountMemory (const juce::File& folder)
{
    EXPECT_TRUE (folder.createDirectory()) << folder.getFullPathName();
    if (::mount ("drive", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=4m") != 0)
        return "no memory file system can be mounted at " + folder.getFullPathName() +
               " here: " + juce::String (std::strerror (errno));
    count (folder);
    return {};
}
} // namespace

juce::File DriveLayout::getLibrary() const
{
    switch (place)
    {
        case Place::atMnt:
            return juce::File ("/mnt/Talmo/Alpha library");
        case Place::belowMnt:
            return juce::File ("/mnt/USB/Talmo/Alpha library");
        case Place::belowMedia:
        case Place::throughLink:
            return juce::File ("/media/tester/USB/Talmo/Alpha library");
        case Place::plainFolderMnt:
            return juce::File ("/mnt/data/Talmo/Alpha library");
    }
    return {};
}

juce::File DriveLayout::getMountPoint() const
{
    switch (place)
    {
        case Place::atMnt:
            return mnt;
        case Place::belowMnt:
            return juce::File ("/mnt/USB");
        case Place::belowMedia:
        case Place::throughLink:
            return juce::File ("/media/tester/USB");
        case Place::plainFolderMnt:
            return {};
    }
    return {};
}

const std::vector<DriveLayout>& getDriveLayouts()
{
    using Place = DriveLayout::Place;
    using Unplugged = DriveLayout::Unplugged;
    static const std::vector<DriveLayout> layouts{
        {"a drive at /mnt itself", Place::atMnt, true, Unplugged::no, false},
        {"a drive at /mnt/<name>", Place::belowMnt, true, Unplugged::no, false},
        {"a drive at /media/<user>/<name>", Place::belowMedia, true, Unplugged::no, false},
        {"a drive reached through a link", Place::throughLink, true, Unplugged::no, false},
        {"a plain folder of the system disk under /mnt", Place::plainFolderMnt, true, Unplugged::no, false},
        {"a library deleted from a drive that is there", Place::belowMedia, false, Unplugged::no, false},
        {"a library deleted from a drive at /mnt itself", Place::atMnt, false, Unplugged::no, false},
        {"a library deleted from a plain folder under /mnt", Place::plainFolderMnt, false, Unplugged::no, false},
        {"a drive at /media/<user>/<name> lazily unmounted", Place::belowMedia, true, Unplugged::leavingMountPoint,
         true},
        {"a drive unplugged and its mount point removed", Place::belowMedia, true, Unplugged::removingMountPoint, true},
        {"a drive at /mnt/<name> lazily unmounted", Place::belowMnt, true, Unplugged::leavingMountPoint, true},
        {"a drive reached through a link, unplugged", Place::throughLink, true, Unplugged::leavingMountPoint, true},
    };
    return layouts;
}

juce::String layOut (const DriveLayout& layout, const juce::File& scratch)
{
    using Place = DriveLayout::Place;

    clearLayouts();
    if (!mnt.isDirectory() || !media.isDirectory())
        return "this machine has no /mnt or no /media folder";

    juce::String whyNot;
    const auto mountAll = [&whyNot] (std::initializer_list<const char*> folders)
    {
        for (const auto* folder : folders)
            if (whyNot.isEmpty())
                whyNot = mountMemory (juce::File (folder));
    };

    // A folder of the disk the sandbox is on, with something of the user's in it, as /mnt.
    const auto bindSystemFolder = [&whyNot, &scratch]
    {
        const auto system = scratch.getChildFile ("system-mnt");
        system.deleteRecursively();
        EXPECT_TRUE (system.getChildFile ("data").createDirectory());
        EXPECT_TRUE (system.getChildFile ("data/notes.txt").replaceWithText ("mine"));
        if (::mount (system.getFullPathName().toRawUTF8(), "/mnt", nullptr, MS_BIND, nullptr) != 0)
            whyNot = "no folder can be bound over /mnt here: " + juce::String (std::strerror (errno));
        else
            count (mnt);
    };

    switch (layout.place)
    {
        case Place::atMnt:
            // Over the system disk's folder, so that what is made at /mnt once the drive has gone is made there.
            bindSystemFolder();
            mountAll ({"/mnt"});
            break;
        case Place::belowMnt:
            mountAll ({"/mnt", "/mnt/USB"});
            break;
        case Place::belowMedia:
            mountAll ({"/media", "/media/tester/USB"});
            break;
        case Place::throughLink:
            mountAll ({"/mnt", "/mnt/drives/USB", "/media"});
            EXPECT_TRUE (whyNot.isNotEmpty() ||
                         juce::File ("/mnt/drives").createSymbolicLink (juce::File ("/media/tester"), true));
            break;
        case Place::plainFolderMnt:
            bindSystemFolder();
            break;
    }

    if (whyNot.isNotEmpty())
        return whyNot;

    if (layout.libraryMade)
    {
        EXPECT_TRUE (layout.getLibrary().createDirectory()) << layout.getLibrary().getFullPathName();
    }

    if (layout.unplugged != DriveLayout::Unplugged::no)
    {
        EXPECT_TRUE (unplug (layout.getMountPoint())) << layout.getMountPoint().getFullPathName();
    }

    if (layout.unplugged == DriveLayout::Unplugged::removingMountPoint)
    {
        EXPECT_TRUE (layout.getMountPoint().deleteFile()) << layout.getMountPoint().getFullPathName();
    }

    return {};
}

bool unplug (const juce::File& mountPoint)
{
    if (::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH) != 0)
        return false;

    if (mountPoint == mnt)
        --mountsOnMnt;
    else if (mountPoint == media)
        --mountsOnMedia;
    return true;
}

void clearLayouts()
{
    // A lazy unmount takes everything mounted below with it.
    while (mountsOnMnt > 0)
        if (!unplug (mnt))
            FAIL() << "/mnt not unmounted: " << std::strerror (errno);
    while (mountsOnMedia > 0)
        if (!unplug (media))
            FAIL() << "/media not unmounted: " << std::strerror (errno);
}

} // namespace Talmo::Test
