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

    if (!notifier.isCompatible())
    {
        Logging::logMessage ("Desktop notification: no session bus; \"" + title + "\" not shown", Logging::error);
        return;
    }

    if (!notifier.isInitialised())
    {
        const auto now = state.clock != nullptr ? state.clock() : juce::Time::getCurrentTime();
        notifier.initialise (appName, makeToastApplicationId (appName, now));
    }

    if (!notifier.isInitialised())
        return;

    // Held across the call so that a dismissal arriving before the id is listed waits, and then finds it.
    std::lock_guard<std::mutex> guard (state.lock);
    const auto id = notifier.showToast (title, message, std::make_unique<ToastHandler>());
    if (id != 0)
        state.ids.push_back (id);
}

void hideAllToasts()
{
    auto& state = getShownToastState();
    auto& notifier = DesktopNotifier::getInstance();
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
}

void ToastHandler::toastDismissed (DesktopNotifier::DismissalReason)
{
    auto& state = getShownToastState();
    std::lock_guard<std::mutex> guard (state.lock);
    state.ids.erase (std::remove (state.ids.begin(), state.ids.end(), id), state.ids.end());
}

std::vector<juce::int64> getShownToasts()
{
    auto& state = getShownToastState();
    std::lock_guard<std::mutex> guard (state.lock);
    return state.ids;
}

void resetToastsForTesting (std::function<juce::Time()> clock)
{
    DesktopNotifier::getInstance().reset();
    auto& state = getShownToastState();
    std::lock_guard<std::mutex> guard (state.lock);
    state.ids.clear();
    state.clock = std::move (clock);
}

} // namespace Talmo
