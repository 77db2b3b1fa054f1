#pragma once

namespace Talmo
{

/** Makes the window system report a key held down as further presses of that key only. By default the display sends
    a release before every repeated press, and the framework, which tells the two apart by looking for the press
    among the events already received, takes the release for the key being let go whenever the press has not come
    in yet: a held key then seems pressed anew at every repeat. Afterwards a release always means that the key was
    let go, whatever the repeat rate. Message thread; call once the display is wanted (it is opened when needed).
    False when there is no display or it cannot do this. */
bool reportHeldKeysAsPressesOnly();

} // namespace Talmo
