#include "core/Logging.h"

#include <algorithm>

#include "core/platform/FileTimes.h"

namespace Talmo
{

namespace
{
// Held across every log call, creation and deletion, so that a thread still logging while the logger is deleted
// (a job that outlived the stop of its pool) finds either the old logger whole or a new one, never a freed one.
juce::CriticalSection& getSingletonLock()
{
    static juce::CriticalSection singletonLock;
    return singletonLock;
}

bool constructing = false; // guarded by the singleton lock

const char* getTag (Logging::LogLevel level)
{
    switch (level)
    {
        case Logging::debug:
            return "DLOG";
        case Logging::log:
            return "LOG ";
        case Logging::info:
            return "INFO";
        case Logging::warning:
            return "WARN";
        case Logging::error:
            return "ERR ";
    }
    return "   ";
}

constexpr int numberOfOlderLogsKept = 3;
} // namespace

std::atomic<Logging*> Logging::instance{nullptr};

juce::String Logging::Entry::toString() const
{
    return juce::Time (time * 1000).formatted ("%T") + ": " + getTag (level) + " - " + text;
}

//==============================================================================
Logging::~Logging()
{
    const juce::ScopedLock singleton (getSingletonLock());

    // Calls already posted for this logger must find it gone rather than half destroyed.
    masterReference.clear();
    cancelPendingUpdate();

    auto* self = this;
    instance.compare_exchange_strong (self, nullptr);

    listeners.clear();
    window.reset();

    const juce::ScopedLock sl (lock);
    logStream.reset();
    entries.clear();
}

Logging* Logging::getInstance()
{
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock singleton (getSingletonLock());

    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    if (constructing)
        return nullptr;

    constructing = true;
    auto* created = new Logging();
    constructing = false;

    instance.store (created, std::memory_order_release);
    return created;
}

void Logging::deleteInstance()
{
    const juce::ScopedLock singleton (getSingletonLock());
    delete instance.exchange (nullptr, std::memory_order_acq_rel);
}

//==============================================================================
void Logging::logMessage (const juce::String& text, LogLevel level)
{
    const juce::ScopedLock singleton (getSingletonLock());

    if (auto* logger = getInstance())
        logger->addEntry (text, level);
}

void Logging::logMessage (const juce::String& text)
{
    logMessage (text, info);
}

void Logging::addEntry (const juce::String& text, LogLevel level)
{
    const juce::ScopedLock sl (lock);

    const Entry entry{juce::Time::currentTimeMillis() / 1000, text, level};
    entries.add (entry);
    triggerAsyncUpdate();

    const auto line = entry.toString();

    if (logStream != nullptr)
    {
        logStream->writeText (line + "\r\n", false, false, nullptr);
        logStream->flush();
    }

    juce::Logger::outputDebugString (line);

    // The call may run after the logger was deleted: it carries a weak reference, never the raw pointer.
    juce::MessageManager::callAsync (
        [weakLogger = juce::WeakReference<Logging> (this), entry]
        {
            if (auto* logger = weakLogger.get())
                logger->listeners.call ([&entry] (Listener& listener) { listener.entryAdded (entry); });
        });
}

//==============================================================================
void Logging::openLogFile (const juce::File& folder)
{
    openLogFile (folder, juce::Time::getCurrentTime());
}

void Logging::openLogFile (const juce::File& folder, juce::Time startTime)
{
    const juce::ScopedLock sl (lock);

    if (folder == juce::File())
    {
        logStream.reset();
        logFolder = folder;
        return;
    }

    folder.createDirectory();

    // Symbolic links are not followed: whatever a link in the log folder leads to is not ours to delete.
    auto olderLogs = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);

    std::vector<std::pair<juce::int64, juce::File>> byAge;
    for (const auto& file : olderLogs)
        byAge.emplace_back (getCreationTime (file).toMilliseconds(), file);

    std::stable_sort (byAge.begin(), byAge.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (size_t i = 0; i + numberOfOlderLogsKept < byAge.size(); ++i)
        byAge[i].second.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (folder.getChildFile (getLogFileName (startTime)), 16384);
    logStream = std::move (stream);
    logFolder = folder;
}

juce::String Logging::getLogFileName (juce::Time startTime)
{
    return startTime.toISO8601 (false) + ".txt";
}

juce::Array<Logging::Entry> Logging::getEntries() const
{
    const juce::ScopedLock sl (lock);
    return entries;
}

juce::File Logging::getLogFolder() const
{
    const juce::ScopedLock sl (lock);
    return logFolder;
}

void Logging::handleAsyncUpdate()
{
    if (window != nullptr)
        window->updateEntries();
}

} // namespace Talmo
