#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** True when the text holds a control character (below 0x20, or DEL). Names and paths read from outside are
    refused with one: they could break a path apart or forge log lines. */
inline bool hasControlCharacter (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

} // namespace Talmo
