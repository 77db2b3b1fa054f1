/*
 * Tests the main window's static helpers: choosing the first bounds from a saved "x y w h" string
 * and a list of displays, the default size, a one-off copy of user content out of 32-character
 * folders, and one tooltip window shared while anyone holds it. Each helper is called directly
 * with made-up displays or sandbox files, without opening a window.
 */
#include "app/NimbraApplication.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

namespace
{
using Window = NimbraApplication::MainWindow;
using Displays = std::vector<Window::DisplayArea>;

// A stored rectangle is used only when it lies wholly inside one display; anything else falls back
// to the centred default.
TEST (MainWindowPlacement, StoredPlaceIsKeptOnlyWhollyInsideOneDisplay)
{
    const Displays one { { { 0, 0, 1280, 1000 }, true } };
    const Displays two { { { 0, 0, 1280, 1000 }, true }, { { 1280, 0, 1920, 1080 }, false } };
    const Displays none;
    // Without a primary display the default still gets centred, on the only display there is.
    const Displays noPrimary { { { 0, 0, 1000, 800 }, false } };

    struct Case
    {
        const char* name;
        Displays displays;
        const char* windowPos;
        juce::Rectangle<int> expected;
        bool centred;
    };
    // Default: 1113 wide, 90 % of the primary user height (900 of 1000), centred on the primary display.
    const juce::Rectangle<int> centredOnOne { 84, 50, 1113, 900 };
    // Centring on the 1280 × 1000 display gives (1280 − 1113) / 2 = 83.5, which rounds to 84, and
    // (1000 − 900) / 2 = 50. With no display at all the default is 1113 × 972, centred on the
    // origin: −556 and −486. On the non-primary 1000 × 800 display it is 500 − 556.5 = −56.5,
    // giving −56, and 400 − 486 = −86.
    const std::vector<Case> cases {
        { "nothing stored", one, "", centredOnOne, true },
        { "restored", one, "10 20 1150 700", { 10, 20, 1150, 700 }, false },
        { "edges touching the display", one, "0 0 1280 1000", { 0, 0, 1280, 1000 }, false },
        { "one pixel over the bottom", one, "0 1 1280 1000", centredOnOne, true },
        { "stale: a display since removed", one, "5000 100 1200 800", centredOnOne, true },
        { "on the second display", two, "1400 50 1200 800", { 1400, 50, 1200, 800 }, false },
        { "across both displays", two, "1000 50 1200 800", centredOnOne, true },
        { "unreadable", one, "left top", centredOnOne, true },
        { "empty rectangle", one, "10 10 0 0", centredOnOne, true },
        { "no display at all", none, "10 20 1150 700", { -556, -486, 1113, 972 }, true },
        { "no primary display", noPrimary, "", { -56, -86, 1113, 972 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The empty third argument is the window frame's border.
        const auto placement = Window::computeInitialBounds (c.displays, c.windowPos, {});
        EXPECT_EQ (placement.bounds, c.expected);
        EXPECT_EQ (placement.centred, c.centred);
    }
}

TEST (MainWindowPlacement, DefaultSizeFollowsTheFrameAndThePrimaryDisplay)
{
    const Displays displays { { { 0, 0, 800, 600 }, false }, { { 800, 0, 1920, 1055 }, true } };
    // 1055 × 0.9 = 949.5, rounded to the nearest.
    EXPECT_EQ (Window::defaultSize (displays, {}), juce::Rectangle<int> (0, 0, 1113, 950));
    // The frame's left and right borders (4 + 6) widen the default to 1123; the top and bottom
    // borders leave the height at 950.
    EXPECT_EQ (Window::defaultSize (displays, juce::BorderSize<int> (30, 4, 4, 6)),
               juce::Rectangle<int> (0, 0, 1123, 950));
    // With no displays the height falls back to 972.
    EXPECT_EQ (Window::defaultSize ({}, {}), juce::Rectangle<int> (0, 0, 1113, 972));

    // An "fs" prefix restores full screen, which is not counted as centred.
    const auto fullScreen = Window::computeInitialBounds (displays, "fs 900 10 1200 800", {});
    EXPECT_TRUE (fullScreen.fullScreen);
    EXPECT_FALSE (fullScreen.centred);
}

TEST (MainWindowUserContent, CopiesOnlyFromThirtyTwoCharacterFoldersAndKeepsNewerTargets)
{
    Talmo::Test::TestSandbox sandbox;
    const auto data = sandbox.folder ("data");
    // Folder names of 31, 32 and 33 characters; only the 32-character one may be copied from.
    const auto folderOf = [&data] (int length) { return data.getChildFile (juce::String::repeatedString ("a", length)); };

    const auto write = [] (const juce::File& file, const juce::String& text, juce::int64 msAgo)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
        // Backdates the file by `msAgo` milliseconds so the copy can compare modification times.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time (juce::Time::currentTimeMillis() - msAgo)));
    };

    write (folderOf (31).getChildFile ("short.txt"), "31", 0);
    write (folderOf (33).getChildFile ("long.txt"), "33", 0);
    write (folderOf (32).getChildFile ("fresh.txt"), "new", 0);
    write (folderOf (32).getChildFile ("sub/deep.txt"), "deep", 0);

    // Targets already there: older (replaced), as new (kept), newer (kept).
    write (folderOf (32).getChildFile ("older.txt"), "source", 10000);
    write (data.getChildFile ("older.txt"), "target", 20000);
    write (folderOf (32).getChildFile ("equal.txt"), "source", 10000);
    write (data.getChildFile ("equal.txt"), "target", 10000);
    write (folderOf (32).getChildFile ("newer.txt"), "source", 20000);
    write (data.getChildFile ("newer.txt"), "target", 10000);

    // The data folder is both the place searched for 32-character folders and the copy's target.
    Window::moveUserContentOnce (data);

    EXPECT_FALSE (data.getChildFile ("short.txt").exists());
    EXPECT_FALSE (data.getChildFile ("long.txt").exists());
    EXPECT_EQ (data.getChildFile ("fresh.txt").loadFileAsString(), "new");
    EXPECT_EQ (data.getChildFile ("sub/deep.txt").loadFileAsString(), "deep");
    EXPECT_EQ (data.getChildFile ("older.txt").loadFileAsString(), "source");
    // Equal times keep the target, so a target is replaced only when the source is strictly newer.
    EXPECT_EQ (data.getChildFile ("equal.txt").loadFileAsString(), "target");
    EXPECT_EQ (data.getChildFile ("newer.txt").loadFileAsString(), "target");
    // The source file still exists afterwards, so content is copied rather than moved.
    EXPECT_TRUE (folderOf (32).getChildFile ("fresh.txt").exists()) << "nothing is moved";
}

TEST (MainWindowTooltip, OneSharedWindowWhileHeld)
{
    auto first = Window::getSharedTooltipWindow();
    auto second = Window::getSharedTooltipWindow();
    EXPECT_EQ (first.get(), second.get());

    // A weak pointer expires only once no shared holder is left, which shows that the shared
    // window is released with the last caller.
    std::weak_ptr<juce::TooltipWindow> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (watch.expired());
}
} // namespace
