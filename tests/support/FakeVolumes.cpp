/*
 * Fakes the volume sources inside a work folder: a mount table file, a small sysfs block tree with
 * removable flags, and a folder of label links, with free and total space answered from two
 * longest-match tables. install() hands these to a ScopedVolumeSources for as long as the object
 * lives. Each mount or unmount changes the device list and rewrites the mount table, while set
 * calls go straight into the shared tables, so they need no reinstall.
 */
#include "support/FakeVolumes.h"

#include <algorithm>

namespace Talmo::Test
{

namespace
{
// The way udev names label links: every byte that is not plainly safe becomes "\xHH".
juce::String escapeLabel (const juce::String& label)
{
    // Works byte by byte on the UTF-8 form, so "My Stick" becomes "My\x20Stick" and each byte of a
    // non-ASCII letter is escaped on its own.
    juce::String escaped;
    const auto* bytes = label.toRawUTF8();
    for (size_t i = 0; i < label.getNumBytesAsUTF8(); ++i)
    {
        const auto byte = (juce::uint8) bytes[i];
        if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 0x80)
            escaped << (char) byte;
        else
            escaped << "\\x" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2);
    }
    return escaped;
}
} // namespace

FakeVolumes::FakeVolumes (const juce::File& workFolder) : folder (workFolder)
{
    folder.createDirectory();
    folder.getChildFile ("by-label").createDirectory();
    folder.getChildFile ("sys/class/block").createDirectory();
    // The root gets space before any mount, so a path under no mounted device still matches "/"
    // rather than falling to 0.
    setFreeSpace (juce::File ("/"), (juce::int64) 1000 * 1000 * 1000 * 1000);
    setTotalSpace (juce::File ("/"), (juce::int64) 2000 * 1000 * 1000 * 1000);
    writeMountTable();
    install();
}

FakeVolumes::~FakeVolumes() = default;

void FakeVolumes::install()
{
    VolumeSources sources;
    sources.mountTable = folder.getChildFile ("mounts");
    sources.labelFolder = folder.getChildFile ("by-label");
    sources.sysfsRoot = folder.getChildFile ("sys");
    sources.home = home;
    // The lambdas capture the shared tables, not copies of their contents, so later setFreeSpace
    // and setTotalSpace calls show through sources already installed.
    sources.freeSpace = [table = freeSpace] (const juce::File& path) { return table->lookUp (path); };
    sources.totalSpace = [table = totalSpace] (const juce::File& path) { return table->lookUp (path); };

    scope.reset(); // the earlier sources come back first, so that the outermost ones are restored in the end
    scope = std::make_unique<ScopedVolumeSources> (sources);
}

void FakeVolumes::writeMountTable() const
{
    // The root line is written first, as the class promises; it is followed by each device in list
    // order.
    juce::String table ("/dev/talmofakeroot / ext4 rw 0 0\nproc /proc proc rw 0 0\n");
    for (const auto& device : devices)
        table << "/dev/" << device.name << " "
              << device.mountPoint.getFullPathName().replace ("\\", "\\134").replace (" ", "\\040") << " ext4 rw 0 0\n";
    folder.getChildFile ("mounts").replaceWithText (table);
}

juce::int64 FakeVolumes::SpaceTable::lookUp (const juce::File& path)
{
    const std::lock_guard<std::mutex> sl (lock);
    juce::int64 bytes = 0;
    int matched = -1;
    // With "/" at 1 TB and "/mnt/USB" at 5, "/mnt/USB/a" matches both and takes 5 from the longer
    // key, "/media/x" takes 1 TB, and a path under no key keeps 0.
    for (const auto& [below, value] : bytesBelow)
    {
        const juce::File base (below);
        if ((path == base || path.isAChildOf (base)) && below.length() > matched)
        {
            matched = below.length();
            bytes = value;
        }
    }
    return bytes;
}

void FakeVolumes::SpaceTable::set (const juce::File& folder, juce::int64 bytes)
{
    const std::lock_guard<std::mutex> sl (lock);
    bytesBelow[folder.getFullPathName()] = bytes;
}

void FakeVolumes::mount (const juce::File& mountPoint, bool removable, juce::int64 freeBytes, const juce::String& label,
                         juce::int64 totalBytes)
{
    mountPoint.createDirectory();

    // A disk with one partition, laid out as the kernel shows it: the partition's folder inside the disk's.
    const auto disk = "talmofake" + juce::String (nextDevice++);
    const auto partition = disk + "p1";
    const auto blockFolder = folder.getChildFile ("sys/class/block");
    blockFolder.getChildFile (disk).getChildFile (partition).createDirectory();
    blockFolder.getChildFile (disk).getChildFile ("removable").replaceWithText (removable ? "1\n" : "0\n");
    // A link at class/block/<partition> leads into the disk's folder, so the partition's parent
    // folder is the one that holds "removable".
    blockFolder.getChildFile (disk).getChildFile (partition).createSymbolicLink (blockFolder.getChildFile (partition),
                                                                                 true);
    if (label.isNotEmpty())
        juce::File ("/dev/" + partition)
            .createSymbolicLink (folder.getChildFile ("by-label").getChildFile (escapeLabel (label)), true);

    devices.push_back ({partition, mountPoint});
    setFreeSpace (mountPoint, freeBytes);
    // A negative total, the default, means the disk is treated as empty.
    setTotalSpace (mountPoint, totalBytes >= 0 ? totalBytes : freeBytes);
    writeMountTable();
}

void FakeVolumes::mountAhead (const juce::File& laterMountPoint, const juce::File& mountPoint, juce::int64 freeBytes,
                              const juce::String& label)
{
    mount (mountPoint, false, freeBytes, label);
    const auto later = std::find_if (devices.begin(), devices.end(),
                                     [&] (const Device& device) { return device.mountPoint == laterMountPoint; });
    // With [A, B, C], mounting D ahead of B appends it to give [A, B, C, D], and the rotate turns
    // that into [A, D, B, C].
    if (later != devices.end())
        std::rotate (later, devices.end() - 1, devices.end());
    writeMountTable();
}

void FakeVolumes::unmount (const juce::File& mountPoint)
{
    // Every device at that folder is removed; its sysfs folders and label link stay behind.
    devices.erase (std::remove_if (devices.begin(), devices.end(),
                                   [&] (const Device& device) { return device.mountPoint == mountPoint; }),
                   devices.end());
    writeMountTable();
}

void FakeVolumes::setFreeSpace (const juce::File& below, juce::int64 bytes)
{
    freeSpace->set (below, bytes);
}

void FakeVolumes::setTotalSpace (const juce::File& below, juce::int64 bytes)
{
    totalSpace->set (below, bytes);
}

void FakeVolumes::setHome (const juce::File& newHome)
{
    home = newHome;
    // The installed sources hold a copy of home, so the new value only takes effect through a
    // fresh install.
    install();
}

} // namespace Talmo::Test
