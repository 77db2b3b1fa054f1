#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Talmo::Test
{

/** A top-level window of another client of the display, as another program's would be: while it has the keyboard
    focus, keys go to it and the program under test hears nothing of them. Test thread. */
class ForeignWindow
{
public:
    /** Opens a connection of its own and shows a small window; isOpen tells whether that worked. */
    ForeignWindow();
    ~ForeignWindow();

    bool isOpen() const;

    /** Gives the keyboard focus to this window; true once the display has done so. */
    bool takeFocus();

    /** Gives the keyboard focus to another window by its native handle (a peer's), as a click on it would. */
    bool giveFocusTo (void* nativeWindowHandle);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (ForeignWindow)
};

} // namespace Talmo::Test
