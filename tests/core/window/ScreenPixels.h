#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Talmo::Test
{

/** What the X server shows at a point of the screen, read back from the display itself: what a user would see,
    not what a component believes it painted. Transparent black when there is no display. */
juce::Colour screenColourAt (juce::Point<int> point);

} // namespace Talmo::Test
