// Rounded rectangles with corner flags, opacity from enablement, and the colour helpers.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/Shapes.h"
#include "toolkit/ToolkitColours.h"

namespace
{
using namespace Talmo;
using Talmo::Test::coloursClose;
using Talmo::Test::isClear;
using Talmo::Test::paintImage;

// Fully opaque, so a painted pixel differs clearly from a clear one.
const juce::Colour red (0xffff0000);

TEST (RoundedRectangles, CornerFlagsPickTheRoundedCorners)
{
    struct Case
    {
        int corners;
        bool topLeft, topRight, bottomRight, bottomLeft; // rounded?
    };
    // The cases read as bit flags: 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left. So 3
    // rounds the top pair, 12 the bottom pair and 5 two opposite corners.
    const Case cases[] = {
        {3, true, true, false, false},  {15, true, true, true, true},  {0, false, false, false, false},
        {12, false, false, true, true}, {5, true, false, true, false},
    };
    for (const auto& c : cases)
    {
        const auto image = paintImage (40, 30,
                                       [&] (juce::Graphics& g) {
                                           // Radius 8, with an empty outline colour and zero
                                           // outline thickness, so only the fill is drawn.
                                           fillRoundedRectangle (g, {0, 0, 40, 30}, red, 8.0f, c.corners, {}, 0.0f);
                                       });
        EXPECT_EQ (isClear (image.getPixelAt (0, 0)), c.topLeft) << c.corners;
        EXPECT_EQ (isClear (image.getPixelAt (39, 0)), c.topRight) << c.corners;
        EXPECT_EQ (isClear (image.getPixelAt (39, 29)), c.bottomRight) << c.corners;
        EXPECT_EQ (isClear (image.getPixelAt (0, 29)), c.bottomLeft) << c.corners;
        EXPECT_TRUE (coloursClose (image.getPixelAt (20, 15), red));
    }
}

TEST (RoundedRectangles, HalfSizeCornersOnAllFourMakeACircle)
{
    const auto image = paintImage (40, 40,
                                   [] (juce::Graphics& g) {
                                       // A radius of half the 40-pixel side on all four corners
                                       // leaves no straight edges.
                                       fillRoundedRectangle (g, {0, 0, 40, 40}, red, 20.0f, 15, {}, 0.0f);
                                   });
    // On the circle's diagonal: inside at radius 18, outside at radius 22.
    const float d18 = 20.0f - 18.0f / std::sqrt (2.0f), d21 = 20.0f - 22.0f / std::sqrt (2.0f);
    // 20 - 18/√2 ≈ 7.27, so pixel (7, 7) lies inside. The tolerance allows for antialiasing near
    // the curve.
    EXPECT_TRUE (coloursClose (image.getPixelAt ((int) d18, (int) d18), red, 40));
    // 20 - 22/√2 ≈ 4.44, so pixel (4, 4) lies outside the circle.
    EXPECT_TRUE (isClear (image.getPixelAt ((int) d21, (int) d21)));
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 1), red, 10)); // the top of the circle touches the edge
}

TEST (RoundedRectangles, OutlineLiesInsideTheRectangle)
{
    const auto image = paintImage (40, 30,
                                   [] (juce::Graphics& g) {
                                       // A 2-pixel outline starting at x 5 covers x 5 and 6 and
                                       // leaves x 4 and 7 clear, so the stroke lies wholly inside
                                       // the rectangle. The rectangle's interior stays unfilled.
                                       drawRoundedRectangle (g, {5, 5, 30, 20}, 0.0f, red, 2.0f, 15);
                                   });
    EXPECT_TRUE (isClear (image.getPixelAt (4, 15)));
    EXPECT_TRUE (coloursClose (image.getPixelAt (5, 15), red));
    EXPECT_TRUE (coloursClose (image.getPixelAt (6, 15), red));
    EXPECT_TRUE (isClear (image.getPixelAt (7, 15)));
    EXPECT_TRUE (isClear (image.getPixelAt (20, 15)));

    // Transparent or hairline outlines draw nothing; a fill with its outline keeps both.
    EXPECT_TRUE (Talmo::Test::imageIsClear (paintImage (20, 20,
                                                        [] (juce::Graphics& g) {
                                                            drawRoundedRectangle (g, {0, 0, 20, 20}, 4, {}, 2.0f, 15);
                                                        })));
    EXPECT_TRUE (Talmo::Test::imageIsClear (paintImage (20, 20,
                                                        [] (juce::Graphics& g) {
                                                            drawRoundedRectangle (g, {0, 0, 20, 20}, 4, red, 0.0f, 15);
                                                        })));
    const auto both = paintImage (40, 30,
                                  [] (juce::Graphics& g) {
                                      // A 3-pixel blue outline over a red fill: x 1 falls in the
                                      // outline and the centre in the fill.
                                      fillRoundedRectangle (g, {0, 0, 40, 30}, red, 0.0f, 15, juce::Colours::blue, 3);
                                  });
    EXPECT_TRUE (coloursClose (both.getPixelAt (1, 15), juce::Colours::blue));
    EXPECT_TRUE (coloursClose (both.getPixelAt (20, 15), red));
}

TEST (UpdateAlphaForEnablement, UsesTheLookAndFeelsDisabledAlpha)
{
    LookAndFeel toolkit;
    toolkit.disabledAlpha = 0.3f;
    juce::LookAndFeel_V4 other;

    struct Case
    {
        juce::LookAndFeel* lf;
        bool selfEnabled, parentEnabled;
        float alpha;
    };
    // The toolkit look-and-feel supplies its own disabledAlpha of 0.3, and a disabled parent
    // counts like a disabled child. Another look-and-feel gives 0.5.
    const Case cases[] = {
        {&toolkit, true, true, 1.0f}, {&toolkit, false, true, 0.3f}, {&toolkit, true, false, 0.3f},
        {&other, false, true, 0.5f},  {&other, true, true, 1.0f},
    };
    for (const auto& c : cases)
    {
        juce::Component parent, child;
        parent.addAndMakeVisible (child);
        parent.setLookAndFeel (c.lf);
        child.setEnabled (c.selfEnabled);
        parent.setEnabled (c.parentEnabled);
        updateAlphaForEnablement (child);
        EXPECT_NEAR (child.getAlpha(), c.alpha, 0.01f); // kept as a byte
        // Clears the look-and-feel before the loop's components and look-and-feels go out of
        // scope.
        parent.setLookAndFeel (nullptr);
    }
}

TEST (ToolkitColours, DisabledFormIsGreyAtThreeEighthsBrightness)
{
    // The cases include alpha 0x80 and alpha 0, to show alpha passes through untouched.
    const juce::Colour cases[] = {juce::Colour (0xfffc8152), juce::Colour (0x806495ed), juce::Colours::white,
                                  juce::Colours::black, juce::Colour (0x00ff0000)};
    for (const auto c : cases)
    {
        const auto d = disabledForm (c);
        EXPECT_EQ (d.getAlpha(), c.getAlpha());
        EXPECT_FLOAT_EQ (d.getSaturation(), 0.0f);
        // Three eighths of the brightness, within one 8-bit step.
        EXPECT_NEAR (d.getBrightness(), c.getBrightness() * 0.375f, 1.0f / 255.0f);
        EXPECT_EQ (d.getRed(), d.getGreen());
        EXPECT_EQ (d.getGreen(), d.getBlue());
    }
    // Other factors, as the icon button uses them.
    const auto half = disabledForm (juce::Colour (0xffff0000), 0.5f, 1.0f);
    EXPECT_NEAR (half.getSaturation(), 0.5f, 0.01f);
    EXPECT_NEAR (half.getHue(), 0.0f, 0.01f);

    juce::Component parent, child;
    parent.addAndMakeVisible (child);
    // While every ancestor is enabled the colour comes back unchanged. Once the parent is disabled
    // it gets the default disabled form.
    EXPECT_EQ (formForEnablement (juce::Colours::red, child), juce::Colours::red);
    parent.setEnabled (false);
    EXPECT_EQ (formForEnablement (juce::Colours::red, child), disabledForm (juce::Colours::red));
}

TEST (ToolkitColours, ColourSpecifiedOnSelfParentOrLookAndFeel)
{
    constexpr int id = 0x7654321;
    juce::Component grandparent, parent, child;
    grandparent.addAndMakeVisible (parent);
    parent.addAndMakeVisible (child);
    // Nothing is set yet on the child, its ancestors or any look-and-feel.
    EXPECT_FALSE (isColourSpecifiedInHierarchy (child, id));

    grandparent.setColour (id, juce::Colours::red);
    EXPECT_TRUE (isColourSpecifiedInHierarchy (child, id));
    EXPECT_FALSE (child.isColourSpecified (id)); // what the framework alone would say
    grandparent.removeColour (id);

    juce::LookAndFeel_V4 lf;
    lf.setColour (id, juce::Colours::red);
    grandparent.setLookAndFeel (&lf);
    // A colour set on an ancestor's look-and-feel counts too.
    EXPECT_TRUE (isColourSpecifiedInHierarchy (child, id));
    grandparent.setLookAndFeel (nullptr);

    child.setColour (id, juce::Colours::blue);
    // A colour set on the component itself counts.
    EXPECT_TRUE (isColourSpecifiedInHierarchy (child, id));
}
} // namespace
