#include "DesktopBrowser.h"

#include "ProcessRunner.h"

#include <cstdlib>

namespace Talmo
{

bool startDesktopBrowser (const juce::StringArray& arguments)
{
    const char* browser = std::getenv ("TALMO_BROWSER");
    juce::StringArray commandLine (browser != nullptr && *browser != 0 ? juce::String::fromUTF8 (browser)
                                                                       : juce::String ("xdg-open"));
    commandLine.addArray (arguments);

    // Whatever the browser prints is of no use here; spawn logs a failure to start.
    return ProcessRunner::spawn (commandLine, false, ProcessRunner::Output::discard).started;
}

} // namespace Talmo
