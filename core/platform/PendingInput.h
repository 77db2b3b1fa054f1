#pragma once

namespace Talmo
{

/** Whether the display has sent the program events that the window system has not handled yet: read into the client
    library's queue already, or still unread on the display connection. Only looks: nothing is read, so the message
    loop still wakes for whatever waits on the connection. Message thread; false when there is no display. */
bool hasPendingWindowInput();

} // namespace Talmo
