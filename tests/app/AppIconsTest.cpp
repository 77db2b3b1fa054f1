// The icons: each is drawn inside its box, and filled where it should be solid and open where it should be hollow
// (a wrong winding rule fills rings and holes solid).
#include <gtest/gtest.h>

#include "PaintProbes.h"
#include "app/AppIcons.h"

namespace
{
using Talmo::Test::isClear;

// The icon painted 4 times its size: each unit of its 24 x 24 box is 4 pixels.
juce::Image paintIcon (const juce::Path& icon)
{
    return Talmo::Test::paintImage (96, 96,
                                    [&] (juce::Graphics& g)
                                    {
                                        g.setColour (juce::Colours::white);
                                        g.fillPath (icon, juce::AffineTransform::scale (4.0f));
                                    });
}

TEST (AppIcons, EachKeepsToItsBoxAndIsSolidOrOpenWhereItShouldBe)
{
    struct Probe
    {
        float x, y; // in the 24 x 24 box
        bool solid;
    };
    struct Case
    {
        const char* name;
        const juce::Path& icon;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"grid", AppIcons::grid, {{4, 4, true}, {12, 12, true}, {20, 20, true}, {8, 8, false}}},
        {"list", AppIcons::list, {{12, 5.5f, true}, {12, 18.5f, true}, {12, 8.5f, false}}},
        {"queue", AppIcons::queue, {{12, 5, true}, {2.5f, 17, true}, {12, 21, true}, {5, 8, false}, {6, 18, false}}},
        {"logoSymbol", AppIcons::logoSymbol, {{1, 12, true}, {12, 4, false}, {15.5f, 12, true}, {8, 8, false}}},
        {"menu", AppIcons::menu, {{12, 5.5f, true}, {12, 19.5f, true}, {12, 9, false}}},
        {"search", AppIcons::search, {{2, 9, true}, {9, 9, false}, {19, 19, true}, {20, 4, false}}},
        {"settings", AppIcons::settings, {{12, 12, false}, {12, 5, true}, {12, 1, true}}},
        {"emblem", AppIcons::emblem, {{12, 12, true}, {12, 1.5f, true}, {12, 5.5f, false}}},
        {"cancel", AppIcons::cancel, {{12, 12, true}, {1.5f, 12, true}, {12, 5, false}, {5, 12, false}}},
        {"check", AppIcons::check, {{9, 18.5f, true}, {15, 12, true}, {6, 6, false}, {16, 19, false}}},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (c.icon.isEmpty()) << c.name;
        EXPECT_TRUE (juce::Rectangle<float> (0, 0, 24, 24).contains (c.icon.getBounds())) << c.name;
        const auto image = paintIcon (c.icon);
        for (const auto& p : c.probes)
            EXPECT_EQ (!isClear (image.getPixelAt ((int) (p.x * 4), (int) (p.y * 4))), p.solid)
                << c.name << " at " << p.x << "," << p.y;
    }
}

TEST (AppIcons, LogotypeIsOneLineOfFiveLetters)
{
    const auto bounds = AppIcons::logoType.getBounds();
    EXPECT_LE (bounds.getHeight(), 24.0f);
    EXPECT_GT (bounds.getWidth(), 2.5f * bounds.getHeight());

    // Five letters: five runs of ink along the x-height line, with gaps between them.
    const auto scale = 4.0f;
    const auto image =
        Talmo::Test::paintImage ((int) (bounds.getRight() * scale) + 4, 100,
                                 [&] (juce::Graphics& g)
                                 {
                                     g.setColour (juce::Colours::white);
                                     g.fillPath (AppIcons::logoType, juce::AffineTransform::scale (scale));
                                 });
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        bool ink = false;
        for (int y = 0; y < image.getHeight() && !ink; ++y)
            ink = !isClear (image.getPixelAt (x, y));
        runs += (ink && !inRun) ? 1 : 0;
        inRun = ink;
    }
    EXPECT_EQ (runs, 5);
}

} // namespace
