#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The folders where content must never be placed, as this system lays them out. */
struct ProtectedFolders
{
    /** Refused with everything below them: the system's own folders (/usr, /bin, /sbin, every /lib*, /etc, /boot,
        /dev, /proc, /sys, /var, /tmp), this process's temporary folder, the desktop, and the plug-in install roots
        (program files and its 32-bit sibling). */
    juce::Array<juce::File> withEverythingBelow;

    /** Refused themselves, while folders below them are fine: the root "/", the home folder, the documents, music,
        pictures and videos folders, and the program's common documents and common application-data folders. */
    juce::Array<juce::File> themselves;
};

/** The folders come from getSpecialFolder, so below TALMO_ROOT when that is set. A sandbox also stands in for the
    system's root with its folder "system" (refused itself, with "system/usr", "system/etc", ... refused with
    everything below them, as are the sandbox root itself and the real system folders, except one that holds the
    sandbox, such as /tmp). */
ProtectedFolders getProtectedFolders();

/** The sandbox's stand-in for the system's root: TALMO_ROOT + "system"; the empty juce::File without a sandbox. */
juce::File getSandboxSystemRoot();

/** True when content must not go to the folder: it is one of getProtectedFolders().themselves, or it is or lies
    below one of .withEverythingBelow. Links are seen through: a folder counts as the place it resolves to (as far
    as it exists) as well as by its own path. */
bool isSystemOrStandardFolder (const juce::File& folder);

/** True when the folder is the root of a volume (listLocalVolumes) or the content location of one
    (listContentVolumes: the home folder on the volume that holds it); links are seen through as above. */
bool isDriveRoot (const juce::File& folder);

} // namespace Talmo
