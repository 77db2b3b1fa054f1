// JUCE installs its X error handlers and makes Xlib thread-safe only inside a JUCEApplication. Test binaries have
// none, so without this the first harmless X error (common without a window manager) ends the process. It runs
// during static initialisation, before main initialises JUCE; it does nothing when there is no display.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

const bool xPrepared = []
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    return true;
}();
} // namespace
