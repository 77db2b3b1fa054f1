#pragma once

#include <juce_core/juce_core.h>

#include "core/platform/StopEvent.h"

namespace Talmo
{

/** A named, manual-reset event shared by every process of the user: one process sets it, every process that
    waits on the same name wakes up, until someone resets it.

    The contract, which the maker's plug-ins implement too:
    - Folder: "$XDG_RUNTIME_DIR/talmo/notifications" (getSpecialFolder (SpecialFolder::runtime) + "notifications";
      below TALMO_ROOT when that is set), mode 0700, created by whoever needs it first.
    - File name: the event name's UTF-8 bytes, where every byte other than A-Z, a-z, 0-9, "-", "_" and "." is
      written as "%" and two upper-case hexadecimal digits, and a leading "." as "%2E". An empty name, or one
      longer than 255 bytes once written so, names no event.
    - The event is set while a file of that name exists in the folder (any content, created 0600 without
      following links); resetting it removes the file. A notification is a pulse: set, 500 ms, reset.
    - Waiters watch the folder with inotify (IN_CREATE, IN_MOVED_TO) and check whether the file exists each
      time a wait begins, so a file that is already there is seen at once.
*/
class NamedEvent
{
public:
    explicit NamedEvent (const juce::String& name);
    ~NamedEvent();

    /** False when the name cannot be a file name or the folder cannot be made; the event then never fires. */
    bool isValid() const { return file != juce::File(); }

    bool set();
    bool reset();
    bool isSet() const;

    enum class WaitResult
    {
        set,
        stopped,
        failed
    };

    /** Starts watching the folder now, so that a pulse sent from here on reaches the next wait even when it has
        ended before that wait begins. waitUntilSet does it by itself otherwise. */
    bool prepareWait();

    /** Blocks until the event is set (or was pulsed since watching began) or the stop event is; never gives up
        by itself. */
    WaitResult waitUntilSet (const StopEvent& stop);

    const juce::File& getFile() const { return file; }

    /** The folder of all events, created on demand; the empty juce::File when it cannot be made. */
    static juce::File getFolder();

    /** The file name the contract gives the name; empty when the name names no event. */
    static juce::String toFileName (const juce::String& name);

private:
    bool watchFolder();
    bool drainFolderChanges (bool& sawThisEvent);

    juce::File file;
    int inotifyDescriptor = -1;
    int watchDescriptor = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NamedEvent)
};

} // namespace Talmo
