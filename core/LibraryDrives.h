#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Which drive each library folder lives on, as a Windows path carries its drive letter: the mount point of the file
    system that held the folder when the program last saw it there. A folder that has gone is then on a drive that has
    gone exactly when nothing is mounted on that mount point any more; nothing else on disk tells the bare folder a
    drive was mounted on from a folder the user emptied. Kept in a file of the program's own in its data folder.
    Any thread. */
class LibraryDrives
{
public:
    /** Remembers the drive of a library folder that is there, once the folder is found still on the mount point the
        mount table gives for it (a drive pulled meanwhile is not taken for the disk below); a folder that is not
        there is left as remembered. */
    static void remember (const juce::File& library);

    /** The remembered mount point of the library that holds the folder (the folder itself, or the nearest library
        above it); empty when none is remembered. */
    static juce::File recall (const juce::File& folder);

    /** True for a folder that is not there on a drive that has gone: by the remembered mount point of its library,
        else, for a folder never seen there, by its path (isDriveMissing of the platform, with the content folder a
        folder to be made goes into, where there is one). */
    static bool isDriveMissing (const juce::File& folder, const juce::File& contentFolder = {});

    /** False for an empty path and for a folder whose drive is missing. */
    static bool isOnAvailableDrive (const juce::File& folder);

    /** Where the memory is kept. One that cannot be read is set aside beside it, as "libraryDrives.damaged.json"
        (numbered when that name is taken), with an error in the log, and a new one begun. */
    static juce::File getFile();
};

} // namespace Talmo
