#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** When the file was created: the file system's birth time where it records one, else the last modification.
    (juce::File::getCreationTime gives the status-change time in whole seconds here, which also moves on rename
    and chmod, so it cannot order files by age.) */
juce::Time getCreationTime (const juce::File& file);

/** What one look at a path tells (links followed). juce::File answers each of these with a call of its own and
    gives times in whole seconds only. */
struct FileStatus
{
    bool exists = false;
    bool isFile = false;
    bool isDirectory = false;
    juce::int64 size = 0;
    juce::Time modificationTime;
};

FileStatus getFileStatus (const juce::File& file);

/** Sets the modification time to the millisecond and leaves the access time as it is. */
bool setModificationTime (const juce::File& file, juce::Time time);

} // namespace Talmo
