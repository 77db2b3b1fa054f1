// The spinner's arc over its cycle, its two forms and its timer; the busy cover's layout and colours.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/Cover.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/Spinner.h"

namespace
{
using Talmo::Cover;
using Talmo::Spinner;
using Talmo::Test::coloursClose;
using Talmo::Test::isClear;

TEST (Spinner, ArcAnglesOverOneCycle)
{
    struct Case
    {
        float phase, start, length;
    };
    // 22.5 degrees for the first quarter, growing to 337.5 at the half, shrinking back to 22.5 at the end.
    const Case cases[] = {
        {0, 0, 22.5f},      {45, 45, 22.5f},       {89, 89, 22.5f},        {90, 90, 22.5f},   {135, 135, 180.0f},
        {180, 180, 337.5f}, {270, 427.5f, 180.0f}, {359, 672.25f, 24.25f}, {360, 675, 22.5f},
    };
    for (const auto& c : cases)
    {
        const auto arc = Spinner::getArcAngles (c.phase);
        EXPECT_FLOAT_EQ (arc.getStart(), c.start) << c.phase;
        EXPECT_NEAR (arc.getLength(), c.length, 1.0e-3f) << c.phase;
    }
}

TEST (Spinner, WideSpinnerIsABarFillingFromTheLeft)
{
    // The area shrinks by half the thickness on each side: 250 by 8 with thickness 4 becomes (2,
    // 2, 246, 4).
    const auto inner = Spinner::getInnerArea ({0, 0, 250, 8}, 4.0f);
    EXPECT_EQ (inner, juce::Rectangle<float> (2, 2, 246, 4));
    EXPECT_TRUE (Spinner::isBarForm (inner));
    EXPECT_FALSE (Spinner::isBarForm (Spinner::getInnerArea ({0, 0, 100, 100}, 10.0f)));
    // A 6 by 6 area would shrink by 5 per side; it is clamped to empty instead.
    EXPECT_TRUE (Spinner::getInnerArea ({0, 0, 6, 6}, 10.0f).isEmpty()); // never negative

    Talmo::LookAndFeel lf;
    Spinner spinner;
    spinner.setLookAndFeel (&lf);
    spinner.thickness = 4.0f;
    spinner.setBounds (0, 0, 250, 8);
    spinner.setColour (Spinner::backgroundColourId, juce::Colours::blue);
    const auto image = Talmo::Test::snapshot (spinner);
    // The track runs along the middle; nothing at the top edge.
    EXPECT_FALSE (isClear (image.getPixelAt (245, 4)));
    EXPECT_TRUE (isClear (image.getPixelAt (125, 0)));
    spinner.setLookAndFeel (nullptr);
}

TEST (Spinner, AnimatesExactlyWhileVisible)
{
    Spinner spinner;
    // Animation follows visibility, so a hidden spinner is never animating.
    EXPECT_FALSE (spinner.isAnimating());
    spinner.setVisible (true);
    EXPECT_TRUE (spinner.isAnimating());
    spinner.setVisible (false);
    EXPECT_FALSE (spinner.isAnimating());

    // Default colours and thickness when nothing else is set.
    EXPECT_EQ (spinner.findColour (Spinner::foregroundColourId).getARGB(), 0xffff8040u);
    EXPECT_EQ (spinner.findColour (Spinner::backgroundColourId).getARGB(), 0xdd000000u);
    EXPECT_FLOAT_EQ (spinner.thickness, 10.0f);
}

TEST (Cover, SpinnerSitsAboveTheCentreAndVanishesWhenSmall)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> spinner;
    };
    // The cases fit a square whose side is the smaller dimension less 240, never below zero. That
    // square is centred across and 40 above the middle. For 500 by 400: the side is 160, x = 250 -
    // 80 = 170, and y = 200 - 40 - 80 = 80.
    const Case cases[] = {
        {500, 400, {170, 80, 160, 160}},                                // centred at (250, 160): 40 above the middle
        {340, 600, {120, 210, 100, 100}}, {239, 500, {120, 210, 0, 0}}, // too narrow
        {600, 200, {300, 80, 0, 0}},                                    // too low
        {241, 241, {120, 80, 1, 1}},
    };
    for (const auto& c : cases)
    {
        Cover cover;
        cover.setSize (c.w, c.h);
        EXPECT_EQ (cover.spinner.getBounds(), c.spinner) << c.w << "x" << c.h;
        // The static form gives the same square, offset by the area's origin.
        EXPECT_EQ (Cover::getSpinnerBounds ({10, 20, c.w, c.h}), c.spinner.translated (10, 20));
    }
}

TEST (Cover, PaintsTranslucentWithSquareTopCorners)
{
    Talmo::LookAndFeel lf;
    Cover cover;
    cover.setLookAndFeel (&lf);
    // The cover's default colours.
    EXPECT_EQ (cover.textColour.getARGB(), 0xb2fc8152u);
    EXPECT_EQ (cover.backgroundColour.getARGB(), 0x80202730u);
    EXPECT_TRUE (cover.spinner.isVisible());

    cover.cornerRadius = 10.0f;
    cover.text = "Signing in";
    cover.setSize (400, 300);
    const auto image = Talmo::Test::snapshot (cover);
    // The top corners are square, so both top corner pixels show the background. The bottom
    // corners are rounded and stay clear.
    EXPECT_TRUE (coloursClose (image.getPixelAt (0, 0), cover.backgroundColour, 4));
    EXPECT_TRUE (coloursClose (image.getPixelAt (399, 0), cover.backgroundColour, 4));
    EXPECT_TRUE (isClear (image.getPixelAt (0, 299)));
    EXPECT_TRUE (isClear (image.getPixelAt (399, 299)));
    cover.setLookAndFeel (nullptr);
}
} // namespace

namespace
{
TEST (Cover, NarrowCoverStillLaysOutItsText)
{
    // Narrower than the text margins (80 on each side): the text still gets a line of at least one pixel.
    Talmo::LookAndFeel lf;
    Cover cover;
    cover.setLookAndFeel (&lf);
    cover.backgroundColour = juce::Colours::transparentBlack;
    cover.text = "Busy";
    cover.setSize (150, 200);
    const auto image = Talmo::Test::snapshot (cover);
    // Something is painted even though the background is transparent.
    EXPECT_FALSE (Talmo::Test::imageIsClear (image));
    cover.setLookAndFeel (nullptr);
}
} // namespace
