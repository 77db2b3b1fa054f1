#pragma once

#include <juce_core/juce_core.h>

#include "core/platform/FolderWatcher.h"
#include "core/platform/StopEvent.h"

namespace Talmo
{

/** A named, manual-reset event shared by every process of the user: one process sets it, every process that
    waits on the same name wakes up, until someone resets it.

    The contract, which the maker's plug-ins implement too:
    - Folder: "$XDG_RUNTIME_DIR/talmo/notifications", or "${XDG_CACHE_HOME:-$HOME/.cache}/talmo-runtime/notifications"
      without XDG_RUNTIME_DIR (getSpecialFolder (SpecialFolder::runtime) + "notifications"; below TALMO_ROOT when
      that is set), mode 0700, created by whoever needs it first.
    - File name: the event name's UTF-8 bytes, where every byte other than A-Z, a-z, 0-9, "-", "_" and "." is
      written as "%" and two upper-case hexadecimal digits, and a leading "." as "%2E". An empty name, or one
      longer than 255 bytes once written so, names no event.
    - The event is set while a file of that name exists in the folder (any content, created 0600 without
      following links); resetting it removes the file. A notification is a pulse: set, 500 ms, reset.
    - Waiters react to the file coming into existence (created or moved in), each time once; a file that is
      already there when they begin watching counts as one setting. They watch the folder with inotify, or look
      at it at least every 50 ms where inotify cannot be had, so a pulse is never too short to be seen.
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

    /** Blocks until the event has been set since watching began (and not yet reported by an earlier wait), or the
        stop event is set; never gives up by itself. */
    WaitResult waitUntilSet (const StopEvent& stop);

    const juce::File& getFile() const { return file; }

    /** The folder of all events, created on demand; the empty juce::File when it cannot be made. */
    static juce::File getFolder();

    /** The file name the contract gives the name; empty when the name names no event. */
    static juce::String toFileName (const juce::String& name);

private:
    juce::File file;
    std::unique_ptr<FolderWatcher::Subscription> subscription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NamedEvent)
};

} // namespace Talmo
