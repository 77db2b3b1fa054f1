// The window system's display object and its X library entry points are only declared when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/platform/QueuedInputPump.h"

// The hook that runs the handler the message loop keeps for a file descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace Talmo
{

QueuedInputPump::QueuedInputPump()
{
    startTimer (intervalMs);
}

QueuedInputPump::~QueuedInputPump()
{
    stopTimer();
}

bool QueuedInputPump::dispatchQueuedInput()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // Only what is queued already: asking the connection for more would make a system call on every tick.
    auto* x = juce::X11Symbols::getInstance();
    if (x->xEventsQueued (display, QueuedAlready) <= 0)
        return false;

    // The connection's own handler takes events until the queue and the connection are empty.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    return true;
}

void QueuedInputPump::timerCallback()
{
    dispatchQueuedInput();
}

} // namespace Talmo
