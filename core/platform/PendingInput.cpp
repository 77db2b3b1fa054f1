// The window system's display object and its X library entry points are only declared when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/ioctl.h>

#include "core/platform/PendingInput.h"

namespace Talmo
{

bool hasPendingWindowInput()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // Asking the connection itself (a round trip, or the library's pending count) would read waiting events into
    // the library's queue without the connection becoming readable again: the message loop, which sleeps until it
    // is, would leave them there until the next event came. So: the queue as it is, and the bytes the socket holds.
    // Unread bytes may also be an answer that another thread is about to read: that errs towards input waiting.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    if (x->xEventsQueued (display, QueuedAlready) > 0)
        return true;
    int unread = 0;
    return ioctl (x->xConnectionNumber (display), FIONREAD, &unread) == 0 && unread > 0;
}

} // namespace Talmo
