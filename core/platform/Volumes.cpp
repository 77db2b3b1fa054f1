#include "core/platform/Volumes.h"

#include <cstdio>
#include <mntent.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace Talmo
{

namespace
{
struct Mount
{
    juce::String device, folder, type;
};

std::vector<Mount> readMountTable (const juce::File& mountTable)
{
    std::vector<Mount> mounts;
    FILE* table = ::setmntent (mountTable.getFullPathName().toRawUTF8(), "r");
    if (table == nullptr)
        return mounts;

    struct mntent entry {};
    char buffer[4096];
    while (::getmntent_r (table, &entry, buffer, sizeof (buffer)) != nullptr)
        mounts.push_back ({ juce::String::fromUTF8 (entry.mnt_fsname), juce::String::fromUTF8 (entry.mnt_dir),
                            juce::String::fromUTF8 (entry.mnt_type) });
    ::endmntent (table);
    return mounts;
}

// Compressed images (snap packages) sit on loop devices and can take no content.
bool holdsContent (const Mount& mount)
{
    return mount.device.startsWith ("/dev/") && mount.type != "squashfs" && mount.type != "iso9660";
}

// Label links are named with \xHH escapes for characters a file name cannot hold well (a blank is "\x20").
juce::String unescapeLabel (const juce::String& name)
{
    juce::String result;
    for (int i = 0; i < name.length(); ++i)
    {
        if (i + 3 < name.length() && name[i] == '\\' && name[i + 1] == 'x'
            && juce::CharacterFunctions::getHexDigitValue (name[i + 2]) >= 0
            && juce::CharacterFunctions::getHexDigitValue (name[i + 3]) >= 0)
        {
            result << juce::String::charToString ((juce::juce_wchar) name.substring (i + 2, i + 4).getHexValue32());
            i += 3;
        }
        else
        {
            result << juce::String::charToString (name[i]);
        }
    }
    return result;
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

juce::String findLabel (const juce::String& device, const juce::File& labelFolder)
{
    const auto target = canonical (juce::File (device));
    for (const auto& link : labelFolder.findChildFiles (juce::File::findFiles | juce::File::findDirectories, false))
    {
        if (! link.isSymbolicLink())
            continue;
        // The links are relative ("../../sda1"); resolve them by their text, the device need not exist for that.
        const auto linked = link.getParentDirectory().getChildFile (link.getNativeLinkedTarget());
        if (canonical (linked) == target)
            return unescapeLabel (link.getFileName());
    }
    return {};
}

juce::int64 getFreeBytes (const juce::String& folder)
{
    struct statvfs info {};
    if (::statvfs (folder.toRawUTF8(), &info) != 0)
        return 0;
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}
} // namespace

std::vector<VolumeInfo> listLocalVolumes (const juce::File& mountTable, const juce::File& labelFolder)
{
    const auto mounts = readMountTable (mountTable);
    std::vector<VolumeInfo> volumes;
    std::set<dev_t> seenDevices;

    auto add = [&] (const juce::String& folder, const juce::String& device) {
        struct stat info {};
        if (::stat (folder.toRawUTF8(), &info) != 0 || ! seenDevices.insert (info.st_dev).second)
            return;
        const auto label = device.isNotEmpty() ? findLabel (device, labelFolder) : juce::String();
        volumes.push_back ({ juce::File (folder), label, getFreeBytes (folder) });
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

} // namespace Talmo
