#include "core/platform/Volumes.h"

#include "core/platform/SpecialFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
struct SourcesHolder
{
    std::mutex lock;
    VolumeSources sources;
};

SourcesHolder& getHolder()
{
    static SourcesHolder holder;
    return holder;
}

struct Mount
{
    juce::String device, folder, type;
};

std::vector<Mount> readMountTable (const VolumeSources& sources, const juce::File& mountTable)
{
    if (sources.onReadingMountTable != nullptr)
        sources.onReadingMountTable();

    std::vector<Mount> mounts;
    FILE* table = ::setmntent (mountTable.getFullPathName().toRawUTF8(), "r");
    if (table == nullptr)
        return mounts;

    struct mntent entry = {};
    char buffer[4096];
    while (::getmntent_r (table, &entry, buffer, sizeof (buffer)) != nullptr)
        mounts.push_back ({juce::String::fromUTF8 (entry.mnt_fsname), juce::String::fromUTF8 (entry.mnt_dir),
                           juce::String::fromUTF8 (entry.mnt_type)});
    ::endmntent (table);
    return mounts;
}

// Compressed images (snap packages) sit on loop devices and can take no content.
bool holdsContent (const Mount& mount)
{
    return mount.device.startsWith ("/dev/") && mount.type != "squashfs" && mount.type != "iso9660";
}

juce::File canonical (const juce::File& file)
{
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return file;
    juce::File result (juce::String::fromUTF8 (resolved));
    ::free (resolved);
    return result;
}

bool isDirectory (const juce::String& path)
{
    struct stat info = {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

juce::String findLabel (const juce::String& device, const juce::File& labelFolder)
{
    const auto target = canonical (juce::File (device));
    for (const auto& link : labelFolder.findChildFiles (juce::File::findFiles | juce::File::findDirectories, false))
    {
        if (!link.isSymbolicLink())
            continue;
        // The links are relative ("../../sda1"); resolve them by their text, the device need not exist for that.
        const auto linked = link.getParentDirectory().getChildFile (link.getNativeLinkedTarget());
        if (canonical (linked) == target)
            return decodeLabelLinkName (link.getFileName());
    }
    return {};
}

// The kernel's "removable" flag sits on the disk; a partition's folder lies inside its disk's folder.
bool isRemovableDevice (const juce::String& device, const juce::File& sysfsRoot)
{
    const auto name = canonical (juce::File (device)).getFileName();
    if (name.isEmpty())
        return false;

    const auto folder = canonical (sysfsRoot.getChildFile ("class/block").getChildFile (name));
    for (const auto& candidate :
         {folder.getChildFile ("removable"), folder.getParentDirectory().getChildFile ("removable")})
        if (candidate.existsAsFile())
            return candidate.loadFileAsString().trim() == "1";
    return false;
}

// A library folder is often asked about before it is created: its nearest existing parent tells.
bool statNearestExisting (const juce::File& folder, struct statvfs& info)
{
    auto existing = folder;
    while (!existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    return ::statvfs (existing.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::int64 getSystemFreeSpace (const juce::File& folder)
{
    struct statvfs info = {};
    if (!statNearestExisting (folder, info))
        return 0;
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}

juce::int64 getSystemTotalSpace (const juce::File& folder)
{
    struct statvfs info = {};
    if (!statNearestExisting (folder, info))
        return 0;
    return (juce::int64) info.f_blocks * (juce::int64) info.f_frsize;
}

juce::int64 freeSpaceFrom (const VolumeSources& sources, const juce::File& folder)
{
    return sources.freeSpace != nullptr ? sources.freeSpace (folder) : getSystemFreeSpace (folder);
}

juce::int64 totalSpaceFrom (const VolumeSources& sources, const juce::File& folder)
{
    return sources.totalSpace != nullptr ? sources.totalSpace (folder) : getSystemTotalSpace (folder);
}

int makeFolderWithParents (const juce::File& folder)
{
    if (folder.isDirectory())
        return 0;
    if (const auto parent = folder.getParentDirectory(); parent != folder)
        if (const auto error = makeFolderWithParents (parent); error != 0)
            return error;

    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0777) == 0)
        return 0;
    if (const auto error = errno; error != EEXIST)
        return error;

    // The name is taken: by a folder made meanwhile by someone else, or by what leads nowhere. A link to nothing is
    // never followed (as mkdir and a Windows junction whose target is gone refuse it): what it points at may be the
    // bare folder a drive was mounted on, or any place at all. A drive that no longer answers says so here too.
    struct stat info = {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return errno;
    return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
}

// Whether the folder's drive answers: one that is mounted but whose FUSE process has ended, or that was pulled
// without an unmount, fails every access. Any other failure (no right to read it) says nothing about the drive.
bool answers (const juce::File& folder)
{
    DIR* entries = ::opendir (folder.getFullPathName().toRawUTF8());
    if (entries == nullptr)
        return !isDriveGoneError (errno);

    errno = 0;
    ::readdir (entries);
    const auto error = errno;
    ::closedir (entries);
    return !isDriveGoneError (error);
}

juce::File homeFrom (const VolumeSources& sources)
{
    if (sources.home != juce::File())
        return sources.home;

    return getSpecialFolder (SpecialFolder::home);
}

std::vector<VolumeInfo> listVolumes (const VolumeSources& sources, const juce::File& mountTable,
                                     const juce::File& labelFolder)
{
    const auto mounts = readMountTable (sources, mountTable);
    std::vector<VolumeInfo> volumes;
    std::set<juce::String> seenDevices;

    auto add = [&] (const juce::String& folder, const juce::String& device)
    {
        // A device mounted twice (bind mounts) is one volume; a file bound over a file is none.
        if (!isDirectory (folder))
            return;
        if (device.isNotEmpty() && !seenDevices.insert (canonical (juce::File (device)).getFullPathName()).second)
            return;

        VolumeInfo volume;
        volume.root = juce::File (folder);
        volume.label = device.isNotEmpty() ? findLabel (device, labelFolder) : juce::String();
        volume.freeBytes = freeSpaceFrom (sources, volume.root);
        volume.removable = device.isNotEmpty() && isRemovableDevice (device, sources.sysfsRoot);
        volume.totalBytes = totalSpaceFrom (sources, volume.root);
        volumes.push_back (volume);
    };

    // The root folder always leads, whatever it is mounted from (an overlay in a container, for one).
    juce::String rootDevice;
    for (const auto& mount : mounts)
        if (mount.folder == "/" && holdsContent (mount))
            rootDevice = mount.device;
    add ("/", rootDevice);

    for (const auto& mount : mounts)
        if (mount.folder != "/" && holdsContent (mount))
            add (mount.folder, mount.device);

    return volumes;
}

std::optional<VolumeInfo> findHolding (const std::vector<VolumeInfo>& volumes, const juce::File& path)
{
    if (!juce::File::isAbsolutePath (path.getFullPathName()))
        return std::nullopt;

    std::optional<VolumeInfo> best;
    for (const auto& volume : volumes)
        if ((path == volume.root || path.isAChildOf (volume.root)) &&
            (!best.has_value() || volume.root.getFullPathName().length() > best->root.getFullPathName().length()))
            best = volume;
    return best;
}

// The mount point a removable medium gets from the desktop (/media/<user>/<name>, /run/media/<user>/<name>) or
// by hand (/mnt/<name>); the empty juce::File for a folder below none of them.
juce::File findRemovableMediaBase (const juce::File& folder)
{
    juce::StringArray parts;
    parts.addTokens (folder.getFullPathName(), "/", "");
    parts.removeEmptyStrings();

    int depth = 0;
    if (parts.size() >= 3 && parts[0] == "media")
        depth = 3;
    else if (parts.size() >= 4 && parts[0] == "run" && parts[1] == "media")
        depth = 4;
    else if (parts.size() >= 2 && parts[0] == "mnt")
        depth = 2;
    else
        return {};

    parts.removeRange (depth, parts.size());
    return juce::File ("/" + parts.joinIntoString ("/"));
}

// Where media are mounted, the one the path lies in (a drive may sit on the folder itself too); the empty juce::File
// for a path in none of them.
juce::File findMediaArea (const juce::File& path)
{
    for (const auto* area : {"/run/media", "/media", "/mnt"})
        if (const juce::File root (area); path == root || path.isAChildOf (root))
            return root;
    return {};
}

std::optional<MountIdentity> identityFrom (int status, const struct statx& info)
{
    if (status != 0)
        return std::nullopt;

    MountIdentity identity;
    identity.device = ((juce::uint64) info.stx_dev_major << 32) | info.stx_dev_minor;
    identity.hasMount = (info.stx_mask & STATX_MNT_ID) != 0;
    identity.mount = identity.hasMount ? (juce::uint64) info.stx_mnt_id : 0;
    return identity;
}

// Whether the folder lies on the disk that holds the media area (/ for /mnt and /media, /run for /run/media), as
// the folders drives are mounted on do; one on a drive mounted on it or anywhere above it, the area included, does
// not. The device decides, not the mount: a folder of that disk bound elsewhere is still on it.
bool isOnDiskHoldingArea (const juce::File& folder, const juce::File& area)
{
    const auto own = getMountIdentity (folder);
    const auto holder = getMountIdentity (area.getParentDirectory());
    return own.has_value() && holder.has_value() && own->device == holder->device;
}

// A folder with nothing in it. One that cannot be read tells nothing.
bool isEmptyFolder (const juce::File& folder)
{
    DIR* entries = ::opendir (folder.getFullPathName().toRawUTF8());
    if (entries == nullptr)
        return false;

    bool empty = true;
    while (const auto* entry = ::readdir (entries))
    {
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
        {
            empty = false;
            break;
        }
    }
    ::closedir (entries);
    return empty;
}

// Whether the path, which is there down to breaksAt (realBreak: that folder where links lead), shows a drive that has
// gone. Where it breaks off in a media area lies on the disk below the area, and is either empty (the folder a drive
// was mounted on, at whatever depth someone mounted it) or above the place where media are usually mounted, that
// folder gone too (a desktop removes the folders it makes). A folder on a drive that is there is one the user's
// folder was deleted from.
bool showsMissingDrive (const juce::File& path, const juce::File& breaksAt, const juce::File& realBreak)
{
    const auto area = findMediaArea (path);
    if (area == juce::File())
        return false;

    const auto usualMountPoint = findRemovableMediaBase (path);
    if (breaksAt != area && !breaksAt.isAChildOf (area))
        return usualMountPoint != juce::File(); // the area itself is gone, and with it whatever was mounted there

    if (!isOnDiskHoldingArea (realBreak, area))
        return false;

    return isEmptyFolder (realBreak) || (usualMountPoint != juce::File() && usualMountPoint.isAChildOf (breaksAt));
}

// Links where a path breaks off are followed this far, and no further: a loop of links leads nowhere.
constexpr int maxLinkHops = 40;
} // namespace

VolumeSources getVolumeSources()
{
    auto& holder = getHolder();
    const std::lock_guard<std::mutex> sl (holder.lock);
    return holder.sources;
}

void setVolumeSources (VolumeSources sources)
{
    auto& holder = getHolder();
    const std::lock_guard<std::mutex> sl (holder.lock);
    holder.sources = std::move (sources);
}

ScopedVolumeSources::ScopedVolumeSources (VolumeSources sources) : previous (getVolumeSources())
{
    setVolumeSources (std::move (sources));
}

ScopedVolumeSources::~ScopedVolumeSources()
{
    setVolumeSources (std::move (previous));
}

std::vector<VolumeInfo> listLocalVolumes()
{
    const auto sources = getVolumeSources();
    return listVolumes (sources, sources.mountTable, sources.labelFolder);
}

std::vector<VolumeInfo> listLocalVolumes (const juce::File& mountTable, const juce::File& labelFolder)
{
    return listVolumes (getVolumeSources(), mountTable, labelFolder);
}

std::optional<VolumeInfo> findVolumeHolding (const juce::File& path)
{
    return findHolding (listLocalVolumes(), path);
}

juce::int64 getFreeSpace (const juce::File& folder)
{
    if (folder == juce::File())
        return 0;
    return freeSpaceFrom (getVolumeSources(), folder);
}

juce::int64 getTotalSpace (const juce::File& folder)
{
    if (folder == juce::File())
        return 0;
    return totalSpaceFrom (getVolumeSources(), folder);
}

int createFolder (const juce::File& folder)
{
    const auto sources = getVolumeSources();
    return sources.createFolder != nullptr ? sources.createFolder (folder) : makeFolderWithParents (folder);
}

bool isDriveGoneError (int error)
{
    return error == ENOTCONN || error == ECONNABORTED || error == EIO || error == ENODEV;
}

bool isFolderUnreachable (int createFolderError)
{
    return createFolderError == ENOENT || isDriveGoneError (createFolderError);
}

std::vector<ContentVolume> listContentVolumes()
{
    const auto sources = getVolumeSources();
    const auto volumes = listVolumes (sources, sources.mountTable, sources.labelFolder);
    const auto home = homeFrom (sources);
    const auto homeVolume = findHolding (volumes, home);

    std::vector<ContentVolume> result;
    for (const auto& volume : volumes)
    {
        if (homeVolume.has_value() && homeVolume->root == volume.root)
            result.push_back ({volume, home});
        else if (::access (volume.root.getFullPathName().toRawUTF8(), W_OK) == 0)
            result.push_back ({volume, volume.root});
    }
    return result;
}

juce::File getDefaultContentLocation()
{
    std::optional<ContentVolume> best;
    for (const auto& candidate : listContentVolumes())
        if (!candidate.volume.removable && (!best.has_value() || candidate.volume.freeBytes > best->volume.freeBytes))
            best = candidate;
    return best.has_value() ? best->contentLocation : juce::File();
}

bool MountIdentity::isSameMountAs (const MountIdentity& other) const
{
    return hasMount && other.hasMount ? mount == other.mount : device == other.device;
}

std::optional<MountIdentity> getMountIdentity (const juce::File& path)
{
    struct statx info = {};
    return identityFrom (::statx (AT_FDCWD, path.getFullPathName().toRawUTF8(), 0, STATX_MNT_ID, &info), info);
}

std::optional<MountIdentity> getMountIdentity (int fileDescriptor)
{
    struct statx info = {};
    return identityFrom (::statx (fileDescriptor, "", AT_EMPTY_PATH, STATX_MNT_ID, &info), info);
}

std::optional<MountIdentity> getMountIdentityOfNearestExisting (const juce::File& folder)
{
    if (!juce::File::isAbsolutePath (folder.getFullPathName()))
        return std::nullopt;

    auto existing = folder;
    while (!existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    return getMountIdentity (existing);
}

bool isDriveMissing (const juce::File& folder)
{
    // A folder that is there is on whatever file system holds it now, however its path reaches it.
    if (!juce::File::isAbsolutePath (folder.getFullPathName()) || folder.exists())
        return false;

    auto path = folder;
    for (int hops = 0;; ++hops)
    {
        auto existing = path;
        while (!existing.exists() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();
        if (existing == path)
            return false;

        // Links are followed: the medium's place shows in the path as given or in the one it leads to.
        const auto realBreak = canonical (existing);
        const auto missingPart = path.getRelativePathFrom (existing);
        if (showsMissingDrive (path, existing, realBreak) ||
            showsMissingDrive (realBreak.getChildFile (missingPart), realBreak, realBreak))
            return true;

        // Where the path breaks off may be a link to somewhere that is not there (a drive that has gone): the
        // path goes on where the link leads.
        const auto link = existing.getChildFile (missingPart.upToFirstOccurrenceOf ("/", false, false));
        if (hops == maxLinkHops || !link.isSymbolicLink())
            return false;

        path = realBreak.getChildFile (link.getNativeLinkedTarget())
                   .getChildFile (missingPart.fromFirstOccurrenceOf ("/", false, false));
    }
}

bool isDriveMissing (const juce::File& folder, const juce::File& contentFolder)
{
    if (folder.isAChildOf (contentFolder) && contentFolder.isDirectory())
        return false;
    return isDriveMissing (folder);
}

juce::File findMountPoint (const juce::File& path)
{
    if (!juce::File::isAbsolutePath (path.getFullPathName()) || !path.exists())
        return {};

    // In a chroot the root folder need not be listed at all: whatever lies on no listed mount is on the system disk.
    const auto real = canonical (path);
    juce::File deepest ("/");
    const auto sources = getVolumeSources();
    for (const auto& mount : readMountTable (sources, sources.mountTable))
        if (const juce::File folder (mount.folder); (real == folder || real.isAChildOf (folder)) &&
                                                    folder.getFullPathName().length() > deepest.getFullPathName().length())
            deepest = folder;
    return deepest;
}

bool isMountPoint (const juce::File& folder)
{
    if (folder == juce::File ("/"))
        return true;

    const auto sources = getVolumeSources();
    for (const auto& mount : readMountTable (sources, sources.mountTable))
        if (juce::File (mount.folder) == folder)
            return answers (folder);
    return false;
}

bool isOnAvailableDrive (const juce::File& folder)
{
    return folder.getFullPathName().isNotEmpty() && !isDriveMissing (folder);
}

juce::String decodeLabelLinkName (const juce::String& linkName)
{
    const auto* utf8 = linkName.toRawUTF8();
    const auto length = linkName.getNumBytesAsUTF8();
    auto hexAt = [utf8] (size_t i) { return juce::CharacterFunctions::getHexDigitValue ((juce::uint8) utf8[i]); };

    juce::MemoryOutputStream bytes;
    for (size_t i = 0; i < length; ++i)
    {
        if (i + 3 < length && utf8[i] == '\\' && utf8[i + 1] == 'x' && hexAt (i + 2) >= 0 && hexAt (i + 3) >= 0)
        {
            bytes.writeByte ((char) (hexAt (i + 2) * 16 + hexAt (i + 3)));
            i += 3;
        }
        else
        {
            bytes.writeByte (utf8[i]);
        }
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getDataSize();
    if (juce::CharPointer_UTF8::isValidString (data, size))
        return juce::String::fromUTF8 (data, size);

    // Not UTF-8 after all (a label in an old code page): each byte stands for the character of that number.
    juce::String fallback;
    for (int i = 0; i < size; ++i)
        fallback << juce::String::charToString ((juce::juce_wchar) (juce::uint8) data[i]);
    return fallback;
}

} // namespace Talmo
