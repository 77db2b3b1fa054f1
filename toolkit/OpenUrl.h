#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace Talmo
{

/** Opens an address in the user's default web browser; true when the browser could be asked. Replaceable, so that
    tests see which address would be opened instead of starting a browser; openUrlInBrowser is the default. */
extern std::function<bool (const juce::String& address)> openUrl;

/** Hands an http or https address to the desktop's browser (startDesktopBrowser) as its one argument, never through
    a shell, so nothing in the address is run. Other addresses are refused and logged. True when the browser could be
    started; it is not waited for. */
bool openUrlInBrowser (const juce::String& address);

/** Whether an address may be handed to the browser: only http and https. */
bool isWebAddress (const juce::String& address);

} // namespace Talmo
