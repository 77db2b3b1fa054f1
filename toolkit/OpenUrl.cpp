#include "OpenUrl.h"

namespace Talmo
{

std::function<bool (const juce::String&)> openUrl = [] (const juce::String& address)
{ return juce::URL (address).launchInDefaultBrowser(); };

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

} // namespace Talmo
