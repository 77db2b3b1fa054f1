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
        Recver (const juce::String& name, std::function<void()> callbackToUse)
            : juce::Thread ("GlobalNotifications::Impl::Recver"), event (name), callback (std::move (callbackToUse))
        {
            if (!event.isValid())
                logUnusableName (name);

            // Watching starts before listen returns, so a pulse sent right after it is never missed.
            if (event.prepareWait() && stop.isValid())
                startThread (juce::Thread::Priority::low);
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

                juce::MessageManager::callAsync (callback);

                if (stop.wait (pauseAfterCallbackMs))
                    break;
            }
        }

    private:
        NamedEvent event;
        StopEvent stop;
        const std::function<void()> callback;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recver)
    };

    ~Impl()
    {
        std::map<juce::String, std::unique_ptr<Sender>> oldSenders;
        std::map<juce::String, std::unique_ptr<Recver>> oldReceivers;
        {
            const std::lock_guard<std::mutex> guard (lock);
            oldSenders.swap (senders);
            oldReceivers.swap (receivers);
        }
        oldSenders.clear();
        oldReceivers.clear();
    }

    // send() runs on the message thread while plug-in questions come from worker threads: one lock for both maps.
    std::mutex lock;
    std::map<juce::String, std::unique_ptr<Recver>> receivers;
    std::map<juce::String, std::unique_ptr<Sender>> senders;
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
    std::unique_ptr<Impl::Recver> receiver;
    {
        const std::lock_guard<std::mutex> guard (impl->lock);
        auto found = impl->receivers.find (name);
        if (found == impl->receivers.end())
            return;
        receiver = std::move (found->second);
        impl->receivers.erase (found);
    }
}

} // namespace Talmo
