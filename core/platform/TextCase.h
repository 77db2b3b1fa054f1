#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** True when the two texts hold the same letters whatever their case, in any script. Both are compared in Unicode's
    full case folding, where one letter may stand for several: "ß" equals "SS" and "ss", the ligature "ﬁ" equals "FI",
    the final sigma equals the other sigmas. The folding is the default one of every language (so "İ" folds to "i"
    with a combining dot above, not to the Turkish "i"). The framework's own comparison leaves every letter outside
    ASCII as it is. Safe from any thread. */
bool sameTextIgnoringCase (juce::CharPointer_UTF8 a, juce::CharPointer_UTF8 b);

/** The text in the same full case folding: two texts are the same by sameTextIgnoringCase exactly when their folded
    forms are equal, so it serves as a key. Safe from any thread. */
juce::String foldedCase (const juce::String& text);

} // namespace Talmo
