#include "core/GlobalNotifications.h"

#include <cstring>

#include "core/CrashReporter.h"
#include "core/Logging.h"
#include "core/platform/NamedEvent.h"
#include "core/platform/StopEvent.h"

#include <juce_events/juce_events.h>
#include <map>
#include <mutex>

namespace Talmo
{

namespace
{
constexpr int pauseAfterCallbackMs = 1100; // outlasts a pulse, so one pulse gives one callback
constexpr int retryDelayMs = 20;

void logUnusableName (const juce::String& name)
{
    Logging::logMessage ("GlobalNotifications: no event for the name \"" + name + "\"", Logging::LogLevel::warning);
}
} // namespace

class GlobalNotifications::Impl
{
public:
    class Sender : public juce::Thread
    {
    public:
        explicit Sender (const juce::String& name) : juce::Thread ("GlobalNotifications::Impl::Sender"), event (name)
        {
            if (!event.isValid())
                logUnusableName (name);
        }

        ~Sender() override
        {
            // The pulse always ends with its reset: a file left behind would hide every later pulse of the name.
            waitForThreadToExit (-1);
        }

        void run() override
        {
            CrashReporter::prepareThread();
            if (!event.isValid())
                return;

            if (!attempt ("set", [this] { return event.set(); }))
                return; // nothing to end

            juce::Thread::sleep (NamedEvent::pulseMs);

            // A failed reset leaves the event set until its pulse counts as over: worth a second try and a line.
            attempt ("reset", [this] { return event.reset(); });
        }

    private:
        template <typename Operation> bool attempt (const char* what, Operation operation)
        {
            for (int round = 0; round < 2; ++round)
            {
                if (operation())
                    return true;

                Logging::logMessage ("Cannot " + juce::String (what) + " the notification " +
                                         event.getFile().getFileName() + ": " + juce::String (std::strerror (errno)) +
                                         (round == 0 ? ", trying again" : ""),
                                     Logging::error);
                if (round == 0)
                    juce::Thread::sleep (retryDelayMs);
            }
            return false;
        }

        NamedEvent event;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sender)
    };

    class Recver : public juce::Thread
    {
    public:
        Recver (const juce::String& name, std::function<void()> callbackToUse, juce::int64 notBefore = 0,
                bool viaMessageThread = true)
            : juce::Thread ("GlobalNotifications::Impl::Recver"), event (name), callback (std::move (callbackToUse)),
              notBeforeMs (notBefore), onMessageThread (viaMessageThread)
        {
            if (!event.isValid())
                logUnusableName (name);

            // Watching starts before listen returns, so a pulse sent right after it is never missed.
            if (event.prepareWait() && stop.isValid())
            {
                fileBeforeWatching = event.getSetTime() >= 0;
                startThread (juce::Thread::Priority::low);
            }
        }

        ~Recver() override
        {
            // The stop event wakes the thread out of any wait, so it ends by itself: it is never killed.
            signalThreadShouldExit();
            stop.signal();
            waitForThreadToExit (-1);
        }

        void run() override
        {
            CrashReporter::prepareThread();
            while (!threadShouldExit())
            {
                const auto result = event.waitUntilSet (stop);
                if (result == NamedEvent::WaitResult::failed)
                    Logging::logMessage ("Cannot wait for the notification " + event.getFile().getFileName() + ": " +
                                             juce::String (std::strerror (errno)),
                                         Logging::error);
                if (result != NamedEvent::WaitResult::set)
                    break;

                // A file left by a sender that died during its pulse (or long ago) is no notification.
                if (event.discardIfOver())
                    continue;

                // An older pulse is passed over without the pause below, which would hide the one awaited.
                if (!isRecentEnough())
                    continue;

                if (onMessageThread)
                    juce::MessageManager::callAsync (callback);
                else
                    callback();

                if (stop.wait (pauseAfterCallbackMs))
                    break;
            }
        }

    private:
        bool isRecentEnough()
        {
            const auto mayBeOlder = fileBeforeWatching;
            fileBeforeWatching = false;
            if (notBeforeMs <= 0)
                return true;

            const auto setAt = event.getSetTime();
            if (setAt >= 0)
                return setAt >= notBeforeMs;

            // Gone already: a pulse that began after watching began is recent enough; the file that was there
            // before watching (the first one reported) cannot be told apart, so it is not.
            return !mayBeOlder;
        }

        NamedEvent event;
        StopEvent stop;
        const std::function<void()> callback;
        const juce::int64 notBeforeMs;
        const bool onMessageThread;
        bool fileBeforeWatching = false; // written before the thread starts, then only by the thread

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recver)
    };

    ~Impl()
    {
        std::map<juce::String, std::unique_ptr<Sender>> oldSenders;
        std::map<juce::String, std::unique_ptr<Recver>> oldReceivers;
        std::map<int, std::unique_ptr<Recver>> oldKeyedReceivers;
        {
            const std::lock_guard<std::mutex> guard (lock);
            oldSenders.swap (senders);
            oldReceivers.swap (receivers);
            oldKeyedReceivers.swap (keyedReceivers);
        }
        oldSenders.clear();
        oldReceivers.clear();
        oldKeyedReceivers.clear();
    }

    /** Takes a receiver out of one of the maps under the lock. The caller lets the returned handle end it outside
        the lock: ending a receiver stops and joins its thread. */
    template <typename Key> auto takeOut (std::map<Key, std::unique_ptr<Recver>>& from, const Key& key)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return from.extract (key);
    }

    // send() runs on the message thread while plug-in questions come from worker threads: one lock for both maps.
    std::mutex lock;
    std::map<juce::String, std::unique_ptr<Recver>> receivers;
    std::map<juce::String, std::unique_ptr<Sender>> senders;
    std::map<int, std::unique_ptr<Recver>> keyedReceivers;
    int lastKey = 0;
};

GlobalNotifications::GlobalNotifications() : impl (std::make_unique<Impl>()) {}

GlobalNotifications::~GlobalNotifications() = default;

void GlobalNotifications::send (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (impl->lock);

    auto& sender = impl->senders[name];
    if (sender == nullptr)
        sender = std::make_unique<Impl::Sender> (name);

    // Does nothing while the previous pulse of the name is still running.
    sender->startThread (juce::Thread::Priority::low);
}

void GlobalNotifications::listen (const juce::String& name, std::function<void()> callback)
{
    auto receiver = std::make_unique<Impl::Recver> (name, std::move (callback));
    {
        const std::lock_guard<std::mutex> guard (impl->lock);
        impl->receivers[name].swap (receiver);
    }
    // The replaced receiver (if any) is now in `receiver` and ends here, outside the lock.
}

void GlobalNotifications::stopListening (const juce::String& name)
{
    impl->takeOut (impl->receivers, name);
}

int GlobalNotifications::addListener (const juce::String& name, std::function<void()> callback, juce::int64 notBeforeMs,
                                      bool onMessageThread)
{
    auto receiver = std::make_unique<Impl::Recver> (name, std::move (callback), notBeforeMs, onMessageThread);
    const std::lock_guard<std::mutex> guard (impl->lock);
    const auto key = ++impl->lastKey;
    impl->keyedReceivers[key] = std::move (receiver);
    return key;
}

void GlobalNotifications::removeListener (int key)
{
    impl->takeOut (impl->keyedReceivers, key);
}

} // namespace Talmo
