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
    - The event is set while a file of that name exists in the folder and its pulse is not over. A notification
      is a pulse: set, 500 ms, reset.
    - Setting writes a new file, mode 0600, under a temporary name beginning with "." in the folder (no event's
      file name does), and renames it over the event's name, so that a file left there (by a sender that died)
      is replaced and the setting is seen as a new file. Its content is one line of ASCII text: the setter's
      process id and the time of setting in milliseconds since 1970-01-01 UTC, separated by one blank and ended
      by a line feed ("4711 1765640000123\n").
    - Resetting removes the file, only when it still holds the setter's own line (a later setting by someone
      else stays).
    - A pulse is over when the process that set it is gone, or when its time lies more than 2000 ms away from
      now (500 ms of pulse and a margin). A file without a readable line (as written before this content was
      agreed) is judged by its modification time alone. A file whose pulse is over does not count as set:
      whoever sees it removes it and waits on.
    - Waiters react to a file of that name coming into existence (created or moved in, also over an old one),
      each time once; a file that is already there when they begin watching counts as one setting, unless its
      pulse is over. They watch the folder with inotify, or look at it at least every 50 ms where inotify cannot
      be had, so a pulse is never too short to be seen.
*/
class NamedEvent
{
public:
    explicit NamedEvent (const juce::String& name);
    ~NamedEvent();

    /** False when the name cannot be a file name or the folder cannot be made; the event then never fires. */
    bool isValid() const { return file != juce::File(); }

    /** Sets the event (a new file, replacing any old one); false when the file could not be written. */
    bool set();

    /** Removes the file this object set; true when it is gone, or when it is no longer this object's. */
    bool reset();

    /** True while the file exists and its pulse is not over. */
    bool isSet() const;

    /** When the file there now was set, in milliseconds since 1970 (from its line, else its modification time);
        -1 when there is no file. Says nothing about whether its pulse is over. */
    juce::int64 getSetTime() const;

    /** For a setting just seen: when the file is still there but its pulse is over (its sender died during the
        pulse, or it is far too old), removes it and returns true, so that the setting is ignored. A file that has
        gone already was a real, short pulse: false. */
    bool discardIfOver();

    /** How long a pulse lasts, and how far beyond its time of setting a file may still count as set. */
    static constexpr int pulseMs = 500;
    static constexpr int pulseLimitMs = 2000;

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
    bool isOver (const juce::String& content, juce::int64 modifiedMs) const;
    static bool parseLine (const juce::String& content, juce::int64& pid, juce::int64& setAt);
    bool readFile (juce::String& content, juce::int64& modifiedMs) const;

    juce::File file;
    juce::String ownLine; // what this object's last setting wrote
    std::unique_ptr<FolderWatcher::Subscription> subscription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NamedEvent)
};

} // namespace Talmo
