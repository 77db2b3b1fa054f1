#pragma once

#include "core/platform/DesktopNotifier.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <vector>

namespace Talmo
{

/** Desktop notifications of the application: finished downloads are announced with a two-line notification, and
    every notification still showing is taken away when the product manager goes. The first notification of a run
    fixes the application name and id that all later ones carry.

    Returns at once: the notification is shown on the notifier's thread, and its id is listed once the service
    has answered. */
void showToast (const juce::String& appName, const juce::String& title, const juce::String& message);

/** Takes every notification of this run that is still showing off the desktop, after every notification asked
    for before; waits for that up to 5 s. */
void hideAllToasts();

/** Keeps the list of showing notifications up to date when one goes away by itself or by the user's hand. */
class ToastHandler : public DesktopNotifier::Handler
{
public:
    ToastHandler() = default;

    /** Called on the notifier's thread: removes this notification's id from the list of shown ones. */
    void toastDismissed (DesktopNotifier::DismissalReason reason) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToastHandler)
};

/** "Talmo.<app>.<app>.<YYYYMMDD>": the application id, dated by the first notification of the run. */
juce::String makeToastApplicationId (const juce::String& appName, juce::Time firstToast);

/** The ids of the notifications shown and not yet gone, in the order shown. */
std::vector<juce::int64> getShownToasts();

/** Waits until every notification asked for so far has been handled by the notifier's thread. For tests. */
bool waitForToastsForTesting (int timeoutMs = 30000);

/** Forgets the run's notifications and the notifier's initialisation, and sets the clock that dates the
    application id (the current time when empty). For tests. */
void resetToastsForTesting (std::function<juce::Time()> clock = {});

} // namespace Talmo
