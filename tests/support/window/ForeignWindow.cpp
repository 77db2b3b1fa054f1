/*
 * Opens an X connection of its own, apart from the framework's, and maps a 120 by 80 window there,
 * so a test can move the keyboard focus to another client and back. Connection owns the display
 * and the window and closes both when the ForeignWindow goes; focusTo retries until the server
 * reports the target focused.
 */
#include "ForeignWindow.h"

#include <X11/Xlib.h>

namespace Talmo::Test
{

struct ForeignWindow::Connection
{
    Display* display = XOpenDisplay (nullptr);
    Window window = 0;

    ~Connection()
    {
        if (display == nullptr)
            return;
        if (window != 0)
            XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    bool focusTo (Window target)
    {
        // Without a window manager the display hands the focus over at once; a window not yet viewable refuses it.
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            XWindowAttributes attributes{};
            // A failed query or an unmapped window is retried, since only a viewable window can
            // take the focus.
            if (XGetWindowAttributes (display, target, &attributes) != 0 && attributes.map_state == IsViewable)
            {
                XSetInputFocus (display, target, RevertToParent, CurrentTime);
                // XSync makes the server handle the request before the focus is read back.
                XSync (display, False);
                Window focused = 0;
                int revert = 0;
                XGetInputFocus (display, &focused, &revert);
                if (focused == target)
                    return true;
            }
            // 200 tries of 10 ms: about two seconds in all.
            juce::Thread::sleep (10);
        }
        return false;
    }
};

ForeignWindow::ForeignWindow() : connection (std::make_unique<Connection>())
{
    auto* display = connection->display;
    if (display == nullptr)
        return;
    connection->window =
        XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 120, 80, 0, 0, WhitePixel (display, 0));
    XMapRaised (display, connection->window);
    XSync (display, False);
}

ForeignWindow::~ForeignWindow() = default;

bool ForeignWindow::isOpen() const
{
    return connection->window != 0;
}

bool ForeignWindow::takeFocus()
{
    return isOpen() && connection->focusTo (connection->window);
}

bool ForeignWindow::giveFocusTo (void* nativeWindowHandle)
{
    return connection->display != nullptr && connection->focusTo ((Window) (juce::pointer_sized_uint) nativeWindowHandle);
}

} // namespace Talmo::Test
