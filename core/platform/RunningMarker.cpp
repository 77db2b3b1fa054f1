/*
 * Marks this process as running by holding a shared lock on a named file for the object's
 * lifetime, and lets other processes probe that file; names map to files by InstanceLock's rule.
 */
#include "core/platform/RunningMarker.h"

#include "core/Logging.h"
#include "core/platform/InstanceLock.h"

namespace Talmo
{

RunningMarker::RunningMarker (const juce::String& name) : lockFile (fileFor (name))
{
    // An empty file means the name was refused, so no lock is tried.
    if (lockFile.getFile() == juce::File())
    {
        Logging::logMessage ("Not a usable name for the running marker: " + name, Logging::error);
        return;
    }

    // Waits up to 1000 ms, since a prober's exclusive lock is brief.
    if (lockFile.lock (false, 1000) != LockFile::Result::locked)
        Logging::logMessage (
            "Cannot hold the running marker " + lockFile.getFile().getFullPathName() +
                (lockFile.getErrorText().isNotEmpty() ? ": " + lockFile.getErrorText() : juce::String()),
            Logging::warning);
}

bool RunningMarker::isRunning (const juce::String& name)
{
    const auto file = fileFor (name);
    // Only heldByAnother counts as running; every other probe result reads as not running.
    return file != juce::File() && LockFile::probe (file) == LockFile::Result::heldByAnother;
}

juce::File RunningMarker::fileFor (const juce::String& name)
{
    // Both live in the same folder under the same naming rule.
    return InstanceLock::fileFor (name);
}

} // namespace Talmo
