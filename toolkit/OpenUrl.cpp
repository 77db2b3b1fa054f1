#include "OpenUrl.h"

#include "core/Logging.h"
#include "core/platform/ProcessRunner.h"

#include <cstdlib>

namespace Talmo
{

std::function<bool (const juce::String&)> openUrl = openUrlInBrowser;

bool openUrlInBrowser (const juce::String& address)
{
    if (!isWebAddress (address))
    {
        Logging::logMessage ("Not opening an address that is not a web address: " + address, Logging::error);
        return false;
    }

    const char* browser = std::getenv ("TALMO_BROWSER");
    const auto program =
        browser != nullptr && *browser != 0 ? juce::String::fromUTF8 (browser) : juce::String ("xdg-open");

    // The program runs on in a session of its own; whatever it prints is of no use here.
    const auto result = ProcessRunner::spawn ({program, address}, false, ProcessRunner::Output::discard);
    if (!result.started)
        Logging::logMessage ("Could not open " + address + " in the browser: " + result.errorText, Logging::error);
    return result.started;
}

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

} // namespace Talmo
