#pragma once

#include "core/platform/LockFile.h"

namespace Talmo
{

/** Tells other programs of the maker (installers, plug-ins) that this program is running: a shared lock on the file
    of the given name in the per-user runtime folder (below TALMO_ROOT when that is set), held for as long as the
    object lives and ended with the process however it ends. Others ask with isRunning, which tries the exclusive
    lock without waiting: it fails while any holder of the marker lives. */
class RunningMarker
{
public:
    /** Takes the shared lock; a prober's exclusive lock lasts a moment, so this waits up to a second for one to
        pass. A marker that cannot be had is logged; the program runs on without it. */
    explicit RunningMarker (const juce::String& name);

    bool isHeld() const { return lockFile.isLocked(); }

    /** Why the marker could not be had; empty otherwise. */
    const juce::String& getErrorText() const { return lockFile.getErrorText(); }

    /** Whether a process holds the marker of this name now. False when nobody does, and when the file is missing or
        cannot be opened (nothing can be told then). */
    static bool isRunning (const juce::String& name);

    /** The file the marker of this name lives in; the empty juce::File for a name that is not a plain file name. */
    static juce::File fileFor (const juce::String& name);

private:
    LockFile lockFile;

    JUCE_DECLARE_NON_COPYABLE (RunningMarker)
};

} // namespace Talmo
