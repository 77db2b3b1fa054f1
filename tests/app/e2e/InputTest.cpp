#include "AppHarness.h"

#include "support/StandinService.h"

#include <gtest/gtest.h>

using Talmo::Test::AppHarness;
using Talmo::Test::pixelAt;

namespace
{
/** Clicks and keys act when they are given, with the pointer held still afterwards. */
class Input : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (Talmo::Test::StandinService::shared().isRunning())
            << Talmo::Test::StandinService::shared().getStartError();
        ASSERT_TRUE (harness.serveCatalogue (AppHarness::runCatalogue()));
    }

    // The account menu opens below the picture and reaches past the window's right edge: its rows of light text
    // on the page's colour fill the window's last 150 pixels from 112 to 262 down, where the page shows the top
    // card's panel and the scroll bar otherwise.
    static bool showsAccountMenu (const juce::Image& shot)
    {
        if (!shot.isValid())
            return false;
        const juce::Rectangle<int> area { shot.getWidth() - 150, 112, 140, 150 };
        int page = 0, light = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto colour = juce::Colour (pixelAt (shot, x, y));
                page += colour == juce::Colour (AppHarness::pageColour) ? 1 : 0;
                light += colour.getBrightness() > 0.6f ? 1 : 0;
            }
        const int all = area.getWidth() * area.getHeight();
        return page > all * 7 / 10 && light > all / 40;
    }

    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
};

// One click, and the pointer rests on the picture.
TEST_F (Input, TheFirstClickOnTheAccountPictureOpensItsMenu)
{
    auto app = harness.launch();
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid());
    juce::Thread::sleep (1500); // pictures and pages settle
    ASSERT_FALSE (showsAccountMenu (harness.screenshotOfScreen (window, "before")));

    const auto bounds = AppHarness::windowBounds (window);
    ASSERT_TRUE (AppHarness::click (window, bounds.getWidth() - 32, 26 + 45));
    EXPECT_TRUE (showsAccountMenu (harness.waitForScreenWithMenus (window, "menu", showsAccountMenu, 5000)));
}
} // namespace
