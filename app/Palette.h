/*
 * Fixed ARGB colours shared across screens as inline constants, each with a single definition
 * across translation units. Several share one value, such as text, sidebarText, scrollBarThumb and
 * controlForeground, so changing one leaves the others as they are.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The application's colours, read by every screen.
namespace Palette
{
inline const juce::Colour sidebarBackground { 0xff13161b };
inline const juce::Colour glow { 0xff143646 };
inline const juce::Colour contentBackground { 0xff191f26 };
inline const juce::Colour scrollBarThumb { 0xff94aac2 };
inline const juce::Colour scrollBarBackground { 0x66000000 };
inline const juce::Colour sidebarButton { 0xff252f3a };
inline const juce::Colour sidebarText { 0xff94aac2 };
inline const juce::Colour text { 0xff94aac2 };
inline const juce::Colour controlBackground { 0x26000000 };
inline const juce::Colour controlForeground { 0xff94aac2 };
inline const juce::Colour headerShade { 0x26000000 };
inline const juce::Colour panelShade { 0x26000000 };
inline const juce::Colour queueButtonShade { 0xff0e1014 };
} // namespace Palette
