#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

namespace Talmo
{

/** One mounted file system where content could go: its root, its label (empty when it has none), the bytes an
    ordinary user may still write to it, its total size, and whether its disk is removable media (a USB stick, a
    memory card). */
struct VolumeInfo
{
    juce::File root;
    juce::String label;
    juce::int64 freeBytes = 0;
    bool removable = false;
    juce::int64 totalBytes = 0;
};

/** Where the list of volumes comes from; tests give a fixed list in place of the system's. */
using VolumeSource = std::function<std::vector<VolumeInfo>()>;

/** Where the volume functions below read the system from. Process-wide, so that a test can put its own mount
    table, devices, home folder, free space and sizes under every caller at once (see ScopedVolumeSources). */
struct VolumeSources
{
    juce::File mountTable{"/proc/self/mounts"};
    juce::File labelFolder{"/dev/disk/by-label"};
    juce::File sysfsRoot{"/sys"};

    /** The user's home folder; empty means getSpecialFolder (SpecialFolder::home): $HOME, or "home" below TALMO_ROOT
        when that is set, so that nothing a sandboxed run places "in the home folder" lands in the real one. */
    juce::File home;

    /** Bytes free for an ordinary user on the file system that holds the folder; empty means the file system's own
        figure. */
    std::function<juce::int64 (const juce::File&)> freeSpace;

    /** The size in bytes of the file system that holds the folder; empty means the file system's own figure. */
    std::function<juce::int64 (const juce::File&)> totalSpace;

    /** Makes a folder with its missing parents, giving 0 or the error number of the step that failed; empty means
        the file system's own. */
    std::function<int (const juce::File&)> createFolder;

    /** Runs each time the mount table is about to be read: a test makes something happen at that moment. */
    std::function<void()> onReadingMountTable;
};

VolumeSources getVolumeSources();
void setVolumeSources (VolumeSources sources);

/** Puts other sources in place for as long as it lives, then brings back the earlier ones. */
class ScopedVolumeSources
{
public:
    explicit ScopedVolumeSources (VolumeSources sources);
    ~ScopedVolumeSources();

private:
    VolumeSources previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedVolumeSources)
};

/** The local volumes: the root folder first, then every other file system on a block device in the order of the
    mount table, each device once. Labels come from the links in the label folder that point at the device. */
std::vector<VolumeInfo> listLocalVolumes();

/** The same from an explicit mount table and label folder (the other sources as set). */
std::vector<VolumeInfo> listLocalVolumes (const juce::File& mountTable, const juce::File& labelFolder);

/** The listed volume whose root is the longest leading part of the path; nothing for an empty or relative path. */
std::optional<VolumeInfo> findVolumeHolding (const juce::File& path);

/** Bytes an ordinary user may still write below the folder; a folder that does not exist yet is judged by its
    nearest existing parent. 0 when nothing can be found out. */
juce::int64 getFreeSpace (const juce::File& folder);

/** The size in bytes of the volume that holds the folder; a folder that does not exist yet is judged by its nearest
    existing parent. 0 when nothing can be found out. */
juce::int64 getTotalSpace (const juce::File& folder);

/** Makes the folder and its missing parents. 0 when the folder is there afterwards, else the system's error number of
    the step that failed: ENOENT when its path leads through a link to nothing (such a link is never followed, and
    nothing is made where it points), ENOSPC when no room or free inode is left for it on its volume, and an error of
    isDriveGoneError when its drive no longer answers. */
int createFolder (const juce::File& folder);

/** The errors of a drive that is mounted but no longer answers (its FUSE process ended, a disk pulled without an
    unmount): ENOTCONN or ECONNABORTED (a FUSE connection that has ended), EIO, ENODEV. */
bool isDriveGoneError (int error);

/** Whether createFolder failed for a reason no rights can mend: the path leads through a link to nothing, or its
    drive no longer answers. */
bool isFolderUnreachable (int createFolderError);

/** A volume with the place on it where this user can keep content. */
struct ContentVolume
{
    VolumeInfo volume;
    juce::File contentLocation;
};

/** The volumes that can take content, in the order of listLocalVolumes, fixed and removable alike (see `removable`).
    A volume's content location is the user's home folder when the home folder lies on it, else its root when the
    user may write there; a volume with neither is left out.

    What the product manager builds on these:
    - content drives: the entries that are not removable, each as (content location + "Talmo", free bytes), sorted by
      free bytes, largest first;
    - the default library base: getDefaultContentLocation() (the caller appends "Talmo/<name> library");
    - "is this folder on an available drive" (library folders before they are created, and the families whose
      stored library folder lies on a drive that is not present): isOnAvailableDrive(), for a folder of which no
      drive is remembered (LibraryDrives);
    - the free space before a download: getFreeSpace() of the library folder. */
std::vector<ContentVolume> listContentVolumes();

/** The content location of the fixed volume with the most free space; the empty juce::File when there is none. */
juce::File getDefaultContentLocation();

/** True for a folder whose drive has been unplugged: the folder is not there, and where its path breaks off in a
    place media are mounted (/media, /run/media, /mnt) is a folder of the disk that holds that place: the empty
    folder a drive was mounted on, at any depth, or a folder above the usual mount point (/media/<user>/<name>,
    /run/media/<user>/<name>, /mnt/<name>) with that gone too. Judged by the file systems the path leads through,
    links followed, a link where the path breaks off too: a folder that is there is never missing, nor is one deleted
    from a drive that is there (mounted where it breaks off or anywhere above, the media place included). */
bool isDriveMissing (const juce::File& folder);

/** The same for a folder to be made in a content folder (a library): while the content folder is there, the folder
    goes onto its drive, however empty it is (nothing on disk tells an empty library of the disk below from the bare
    folder a drive was mounted on); otherwise the folder is judged by its path. */
bool isDriveMissing (const juce::File& folder, const juce::File& contentFolder);

/** The folder on which the file system holding this file or folder is mounted: the deepest mount point of the mount
    table at or above its real path (links resolved); the root folder for the system disk. Empty when the path is not
    there. */
juce::File findMountPoint (const juce::File& path);

/** Whether a file system is mounted on the folder now and answers: it is in the mount table and its root can be read
    (not failing with isDriveGoneError). The root folder always is. */
bool isMountPoint (const juce::File& folder);

/** False for an empty path and for a folder whose drive is missing (isDriveMissing); true otherwise. */
bool isOnAvailableDrive (const juce::File& folder);

/** Which mounted file system a file lies in. Where the system numbers its mounts, one file system mounted twice (a
    bind mount) is two mounts; elsewhere only the device tells. */
struct MountIdentity
{
    juce::uint64 mount = 0;
    bool hasMount = false;
    juce::uint64 device = 0;

    /** The mount numbers decide where both have one, else the devices. */
    bool isSameMountAs (const MountIdentity& other) const;
};

/** The mount of the file or folder (links followed); nothing when it cannot be looked at. */
std::optional<MountIdentity> getMountIdentity (const juce::File& path);

/** The mount of an open file. */
std::optional<MountIdentity> getMountIdentity (int fileDescriptor);

/** The mount of the folder, or of its nearest existing parent while it is not there (yet). */
std::optional<MountIdentity> getMountIdentityOfNearestExisting (const juce::File& folder);

/** A name from /dev/disk/by-label as the label it stands for: "\xHH" escapes are bytes, the bytes are UTF-8. */
juce::String decodeLabelLinkName (const juce::String& linkName);

} // namespace Talmo
