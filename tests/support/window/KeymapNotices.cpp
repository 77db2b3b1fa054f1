// The window system's display object and its X library entry points are only declared when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "KeymapNotices.h"
#include "core/platform/QueuedInputPump.h"

namespace Talmo::Test
{

bool stopKeymapNotices (juce::ComponentPeer& window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getNativeHandle();
    {
        // The selection belongs to the framework's connection: every other kind of event stays selected.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, handle, &attributes) == 0)
            return false;
        XSelectInput (display, handle, attributes.your_event_mask & ~KeymapStateMask);
        XSync (display, False);
    }
    // The round trips may have read events into the library's queue, where nothing wakes the message loop.
    QueuedInputPump::dispatchQueuedInput();
    return true;
}

} // namespace Talmo::Test
