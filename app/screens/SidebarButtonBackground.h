#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace SidebarButtonBackground
{
/** The lit colour of a sidebar button; half of it under the mouse or while pressed. */
inline const juce::Colour lit{0xff252f3a};

/** Fills the button's bounds (corner radius `radius`) by the sidebar's rule: lit when toggled on, half lit under the
    mouse or while pressed, `idle` otherwise. Returns the colour used. */
inline juce::Colour fill (juce::Graphics& g, juce::Button& button, bool isHighlighted, bool isDown, float radius,
                          juce::Colour idle)
{
    const auto colour = button.getToggleState()          ? lit
                        : (isHighlighted || isDown) ? lit.withMultipliedAlpha (0.5f)
                                                    : idle;
    g.setColour (colour);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), radius);
    return colour;
}
} // namespace SidebarButtonBackground
