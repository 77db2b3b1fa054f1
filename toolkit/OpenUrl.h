#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace Talmo
{

/** Opens an address in the user's default web browser; true when the browser could be asked. Replaceable, so that
    tests see which address would be opened instead of starting a browser. */
extern std::function<bool (const juce::String& address)> openUrl;

/** Whether an address may be handed to the browser: only http and https. */
bool isWebAddress (const juce::String& address);

} // namespace Talmo
