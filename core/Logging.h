#pragma once

#include <atomic>
#include <functional>
#include <juce_events/juce_events.h>
#include <memory>

namespace Talmo
{

/** The process-wide logger: any thread hands it a text and a level. It keeps every entry of the run in memory,
    appends one line per entry to the run's log file, echoes it to the debugger output, and lets the log window and
    listeners catch up on the message thread. */
class Logging : public juce::AsyncUpdater, public juce::DeletedAtShutdown, public juce::Logger
{
public:
    /** The level of an entry. Values outside 0 to 4 are kept as they are and print a tag of three blanks. */
    enum LogLevel : int
    {
        debug = 0,   // "DLOG"
        log = 1,     // "LOG "
        info = 2,    // "INFO": steps of the normal flow
        warning = 3, // "WARN": the step before an elevated operation, automatic updates, product deletion
        error = 4    // "ERR ": failures
    };

    struct Entry
    {
        juce::int64 time = 0; // whole seconds since 1970-01-01 00:00 UTC
        juce::String text;
        LogLevel level = info;

        /** The log line without its line end: local time ("%T"), ": ", the level's tag, " - " and the text. */
        juce::String toString() const;
    };

    /** Told of every entry, once, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void entryAdded (const Entry& entry) = 0;
    };

    /** What the logger needs of its log window: it owns the window and asks it to rebuild its rows after new
        entries arrived (on the message thread, whether or not the window is showing). */
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual void updateEntries() = 0;
    };

    ~Logging() override;

    //==============================================================================
    /** The one logger, made on first use; nullptr only while the logger is being constructed. */
    static Logging* getInstance();

    /** Deletes the logger if there is one; a later log call makes a fresh one, without log file or window.
        Like every asynchronous updater, the logger is deleted on the message thread. */
    static void deleteInstance();

    //==============================================================================
    /** The logging call of the whole system, safe from any thread. The entry is in memory, in the log file (flushed)
        and on the debugger output when this returns. */
    static void logMessage (const juce::String& text, LogLevel level);
    static void logMessage (const juce::String& text, int level) { logMessage (text, static_cast<LogLevel> (level)); }

    /** The same at level 2 ("INFO"). */
    void logMessage (const juce::String& text) override;

    /** Starts the run's log file in the folder (made when missing), named after the current local time; older files
        under the folder beyond the three most recently created are deleted first. An empty juce::File stops writing
        to a file. */
    void openLogFile (const juce::File& folder);

    /** The same, naming the file after the given time; opening twice with the same time appends to one file. */
    void openLogFile (const juce::File& folder, juce::Time startTime);

    /** The name of the log file started at the given time: compact ISO 8601 local time and ".txt". */
    static juce::String getLogFileName (juce::Time startTime);

    /** A copy of every entry of the run, in order of arrival. */
    juce::Array<Entry> getEntries() const;

    /** The folder last given to openLogFile (empty before, or after it was given the empty juce::File). */
    juce::File getLogFolder() const;

    //==============================================================================
    /** Listeners are added and removed on the message thread. */
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** The log window; the logger owns it and deletes it with itself. Message thread only. */
    void setWindow (std::unique_ptr<Window> newWindow) { window = std::move (newWindow); }
    Window* getWindow() const noexcept { return window.get(); }

    void handleAsyncUpdate() override;

    //==============================================================================
    /** The product text of the system information (the application name and version); empty until set. */
    juce::String creator;

    /** Optional supplier of text appended to the system information. */
    std::function<juce::String()> extraSystemInfo;

    /** The lowest level the log window lists. */
    int logLevel = 0;

private:
    Logging() = default;

    void addEntry (const juce::String& text, LogLevel level);

    juce::CriticalSection lock; // guards entries, logStream and logFolder
    juce::Array<Entry> entries;
    juce::File logFolder;
    std::unique_ptr<juce::FileOutputStream> logStream;
    std::unique_ptr<Window> window;
    juce::ListenerList<Listener> listeners;

    static std::atomic<Logging*> instance;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Logging)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Logging)
};

} // namespace Talmo
