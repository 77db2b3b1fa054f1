#pragma once

#include <juce_core/juce_core.h>

namespace Talmo::Test
{

/** The display's keyboard repeat switched on for Return and the keypad's Enter while it lives, with the display's own
    delay and rate, and put back as it was afterwards: a held key is then repeated as a person's keyboard repeats it. */
class ScopedKeyRepeat
{
public:
    ScopedKeyRepeat();
    ~ScopedKeyRepeat();

    /** Empty when both keys repeat on the display after a delay a held key outlasts; otherwise why not. */
    juce::String whyNotRepeating (int holdMs) const;

    static constexpr int keyCount = 2;

private:
    bool wasOn = true;
    bool keyWasOn[keyCount] = {true, true};

    JUCE_DECLARE_NON_COPYABLE (ScopedKeyRepeat)
};

} // namespace Talmo::Test
