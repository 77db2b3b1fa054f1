#pragma once

#include <juce_events/juce_events.h>

namespace Talmo
{

/** Hands the window system input that the display connection's client library has already read. The message loop
    sleeps until the display connection can be read; a round trip made meanwhile (a timer asking where the pointer
    is) reads every event that came before its reply into the library's own queue, and nothing then wakes the loop
    for them: a click or key waits until the next input arrives. While a pump exists it looks at that queue every
    few milliseconds and hands what waits there on at once. Message thread only. */
class QueuedInputPump : private juce::Timer
{
public:
    QueuedInputPump();
    ~QueuedInputPump() override;

    /** Hands the events already read from the display connection to the window system; false when none waited
        (or there is no display). */
    static bool dispatchQueuedInput();

    static constexpr int intervalMs = 10;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueuedInputPump)
};

} // namespace Talmo
