#pragma once

#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Signals without payload between the processes of this user: send(name) pulses the name once, and every
    process listening to that name gets its callback on the message thread. May be called from any thread. */
class GlobalNotifications
{
public:
    GlobalNotifications();
    ~GlobalNotifications();

    /** Pulses the name once in the background; dropped while a pulse of the same name is still running. */
    void send (const juce::String& name);

    /** Every later pulse of the name calls the callback on the message thread; replaces an earlier callback. */
    void listen (const juce::String& name, std::function<void()> callback);

    /** Ends listening to the name; does nothing for a name not listened to. */
    void stopListening (const juce::String& name);

    /** A listener beside every other one of the same name (listen replaces, this adds), for questions that may be
        asked from several threads at once: each pulse of the name that was set at or after `notBeforeMs`
        (milliseconds since 1970, as juce::Time::currentTimeMillis) calls the callback on the message thread. A pulse
        set earlier and still showing is passed over, and does not make the listener miss the next one. Returns
        the key for removeListener. With onMessageThread false the callback runs on the listener's own thread as
        soon as the pulse is seen, so that a busy message thread cannot delay it; it must then be thread-safe, and
        it never runs once removeListener has returned. */
    int addListener (const juce::String& name, std::function<void()> callback, juce::int64 notBeforeMs = 0,
                     bool onMessageThread = true);

    /** Ends the listener of addListener; does nothing for a key that is not listening. */
    void removeListener (int key);

    class Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalNotifications)
};

} // namespace Talmo
