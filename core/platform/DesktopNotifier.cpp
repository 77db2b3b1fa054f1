#include "core/platform/DesktopNotifier.h"

#include "core/Logging.h"
#include "core/platform/MinidumpWriter.h"

#include <algorithm>
#include <condition_variable>
#include <gio/gio.h>
#include <limits>

namespace Talmo
{

namespace
{
constexpr const char* serviceName = "org.freedesktop.Notifications";
constexpr const char* servicePath = "/org/freedesktop/Notifications";
constexpr const char* serviceInterface = "org.freedesktop.Notifications";
constexpr size_t maxClosedUnknown = 64;

void logError (const juce::String& what, GError* error)
{
    Logging::logMessage (
        "Desktop notification: " + what + ": " +
            (error != nullptr ? juce::String::fromUTF8 (error->message) : juce::String ("unknown error")),
        Logging::error);
}

juce::String getSessionBusAddress()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync (G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr)
    {
        g_clear_error (&error);
        return {};
    }
    auto result = juce::String::fromUTF8 (address);
    g_free (address);
    return result;
}

// Connecting may hang on a bus that accepts the socket and never answers, and GDBus has no time-out for the
// handshake: connect asynchronously on a private context and cancel when the time is up.
GDBusConnection* connectWithTimeout (const juce::String& address, GMainContext* context, int timeoutMs)
{
    struct Pending
    {
        GDBusConnection* bus = nullptr;
        GError* error = nullptr;
        bool done = false;
    } pending;

    auto* cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address (
        address.toRawUTF8(),
        GDBusConnectionFlags (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [] (GObject*, GAsyncResult* result, gpointer data)
        {
            auto* p = static_cast<Pending*> (data);
            p->bus = g_dbus_connection_new_for_address_finish (result, &p->error);
            p->done = true;
        },
        &pending);

    auto* timer = g_timeout_source_new (static_cast<guint> (timeoutMs));
    g_source_set_callback (
        timer,
        [] (gpointer c) -> gboolean
        {
            g_cancellable_cancel (static_cast<GCancellable*> (c));
            return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach (timer, context);

    while (!pending.done)
        g_main_context_iteration (context, TRUE);

    g_source_destroy (timer);
    g_source_unref (timer);
    g_object_unref (cancellable);

    if (pending.bus == nullptr)
        logError ("no session bus at " + address, pending.error);
    g_clear_error (&pending.error);
    return pending.bus;
}
} // namespace

//==============================================================================
/** The notifier's thread: a GLib main loop on a context of its own, on which every bus call of the notifier runs
    and every closed notification arrives. */
struct DesktopNotifier::Worker
{
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    Worker()
    {
        context = g_main_context_new();
        loop = g_main_loop_new (context, FALSE);
        thread = std::thread (
            [this]
            {
                MinidumpWriter::prepareThread();
                g_main_context_push_thread_default (context);
                g_main_loop_run (loop);
                g_main_context_pop_thread_default (context);
            });
    }

    ~Worker()
    {
        // The thread may not have entered the loop yet, when a plain quit would be lost: quit from inside it.
        auto* quit = g_idle_source_new();
        g_source_set_callback (
            quit,
            [] (gpointer l) -> gboolean
            {
                g_main_loop_quit (static_cast<GMainLoop*> (l));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach (quit, context);
        g_source_unref (quit);
        thread.join();

        g_main_loop_unref (loop);
        g_main_context_unref (context);
    }

    // Always queued, also from the notifier's own thread (where g_main_context_invoke would run it at once), and
    // run in the order posted.
    void post (std::function<void()> task)
    {
        auto* source = g_idle_source_new();
        g_source_set_priority (source, G_PRIORITY_DEFAULT);
        g_source_set_callback (
            source,
            [] (gpointer data) -> gboolean
            {
                (*static_cast<std::function<void()>*> (data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()> (std::move (task)),
            [] (gpointer data) { delete static_cast<std::function<void()>*> (data); });
        g_source_attach (source, context);
        g_source_unref (source);
    }

    JUCE_DECLARE_NON_COPYABLE (Worker)
};

//==============================================================================
/** The bus connection, made on the notifier's thread; closed notifications arrive on that thread's loop. */
struct DesktopNotifier::Connection
{
    GDBusConnection* bus = nullptr;
    guint subscription = 0;

    explicit Connection (DesktopNotifier& owner)
    {
        // The handshake runs on a context of its own, so that nothing else of the notifier's loop runs meanwhile.
        auto* handshake = g_main_context_new();
        g_main_context_push_thread_default (handshake);
        bus = connectWithTimeout (getSessionBusAddress(), handshake, callTimeoutMs);
        g_main_context_pop_thread_default (handshake);
        g_main_context_unref (handshake);

        // Subscribed here on the notifier's thread: its loop's context is the default one, where the signals go.
        if (bus != nullptr)
            subscription = g_dbus_connection_signal_subscribe (bus, nullptr, serviceInterface, "NotificationClosed",
                                                               servicePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                               &Connection::closed, &owner, nullptr);
    }

    ~Connection()
    {
        if (bus != nullptr && subscription != 0)
            g_dbus_connection_signal_unsubscribe (bus, subscription);

        if (bus != nullptr)
        {
            g_dbus_connection_close_sync (bus, nullptr, nullptr);
            g_object_unref (bus);
        }
    }

    bool isConnected() const { return bus != nullptr; }

    static void closed (GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer owner)
    {
        if (!g_variant_is_of_type (parameters, G_VARIANT_TYPE ("(uu)")))
            return;

        guint32 id = 0, reason = 0;
        g_variant_get (parameters, "(uu)", &id, &reason);
        const auto known =
            reason >= 1 && reason <= 3 ? static_cast<DismissalReason> (reason) : DismissalReason::undefined;
        static_cast<DesktopNotifier*> (owner)->handleClosed (
            id, known, sender != nullptr ? juce::String::fromUTF8 (sender) : juce::String());
    }

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

//==============================================================================
DesktopNotifier& DesktopNotifier::getInstance()
{
    static DesktopNotifier instance;
    return instance;
}

DesktopNotifier::~DesktopNotifier()
{
    reset();
    std::unique_ptr<Worker> old;
    {
        const std::lock_guard<std::mutex> guard (workerLock);
        old = std::move (worker);
    }
}

DesktopNotifier::Worker& DesktopNotifier::getWorker()
{
    const std::lock_guard<std::mutex> guard (workerLock);
    if (worker == nullptr)
        worker = std::make_unique<Worker>();
    return *worker;
}

void DesktopNotifier::post (std::function<void()> task)
{
    getWorker().post (std::move (task));
}

bool DesktopNotifier::postAndWait (std::function<void()> task, int timeoutMs)
{
    struct Done
    {
        std::mutex lock;
        std::condition_variable condition;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post (
        [task = std::move (task), done]
        {
            task();
            const std::lock_guard<std::mutex> guard (done->lock);
            done->done = true;
            done->condition.notify_all();
        });

    std::unique_lock<std::mutex> guard (done->lock);
    return done->condition.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return done->done; });
}

bool DesktopNotifier::isCompatible() const
{
    return getSessionBusAddress().isNotEmpty();
}

bool DesktopNotifier::isInitialised() const
{
    std::lock_guard<std::mutex> guard (lock);
    return connection != nullptr;
}

bool DesktopNotifier::initialise (const juce::String& name, const juce::String& id)
{
    if (isInitialised())
        return true;

    auto made = std::make_shared<Connection> (*this);
    if (!made->isConnected())
        return false;

    std::lock_guard<std::mutex> guard (lock);
    connection = std::move (made);
    appName = name;
    appId = id;
    return true;
}

juce::String DesktopNotifier::getAppName() const
{
    std::lock_guard<std::mutex> guard (lock);
    return appName;
}

juce::String DesktopNotifier::getAppId() const
{
    std::lock_guard<std::mutex> guard (lock);
    return appId;
}

juce::int64 DesktopNotifier::showToast (const juce::String& title, const juce::String& message,
                                        std::unique_ptr<Handler> handler)
{
    std::shared_ptr<Connection> current;
    juce::String name, id;
    {
        std::lock_guard<std::mutex> guard (lock);
        current = connection;
        name = appName;
        id = appId;
    }

    GDBusMessage* reply = nullptr;
    GError* error = nullptr;
    if (current != nullptr)
    {
        GVariantBuilder actions, hints;
        g_variant_builder_init (&actions, G_VARIANT_TYPE ("as"));
        g_variant_builder_init (&hints, G_VARIANT_TYPE ("a{sv}"));
        g_variant_builder_add (&hints, "{sv}", "desktop-entry", g_variant_new_string (id.toRawUTF8()));

        // As a message, so that the reply tells which owner of the service's name answered.
        auto* call = g_dbus_message_new_method_call (serviceName, servicePath, serviceInterface, "Notify");
        g_dbus_message_set_body (call, g_variant_new ("(susssasa{sv}i)", name.toRawUTF8(), 0u, "", title.toRawUTF8(),
                                                      message.toRawUTF8(), &actions, &hints, -1));
        reply = g_dbus_connection_send_message_with_reply_sync (current->bus, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                                callTimeoutMs, nullptr, nullptr, &error);
        g_object_unref (call);
        if (reply != nullptr && g_dbus_message_to_gerror (reply, &error))
            g_clear_object (&reply);
    }

    guint32 shownId = 0;
    juce::String sender;
    if (reply != nullptr)
    {
        auto* body = g_dbus_message_get_body (reply);
        if (body != nullptr && g_variant_is_of_type (body, G_VARIANT_TYPE ("(u)")))
            g_variant_get (body, "(u)", &shownId);
        if (const auto* from = g_dbus_message_get_sender (reply))
            sender = juce::String::fromUTF8 (from);
        g_object_unref (reply);
    }
    else if (current != nullptr)
    {
        logError ("the notification \"" + title + "\" was not shown", error);
    }
    g_clear_error (&error);

    if (shownId == 0)
    {
        if (handler != nullptr)
            handler->toastFailed();
        return 0;
    }

    if (handler != nullptr)
    {
        handler->id = shownId;
        std::lock_guard<std::mutex> guard (lock);

        // Ids are the service's own: after it was restarted (another owner of its name) they start again, and
        // the closings the old one announced say nothing about the new one's notifications.
        closedUnknown.erase (std::remove_if (closedUnknown.begin(), closedUnknown.end(),
                                             [&sender] (const auto& closed) { return closed.sender != sender; }),
                             closedUnknown.end());

        auto early = std::find_if (closedUnknown.begin(), closedUnknown.end(),
                                   [shownId] (const auto& closed) { return closed.id == shownId; });
        if (early == closedUnknown.end())
        {
            handlers[shownId] = std::move (handler);
        }
        else
        {
            // The service may announce the closing before its answer to Notify reaches us.
            dismissLater (std::move (handler), early->reason);
            closedUnknown.erase (early);
        }
    }
    return shownId;
}

bool DesktopNotifier::hideToast (juce::int64 id)
{
    std::shared_ptr<Connection> current;
    {
        std::lock_guard<std::mutex> guard (lock);
        current = connection;
        handlers.erase (id);
    }
    if (current == nullptr || id <= 0 || id > std::numeric_limits<guint32>::max())
        return false;

    GError* error = nullptr;
    auto* reply = g_dbus_connection_call_sync (current->bus, serviceName, servicePath, serviceInterface,
                                               "CloseNotification", g_variant_new ("(u)", static_cast<guint32> (id)),
                                               nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (reply == nullptr)
    {
        logError ("notification " + juce::String (id) + " was not closed", error);
        g_clear_error (&error);
        return false;
    }
    g_variant_unref (reply);
    return true;
}

void DesktopNotifier::clear()
{
    std::vector<juce::int64> ids;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto& entry : handlers)
            ids.push_back (entry.first);
    }
    for (auto id : ids)
        hideToast (id);
}

void DesktopNotifier::reset()
{
    std::shared_ptr<Connection> old;
    std::map<juce::int64, std::unique_ptr<Handler>> oldHandlers;
    {
        std::lock_guard<std::mutex> guard (lock);
        old = std::move (connection);
        oldHandlers = std::move (handlers);
        closedUnknown.clear(); // ids of the old connection's service
        appName = {};
        appId = {};
    }
    // Joins the loop thread, which may be waiting for the lock above: so only after it was released.
    old.reset();
}

void DesktopNotifier::handleClosed (juce::int64 id, DismissalReason reason, const juce::String& sender)
{
    std::unique_ptr<Handler> handler;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = handlers.find (id);
        if (found == handlers.end())
        {
            // Most are other applications' notifications; ours is among the latest when its Notify is under way.
            closedUnknown.push_back ({id, reason, sender});
            if (closedUnknown.size() > maxClosedUnknown)
                closedUnknown.pop_front();
            return;
        }
        handler = std::move (found->second);
        handlers.erase (found);
    }
    handler->toastDismissed (reason);
}

// Told on the notifier's thread like every other dismissal, so that the caller of showToast has recorded the id
// before the handler learns that it is gone.
void DesktopNotifier::dismissLater (std::unique_ptr<Handler> handler, DismissalReason reason)
{
    std::shared_ptr<Handler> shared (std::move (handler));
    getWorker().post ([shared, reason] { shared->toastDismissed (reason); });
}

} // namespace Talmo
