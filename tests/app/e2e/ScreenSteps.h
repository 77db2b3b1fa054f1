#pragma once

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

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

/** Opens a menu and clicks the point of its item; again when the menu did not open or did not take the click. The
    shots go under the name. */
inline bool chooseFromMenu (AppHarness& harness, const juce::String& window, const std::function<bool()>& open,
                            const std::function<bool (const juce::Image&)>& showsMenu, juce::Point<int> target,
                            const juce::String& shotName)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (!open())
            return false;
        const auto menu = harness.waitForScreenWithMenus (window, shotName, showsMenu, 5000);
        if (!menu.isValid() || !showsMenu (menu))
            continue;

        // A menu takes no click in its first quarter of a second, and it looks at the button now and then: the
        // pointer rests on the item and holds the button down a moment, as a hand would.
        juce::Thread::sleep (400);
        AppHarness::runCommand ({ "xdotool", "mousemove", "--window", window, juce::String (target.x),
                                  juce::String (target.y) });
        juce::Thread::sleep (150);
        AppHarness::runCommand ({ "xdotool", "mousedown", "1" });
        juce::Thread::sleep (150);
        AppHarness::runCommand ({ "xdotool", "mouseup", "1" });
        const auto closed = harness.waitForScreenWithMenus (window, shotName + "-chosen",
                                                             [&] (const juce::Image& shot) { return !showsMenu (shot); },
                                                             3000);
        if (closed.isValid() && !showsMenu (closed))
            return true;
        AppHarness::key (window, "Escape");
    }
    return false;
}

/** The default button (the last) of a dialog of the main component, filled with the accent green, in a window shot
    at the default size; nothing while no dialog shows. */
inline std::optional<juce::Rectangle<int>> findDefaultDialogButton (const juce::Image& shot)
{
    constexpr juce::uint32 green = 0xff01e789;
    juce::Rectangle<int> found;
    int count = 0;
    for (int y = 300; y < 700; ++y)
        for (int x = 200; x < 900; ++x)
            if (channelDistance (pixelAt (shot, x, y), green) <= 40)
            {
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
                ++count;
            }
    if (found.getWidth() < 100 || found.getHeight() < 20 || count < found.getWidth() * found.getHeight() * 3 / 4)
        return std::nullopt;
    return found;
}

} // namespace Talmo::Test
