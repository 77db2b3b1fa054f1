#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** A file that processes of this user lock to tell each other something (one instance only, "still running"),
    with flock: a lock belongs to this object's own opening of the file, so it ends when the object is destroyed or
    the process ends, however it ends, and never passes to a program this one starts.

    Opening and locking are told apart on purpose: a file that cannot be opened (another user's, a link, not a
    plain file) says nothing about who holds it, and callers must not take that for "held". */
class LockFile
{
public:
    enum class Result
    {
        locked,        // this object holds the lock
        heldByAnother, // another opening of the file (another process, as a rule) holds a lock in the way
        unavailable    // the file could not be opened or locked at all; see getErrorText
    };

    /** Remembers the file; nothing is opened yet. */
    explicit LockFile (const juce::File& file);

    /** Lets go of the lock and closes the file; the file itself stays, so that others keep meeting there. */
    ~LockFile();

    /** Opens the file (creating it, readable by its owner only, when missing) and tries to lock it, exclusively or
        shared, for at most `waitMs` milliseconds (0: one attempt, no waiting). A lock already held by this object
        is first let go. */
    Result lock (bool exclusive, int waitMs = 0);

    /** Lets go of the lock and closes the file. */
    void unlock();

    /** Whether another opening of an existing file holds a lock now, found by taking the exclusive lock for a moment
        without waiting: heldByAnother or not (locked, let go at once); unavailable when the file is missing or
        cannot be opened. Never creates the file. */
    static Result probe (const juce::File& file);

    const juce::File& getFile() const { return file; }
    bool isLocked() const { return descriptor >= 0; }

    /** Why the last lock or probe ended unavailable; empty otherwise. */
    const juce::String& getErrorText() const { return errorText; }

private:
    juce::File file;
    int descriptor = -1;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (LockFile)
};

} // namespace Talmo
