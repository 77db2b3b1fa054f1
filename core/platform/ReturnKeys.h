#pragma once

namespace Talmo
{

/** The keys that reach components as Return: the main Return key and the keypad's Enter, which the window system
    hands on as Return too. */

/** Whether one of them is down as the window's keyboard events have left it: from the press the window handled to
    the release it handled. A key let go while another program had the keyboard stays down here. Message thread. */
bool isAnyReturnKeyDown();

/** Whether one of them is down on the display now, whichever program has the keyboard. Asked on a connection of its
    own, so that the events the window has not read yet stay where the message loop looks for them. Message thread;
    false when there is no display. */
bool isAnyReturnKeyDownOnDisplay();

} // namespace Talmo
