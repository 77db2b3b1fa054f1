#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Starts the desktop's web browser with these arguments, each arriving as given (never through a shell): the program
    the environment setting TALMO_BROWSER names, else xdg-open. It runs on in a session of its own with its output
    discarded and is not waited for. True when it could be started; a failure to start is logged. */
bool startDesktopBrowser (const juce::StringArray& arguments);

} // namespace Talmo
