#pragma once

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace Talmo::Test
{

/** The largest difference of the colour channels of two pixels (0xAARRGGBB, alpha ignored). */
inline int channelDistance (juce::uint32 a, juce::uint32 b)
{
    int distance = 0;
    for (int shift : { 0, 8, 16 })
        distance = juce::jmax (distance, std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));
    return distance;
}

/** How many pixels of the area lie within the tolerance of the colour. */
inline int countNear (const juce::Image& shot, juce::Rectangle<int> area, juce::uint32 colour, int tolerance = 40)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += channelDistance (pixelAt (shot, x, y), colour) <= tolerance ? 1 : 0;
    return count;
}

/** Waits for the screen to show what the condition looks for; a failure of the test when it does not. */
inline juce::Image waitForShown (AppHarness& harness, const juce::String& window, const juce::String& name,
                                 const std::function<bool (const juce::Image&)>& condition, int timeoutMs = 30000)
{
    auto shot = harness.waitForScreen (window, name, condition, timeoutMs);
    EXPECT_TRUE (shot.isValid() && condition (shot)) << "the screen did not show: " << name;
    return shot;
}

/** Clicks until the screen shows what the click leads to: now and then a click under the virtual display is lost. */
inline bool clickUntilShown (AppHarness& harness, const juce::String& window, juce::Point<int> at,
                             const juce::String& shotName, const std::function<bool (const juce::Image&)>& condition)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (!AppHarness::click (window, at.x, at.y))
            return false;
        const auto shot = harness.waitForScreen (window, shotName, condition, 5000);
        if (shot.isValid() && condition (shot))
            return true;
    }
    ADD_FAILURE() << "the screen did not show: " << shotName;
    return false;
}

} // namespace Talmo::Test
