#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Removes // and block comments from JSON text so that hand-edited settings files parse. Comment markers inside
    strings stay, so an address in a value keeps its double slash. */
juce::String stripJsonComments (const juce::String& text);

} // namespace Talmo
