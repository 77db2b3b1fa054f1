/*
 * Switches on the display's auto-repeat while the object lives, both globally and for the keycodes
 * of Return and the keypad's Enter. Afterwards it switches off only what was off before. Each call
 * opens a short-lived connection of its own. whyNotRepeating checks the state again and compares
 * the display's repeat delay and interval with how long a test holds a key.
 */
#include "ScopedKeyRepeat.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace Talmo::Test
{
namespace
{
// A connection of its own: the keyboard's controls belong to the display, not to a client.
struct Connection
{
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Display* display;
};

void setKeyRepeat (Display* display, int keycode, bool on)
{
    XKeyboardControl control{};
    control.key = keycode;
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl (display, KBKey | KBAutoRepeatMode, &control);
}

bool repeatsKey (const XKeyboardState& state, int keycode)
{
    // auto_repeats holds one bit per keycode, eight to a byte: keycode 36 is bit 4 of byte 4.
    return (state.auto_repeats[keycode / 8] & (1 << (keycode % 8))) != 0;
}

// Both keys that reach the program as Return.
constexpr KeySym returnKeys[ScopedKeyRepeat::keyCount] = {XK_Return, XK_KP_Enter};

bool returnKeysRepeat (Display* display)
{
    XKeyboardState state{};
    XGetKeyboardControl (display, &state);
    // Global repeat must be on as well as each key's own bit.
    bool all = state.global_auto_repeat == AutoRepeatModeOn;
    for (const auto sym : returnKeys)
        all = all && repeatsKey (state, XKeysymToKeycode (display, sym));
    return all;
}
} // namespace

ScopedKeyRepeat::ScopedKeyRepeat()
{
    Connection c;
    if (c.display == nullptr)
        return;
    XKeyboardState state{};
    XGetKeyboardControl (c.display, &state);
    wasOn = state.global_auto_repeat == AutoRepeatModeOn;
    if (!wasOn)
        XAutoRepeatOn (c.display);
    for (int i = 0; i < keyCount; ++i)
    {
        const auto keycode = XKeysymToKeycode (c.display, returnKeys[i]);
        // Each key's earlier state is kept so the destructor switches off only keys this object
        // switched on.
        keyWasOn[i] = repeatsKey (state, keycode);
        if (!keyWasOn[i])
            setKeyRepeat (c.display, keycode, true);
    }
    XSync (c.display, False);
}

ScopedKeyRepeat::~ScopedKeyRepeat()
{
    Connection c;
    if (c.display == nullptr)
        return;
    for (int i = 0; i < keyCount; ++i)
        if (!keyWasOn[i])
            setKeyRepeat (c.display, XKeysymToKeycode (c.display, returnKeys[i]), false);
    if (!wasOn)
        XAutoRepeatOff (c.display);
    XSync (c.display, False);
}

juce::String ScopedKeyRepeat::whyNotRepeating (int holdMs) const
{
    Connection c;
    if (c.display == nullptr)
        return "no display";
    if (!returnKeysRepeat (c.display))
        return "the display does not repeat Return and the keypad's Enter";
    unsigned int delay = 0, interval = 0;
    if (!XkbGetAutoRepeatRate (c.display, XkbUseCoreKbd, &delay, &interval))
        return "the display does not tell its repeat rate";
    // The hold must outlast the delay plus five intervals: with a 660 ms delay and a 40 ms
    // interval, any hold up to 860 ms is refused.
    if ((int) (delay + 5 * interval) >= holdMs)
        return "the display repeats a key only after " + juce::String (delay) + " ms";
    return {};
}

} // namespace Talmo::Test
