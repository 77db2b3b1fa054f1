/*
 * Turns a checked name into a file in the per-user runtime folder and tries an exclusive lock on
 * it once, without waiting; a failure to open or lock is logged, not treated as another instance.
 */
#include "core/platform/InstanceLock.h"

#include "core/Logging.h"
#include "core/platform/SpecialFolders.h"

namespace Talmo
{

InstanceLock::InstanceLock (const juce::String& name) : lockFile (fileFor (name))
{
    // fileFor rejected the name (for example "a/b"), so result stays unavailable and no lock is
    // tried.
    if (lockFile.getFile() == juce::File())
    {
        Logging::logMessage ("Not a usable name for the single-instance lock: " + name, Logging::error);
        return;
    }

    result = lockFile.lock (true);
    if (result == LockFile::Result::unavailable)
        Logging::logMessage (lockFile.getErrorText() + "; going on without the single-instance lock", Logging::warning);
}

juce::File InstanceLock::fileFor (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return {};
    return getSpecialFolder (SpecialFolder::runtime).getChildFile (name);
}

} // namespace Talmo
