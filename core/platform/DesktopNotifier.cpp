#include "core/platform/DesktopNotifier.h"

#include "core/Logging.h"
#include "core/platform/MinidumpWriter.h"

#include <algorithm>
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
/** The bus connection and the thread that runs the main loop on which closed notifications arrive. */
struct DesktopNotifier::Connection
{
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    std::thread thread;

    explicit Connection (DesktopNotifier& owner)
    {
        context = g_main_context_new();
        loop = g_main_loop_new (context, FALSE);

        // The signal subscription delivers to the context that is the thread default while subscribing.
        g_main_context_push_thread_default (context);
        const auto address = getSessionBusAddress();
        bus = connectWithTimeout (address, context, callTimeoutMs);
        if (bus != nullptr)
            subscription = g_dbus_connection_signal_subscribe (bus, nullptr, serviceInterface, "NotificationClosed",
                                                               servicePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                               &Connection::closed, &owner, nullptr);
        g_main_context_pop_thread_default (context);

        if (bus != nullptr)
            thread = std::thread (
                [this]
                {
                    MinidumpWriter::prepareThread();
                    g_main_context_push_thread_default (context);
                    g_main_loop_run (loop);
                    g_main_context_pop_thread_default (context);
                });
    }

    ~Connection()
    {
        if (bus != nullptr && subscription != 0)
            g_dbus_connection_signal_unsubscribe (bus, subscription);

        if (thread.joinable())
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
        }

        if (bus != nullptr)
        {
            g_dbus_connection_close_sync (bus, nullptr, nullptr);
            g_object_unref (bus);
        }
        g_main_loop_unref (loop);
        g_main_context_unref (context);
    }

    bool isConnected() const { return bus != nullptr; }

    static void closed (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer owner)
    {
        if (!g_variant_is_of_type (parameters, G_VARIANT_TYPE ("(uu)")))
            return;

        guint32 id = 0, reason = 0;
        g_variant_get (parameters, "(uu)", &id, &reason);
        const auto known =
            reason >= 1 && reason <= 3 ? static_cast<DismissalReason> (reason) : DismissalReason::undefined;
        static_cast<DesktopNotifier*> (owner)->handleClosed (id, known);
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

    GVariant* reply = nullptr;
    GError* error = nullptr;
    if (current != nullptr)
    {
        GVariantBuilder actions, hints;
        g_variant_builder_init (&actions, G_VARIANT_TYPE ("as"));
        g_variant_builder_init (&hints, G_VARIANT_TYPE ("a{sv}"));
        g_variant_builder_add (&hints, "{sv}", "desktop-entry", g_variant_new_string (id.toRawUTF8()));

        reply = g_dbus_connection_call_sync (
            current->bus, serviceName, servicePath, serviceInterface, "Notify",
            g_variant_new ("(susssasa{sv}i)", name.toRawUTF8(), 0u, "", title.toRawUTF8(), message.toRawUTF8(),
                           &actions, &hints, -1),
            G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    }

    guint32 shownId = 0;
    if (reply != nullptr)
    {
        g_variant_get (reply, "(u)", &shownId);
        g_variant_unref (reply);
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
        auto early = std::find_if (closedUnknown.begin(), closedUnknown.end(),
                                   [shownId] (const auto& closed) { return closed.first == shownId; });
        if (early == closedUnknown.end())
        {
            handlers[shownId] = std::move (handler);
        }
        else
        {
            // The service may announce the closing before its answer to Notify reaches us.
            dismissLater (std::move (handler), early->second, *current);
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
        appName = {};
        appId = {};
    }
    // Joins the loop thread, which may be waiting for the lock above: so only after it was released.
    old.reset();
}

void DesktopNotifier::handleClosed (juce::int64 id, DismissalReason reason)
{
    std::unique_ptr<Handler> handler;
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = handlers.find (id);
        if (found == handlers.end())
        {
            // Most are other applications' notifications; ours is among the latest when its Notify is under way.
            closedUnknown.emplace_back (id, reason);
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
void DesktopNotifier::dismissLater (std::unique_ptr<Handler> handler, DismissalReason reason, Connection& on)
{
    struct Call
    {
        std::unique_ptr<Handler> handler;
        DismissalReason reason;
    };
    g_main_context_invoke_full (
        on.context, G_PRIORITY_DEFAULT,
        [] (gpointer data) -> gboolean
        {
            auto* call = static_cast<Call*> (data);
            call->handler->toastDismissed (call->reason);
            return G_SOURCE_REMOVE;
        },
        new Call{std::move (handler), reason}, [] (gpointer data) { delete static_cast<Call*> (data); });
}

} // namespace Talmo
