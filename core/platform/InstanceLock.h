#pragma once

#include "core/platform/LockFile.h"

namespace Talmo
{

/** Lets only one instance of the program run per user: an exclusive lock, taken without waiting, on the file of the
    given name in the per-user runtime folder (getSpecialFolder (SpecialFolder::runtime), so below TALMO_ROOT when
    that is set: a sandboxed run and the user's own instance never refuse each other). The lock is held for as long
    as the object lives and ends with the process however it ends.

    A lock file that cannot be opened or locked says nothing about another instance: it is logged and reported as
    unavailable, and the caller carries on as the only instance rather than quitting without a word. */
class InstanceLock
{
public:
    /** Tries to take the lock at once. */
    explicit InstanceLock (const juce::String& name);

    LockFile::Result getResult() const { return result; }

    /** True only when another instance holds the lock: the caller should end quietly. */
    bool isHeldByAnotherInstance() const { return result == LockFile::Result::heldByAnother; }

    /** Why the lock was unavailable; empty otherwise. */
    const juce::String& getErrorText() const { return lockFile.getErrorText(); }

    const juce::File& getFile() const { return lockFile.getFile(); }

    /** The file a lock of this name lives in; the empty juce::File for a name that is not a plain file name. */
    static juce::File fileFor (const juce::String& name);

private:
    LockFile lockFile;
    LockFile::Result result = LockFile::Result::unavailable;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};

} // namespace Talmo
