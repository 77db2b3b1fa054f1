/*
 * Routes addresses to the desktop browser through a replaceable function; only http and https
 * addresses reach startDesktopBrowser, and any other address is refused and logged.
 */
#include "OpenUrl.h"

#include "core/Logging.h"
#include "core/platform/DesktopBrowser.h"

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

    return startDesktopBrowser ({address});
}

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

} // namespace Talmo
