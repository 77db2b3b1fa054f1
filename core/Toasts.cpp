#include "core/Toasts.h"

#include "core/Logging.h"

#include <algorithm>
#include <mutex>

namespace Talmo
{

namespace
{
// The list is changed on the message thread (show, hide all) and on the notifier's thread (dismissals).
struct ShownToasts
{
    std::mutex lock;
    std::vector<juce::int64> ids;
    std::function<juce::Time()> clock;
};

constexpr int hideAllTimeoutMs = 5000;

ShownToasts& getShownToastState()
{
    static ShownToasts state;
    return state;
}
} // namespace

juce::String makeToastApplicationId (const juce::String& appName, juce::Time firstToast)
{
    return "Talmo." + appName + "." + appName + "." + firstToast.formatted ("%Y%m%d");
}

void showToast (const juce::String& appName, const juce::String& title, const juce::String& message)
{
    // Made before the notifier, so that it is still there while the notifier's thread ends at exit.
    auto& state = getShownToastState();
    auto& notifier = DesktopNotifier::getInstance();

    // The time of the call, not of the moment the notifier's thread gets to it, dates the application id.
    juce::Time now;
    {
        std::lock_guard<std::mutex> guard (state.lock);
        now = state.clock != nullptr ? state.clock() : juce::Time::getCurrentTime();
    }

    // Every bus call may wait for a reply that never comes: the message thread never makes one, the notifier's
    // thread does, in the order of the calls. The id arrives there; dismissals arrive there too, so none can
    // come before its id is listed.
    notifier.post (
        [&state, &notifier, appName, title, message, now]
        {
            if (!notifier.isCompatible())
            {
                Logging::logMessage ("Desktop notification: no session bus; \"" + title + "\" not shown",
                                     Logging::error);
                return;
            }

            if (!notifier.isInitialised())
                notifier.initialise (appName, makeToastApplicationId (appName, now));

            if (!notifier.isInitialised())
                return;

            const auto id = notifier.showToast (title, message, std::make_unique<ToastHandler>());
            if (id != 0)
            {
                std::lock_guard<std::mutex> guard (state.lock);
                state.ids.push_back (id);
            }
        });
}

void hideAllToasts()
{
    auto& state = getShownToastState();
    auto& notifier = DesktopNotifier::getInstance();

    // After every toast asked for before, on the same thread; waited for (this runs at shutdown), but not for ever.
    const auto done = notifier.postAndWait (
        [&state, &notifier]
        {
            if (!notifier.isInitialised())
                return;

            std::vector<juce::int64> ids;
            {
                std::lock_guard<std::mutex> guard (state.lock);
                ids.swap (state.ids);
            }
            for (auto id : ids)
                notifier.hideToast (id);
            notifier.clear();
        },
        hideAllTimeoutMs);

    if (!done)
        Logging::logMessage ("Desktop notification: the notifications are still being closed", Logging::warning);
}

void ToastHandler::toastDismissed (DesktopNotifier::DismissalReason)
{
    auto& state = getShownToastState();
    std::lock_guard<std::mutex> guard (state.lock);
    state.ids.erase (std::remove (state.ids.begin(), state.ids.end(), id), state.ids.end());
}

bool waitForToastsForTesting (int timeoutMs)
{
    return DesktopNotifier::getInstance().postAndWait ([] {}, timeoutMs);
}

std::vector<juce::int64> getShownToasts()
{
    auto& state = getShownToastState();
    std::lock_guard<std::mutex> guard (state.lock);
    return state.ids;
}

void resetToastsForTesting (std::function<juce::Time()> clock)
{
    waitForToastsForTesting (60000);
    DesktopNotifier::getInstance().reset();
    auto& state = getShownToastState();
    std::lock_guard<std::mutex> guard (state.lock);
    state.ids.clear();
    state.clock = std::move (clock);
}

} // namespace Talmo
