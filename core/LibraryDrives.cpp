#include "core/LibraryDrives.h"

#include "core/ApplicationDataFolder.h"
#include "core/Logging.h"
#include "core/NumberedSibling.h"
#include "core/OverwriteFile.h"
#include "core/platform/Volumes.h"

#include <map>
#include <mutex>

namespace Talmo
{

namespace
{
// The file is read and written whole, by every thread that asks.
std::mutex& getFileLock()
{
    static std::mutex lock;
    return lock;
}

// Folder → mount point, as written: {"libraries": [{"folder": ..., "mount_point": ...}]}. Folders of other spellings
// are other folders.
using Drives = std::map<juce::String, juce::String>;

// A file that cannot be read as the memory (cut short, not JSON) would be written over by the next change, and what
// it held lost for good: it is kept under another name for a person to look at, and a new memory begun.
void setAside (const juce::File& file, const juce::String& why)
{
    const auto kept = getNumberedSibling (file.getSiblingFile (file.getFileNameWithoutExtension() + ".damaged" +
                                                               file.getFileExtension()));
    if (file.moveFileTo (kept))
        Logging::logMessage ("Damaged " + file.getFullPathName() + " (" + why + ") kept as " + kept.getFullPathName(),
                             Logging::error);
    else
        Logging::logMessage ("Damaged " + file.getFullPathName() + " (" + why + ") could not be kept as " +
                                 kept.getFullPathName(),
                             Logging::error);
}

Drives read()
{
    Drives drives;
    const auto file = LibraryDrives::getFile();
    if (!file.existsAsFile())
        return drives;

    juce::var parsed;
    const auto result = juce::JSON::parse (file.loadFileAsString(), parsed);
    const auto* entries = parsed.isObject() ? parsed["libraries"].getArray() : nullptr;
    if (result.failed() || entries == nullptr)
    {
        setAside (file, result.failed() ? result.getErrorMessage() : juce::String ("no list of libraries"));
        return drives;
    }

    for (const auto& entry : *entries)
        if (const auto folder = entry["folder"].toString(), mountPoint = entry["mount_point"].toString();
            juce::File::isAbsolutePath (folder) && juce::File::isAbsolutePath (mountPoint))
            drives[folder] = mountPoint;
    return drives;
}

bool write (const Drives& drives)
{
    juce::Array<juce::var> entries;
    for (const auto& [folder, mountPoint] : drives)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("folder", folder);
        entry->setProperty ("mount_point", mountPoint);
        entries.add (juce::var (entry.release()));
    }
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("libraries", entries);

    const auto file = LibraryDrives::getFile();
    file.getParentDirectory().createDirectory();
    return replaceFileAtomically (file, juce::JSON::toString (juce::var (root.release())));
}
} // namespace

juce::File LibraryDrives::getFile()
{
    return getApplicationDataFolder().getChildFile ("libraryDrives.json");
}

void LibraryDrives::remember (const juce::File& library)
{
    if (!juce::File::isAbsolutePath (library.getFullPathName()) || !library.isDirectory())
        return;

    // The mount table is read after the folder was seen: a drive pulled in between leaves the disk below as the
    // table's answer. Only a mount point the folder still lies on is remembered.
    const auto mountPoint = findMountPoint (library);
    if (mountPoint == juce::File())
        return;
    const auto own = getMountIdentity (library), drive = getMountIdentity (mountPoint);
    if (!own.has_value() || !drive.has_value() || !own->isSameMountAs (*drive))
        return;

    const std::lock_guard<std::mutex> sl (getFileLock());
    auto drives = read();
    auto& remembered = drives[library.getFullPathName()];
    if (remembered == mountPoint.getFullPathName())
        return;

    remembered = mountPoint.getFullPathName();
    if (write (drives))
        Logging::logMessage ("Library folder " + library.getFullPathName().quoted() + " lives on the drive mounted at "
                                 + mountPoint.getFullPathName().quoted(),
                             Logging::info);
    else
        Logging::logMessage ("Failed to save: " + getFile().getFullPathName(), Logging::error);
}

juce::File LibraryDrives::recall (const juce::File& folder)
{
    if (!juce::File::isAbsolutePath (folder.getFullPathName()))
        return {};

    Drives drives;
    {
        const std::lock_guard<std::mutex> sl (getFileLock());
        drives = read();
    }

    juce::String nearest, mountPoint;
    for (const auto& [library, drive] : drives)
    {
        if ((folder == juce::File (library) || folder.isAChildOf (juce::File (library)))
            && library.length() > nearest.length())
        {
            nearest = library;
            mountPoint = drive;
        }
    }
    return nearest.isEmpty() ? juce::File() : juce::File (mountPoint);
}

bool LibraryDrives::isDriveMissing (const juce::File& folder, const juce::File& contentFolder)
{
    // A folder that is there is on whatever file system holds it now, however its path reaches it.
    if (!juce::File::isAbsolutePath (folder.getFullPathName()) || folder.exists())
        return false;

    if (const auto mountPoint = recall (folder); mountPoint != juce::File())
        return !isMountPoint (mountPoint);

    return contentFolder != juce::File() ? Talmo::isDriveMissing (folder, contentFolder) : Talmo::isDriveMissing (folder);
}

bool LibraryDrives::isOnAvailableDrive (const juce::File& folder)
{
    return folder.getFullPathName().isNotEmpty() && !isDriveMissing (folder);
}

} // namespace Talmo
