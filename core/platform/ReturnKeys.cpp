// The window system's display object and its X library entry points are only declared when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/keysym.h>

#include "core/platform/ReturnKeys.h"

namespace Talmo
{

namespace
{
constexpr KeySym returnKeySyms[] = {XK_Return, XK_KP_Enter};

/** The framework's code for a key of the X keyboard's function range: the symbol's low byte with the flag that its
    keypad codes carry (Return alone is a plain code). */
int frameworkKeyCode (KeySym sym)
{
    if (sym == XK_Return)
        return juce::KeyPress::returnKey;
    return (int) (sym & 0xff) | (juce::KeyPress::numberPad0 & ~0xff);
}
} // namespace

bool isAnyReturnKeyDown()
{
    for (const auto sym : returnKeySyms)
        if (juce::KeyPress::isKeyCurrentlyDown (frameworkKeyCode (sym)))
            return true;
    return false;
}

bool isAnyReturnKeyDownOnDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* windowDisplay = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (windowDisplay == nullptr)
        return false;

    // A round trip on the framework's connection would read the events that came before the answer into its queue,
    // where nothing wakes the message loop for them: the same display, asked on a connection of its own.
    auto* display = XOpenDisplay (DisplayString (windowDisplay));
    if (display == nullptr)
        return false;

    char keys[32] = {};
    XQueryKeymap (display, keys);
    bool down = false;
    for (const auto sym : returnKeySyms)
        if (const auto code = XKeysymToKeycode (display, sym); code != 0)
            down = down || (keys[code / 8] & (1 << (code % 8))) != 0;
    XCloseDisplay (display);
    return down;
}

} // namespace Talmo
