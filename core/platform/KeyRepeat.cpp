// The window system's display object and its X library entry points are only declared when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/XKBlib.h>

#include "core/platform/KeyRepeat.h"

namespace Talmo
{

bool reportHeldKeysAsPressesOnly()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // The setting belongs to this connection: it is the one the framework reads its keyboard events from.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    XkbSetDetectableAutoRepeat (display, True, &supported);
    return supported == True;
}

} // namespace Talmo
