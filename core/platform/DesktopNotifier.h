#pragma once

#include <deque>
#include <functional>
#include <juce_core/juce_core.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Talmo
{

/** The desktop's notification service (org.freedesktop.Notifications on the session bus), seen as a kit that is
    initialised once per run, shows two-line notifications, hides them again and tells each notification's handler
    when it went away. Handlers are called on the notifier's own thread, which runs a GLib main loop.

    Every call to the bus may wait for a reply (up to callTimeoutMs, and as long again to connect): callers on the
    message thread hand their work to the notifier's thread with post() instead of calling initialise, showToast,
    hideToast or clear themselves. */
class DesktopNotifier
{
public:
    /** Why a notification went away, with the values the notification protocol sends. */
    enum class DismissalReason
    {
        expired = 1,
        dismissedByUser = 2,
        closedByApplication = 3,
        undefined = 4
    };

    /** Told what became of one notification; the notifier owns it from the moment it is handed over. */
    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void toastActivated() {}
        virtual void toastActivated (int /*actionIndex*/) {}
        virtual void toastDismissed (DismissalReason reason) = 0;
        virtual void toastFailed() {}

        /** The notification's id, set before the handler can be told anything. */
        juce::int64 id = 0;
    };

    /** The one notifier of the process, made on first use. */
    static DesktopNotifier& getInstance();

    /** Runs the task on the notifier's thread, after every task posted before it; returns at once. */
    void post (std::function<void()> task);

    /** Posts the task and waits for it up to the time given; false when it had not run by then (it still runs). */
    bool postAndWait (std::function<void()> task, int timeoutMs);

    ~DesktopNotifier();

    /** Whether notifications can exist at all here: a session bus address is known. */
    bool isCompatible() const;

    bool isInitialised() const;

    /** Connects to the session bus and starts listening for closed notifications. The name and id are kept for
        every later notification; a failed attempt leaves the notifier uninitialised, so it may be tried again. */
    bool initialise (const juce::String& appName, const juce::String& appId);

    juce::String getAppName() const;
    juce::String getAppId() const;

    /** Shows a notification with the title as summary and the message as body. Returns its id, or 0 when the
        service did not take it (the handler is then told toastFailed and deleted). */
    juce::int64 showToast (const juce::String& title, const juce::String& message, std::unique_ptr<Handler> handler);

    /** Closes one notification of ours; its handler is no longer told anything. */
    bool hideToast (juce::int64 id);

    /** Closes every notification of ours that is still known to be showing. */
    void clear();

    /** Drops the connection and the thread and forgets everything, so that the next notification initialises
        again (with whatever bus address the environment then names). For tests. */
    void reset();

    /** How long a call to the bus may take before it is given up. */
    static constexpr int callTimeoutMs = 2000;

private:
    DesktopNotifier() = default;

    struct Connection;
    friend struct Connection;

    struct Worker;

    void handleClosed (juce::int64 id, DismissalReason reason, const juce::String& sender);
    void dismissLater (std::unique_ptr<Handler> handler, DismissalReason reason);
    Worker& getWorker();

    struct ClosedUnknown
    {
        juce::int64 id;
        DismissalReason reason;
        juce::String sender; // the unique bus name of the service that sent it
    };

    mutable std::mutex lock; // guards everything below; never held during a bus call
    std::shared_ptr<Connection> connection;
    std::map<juce::int64, std::unique_ptr<Handler>> handlers;
    std::deque<ClosedUnknown> closedUnknown; // newest last, a few only
    juce::String appName, appId;

    std::mutex workerLock;
    std::unique_ptr<Worker> worker; // guarded by workerLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopNotifier)
};

} // namespace Talmo
