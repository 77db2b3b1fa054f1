#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** An unnamed event that one thread sets to wake another out of its waits, e.g. to end a listening thread at
    once instead of leaving it blocked until it is killed. Once set it stays set; it can be polled next to other
    file descriptors through getDescriptor(). */
class StopEvent
{
public:
    StopEvent();
    ~StopEvent();

    /** False when the system could not create the event. */
    bool isValid() const { return descriptor >= 0; }

    void signal();
    bool isSignalled() const;

    /** Waits up to the time given (negative: without limit); true when the event is set. */
    bool wait (int timeoutMs) const;

    int getDescriptor() const { return descriptor; }

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StopEvent)
};

} // namespace Talmo
