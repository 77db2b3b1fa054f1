#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** True when the two texts hold the same letters whatever their case, in any script: each character is compared by
    its upper-case form as the system's Unicode tables give it (one character for one, so "ß" stays "ß"). The
    framework's own comparison leaves every letter outside ASCII as it is. Safe from any thread. */
bool sameTextIgnoringCase (juce::CharPointer_UTF8 a, juce::CharPointer_UTF8 b);

} // namespace Talmo
