#pragma once

// Helpers of the application's headless tests, on top of the toolkit's painting helpers.
#include <climits>
#include <functional>

#include "toolkit/ToolkitTestSupport.h"

namespace Talmo::Test
{

/** How many pixels of the image inside `area` satisfy `test`. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                        const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++n;
    return n;
}

/** How many pixels of the area lie within `tolerance` of the colour. */
inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3)
{
    return countPixels (image, area, [&] (juce::Colour c) { return (bool) coloursClose (c, colour, tolerance); });
}

/** The smallest rectangle holding every pixel of the area that satisfies `test` (empty when none does). */
inline juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> area,
                                            const std::function<bool (juce::Colour)>& test)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x + 1);
                bottom = juce::jmax (bottom, y + 1);
            }
    if (left == INT_MAX)
        return {};
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
}

} // namespace Talmo::Test
