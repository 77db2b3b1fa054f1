#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo::Test
{

/** Has the display stop sending the window the keyboard's state when it gets the focus (the framework sets its key
    state from that notice): the window then learns of keys only from its own key events, as when a key's release
    is lost while another program has the keyboard. True when done. Message thread. */
bool stopKeymapNotices (juce::ComponentPeer& window);

} // namespace Talmo::Test
