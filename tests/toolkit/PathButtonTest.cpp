// The icon button's background corners, its colours by state, enablement and focus wish.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "support/TestSandbox.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/PathButton.h"
#include "toolkit/ToolkitColours.h"

namespace
{
using Talmo::PathButton;
using Talmo::Test::coloursClose;
using Talmo::Test::isClear;

// Both icons use a 10 by 10 view box: square fills all of it, bar only its top 2 units.
const juce::String square = "inline:pb-square/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                            "<path d=\"M0 0h10v10H0z\"/></svg>";
const juce::String bar = "inline:pb-bar/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                         "<path d=\"M0 0h10v2H0z\"/></svg>";

struct PathButtonTest : ::testing::Test
{
    Talmo::LookAndFeel lf;
    // Each test starts from an empty typeface cache.
    void SetUp() override { juce::Typeface::clearTypefaceCache(); }

    // Gives every button the toolkit look-and-feel and a red background, so painted pixels can be
    // told apart from clear ones.
    std::unique_ptr<PathButton> make (int w, int h)
    {
        auto button = std::make_unique<PathButton> (juce::String(), 0.0f, false);
        button->setLookAndFeel (&lf);
        button->setSize (w, h);
        button->setColour (PathButton::backgroundColourId, juce::Colours::red);
        return button;
    }
};

TEST_F (PathButtonTest, CornerRadiusInPixelsOrAsAFractionOfHalfTheHeight)
{
    struct Case
    {
        float cornerRadius;
        int h;
        bool cornerPixelClear, nearCornerClear; // (0, 0) and (2, 2)
    };
    // A negative radius counts in pixels: -4 gives 4 at heights 20 and 40. A positive radius is a
    // fraction of half the height: 1.0 at height 20 gives 10, and 0.4 gives 4. With radius 4 the
    // arc's centre is (4, 4), so (2, 2) lies inside it; with radius 10 the centre is (10, 10),
    // about 10.6 from (2, 2), so that pixel stays clear.
    const Case cases[] = {
        {-4.0f, 20, true, false}, {-4.0f, 40, true, false}, // 4 px whatever the height
        {1.0f, 20, true, true},                             // radius 10: round ends
        {0.4f, 20, true, false},                            // radius 4
        {0.0f, 20, false, false},                           // square
    };
    for (const auto& c : cases)
    {
        auto button = make (60, c.h);
        button->cornerRadius = c.cornerRadius;
        const auto image = Talmo::Test::snapshot (*button);
        EXPECT_EQ (isClear (image.getPixelAt (0, 0)), c.cornerPixelClear) << c.cornerRadius << " h " << c.h;
        EXPECT_EQ (isClear (image.getPixelAt (2, 2)), c.nearCornerClear) << c.cornerRadius << " h " << c.h;
        // Whatever the corners, the middle of the button shows the red background.
        EXPECT_TRUE (coloursClose (image.getPixelAt (30, c.h / 2), juce::Colours::red));
    }
}

TEST_F (PathButtonTest, ConnectedEdgesHaveSquareCorners)
{
    auto button = make (60, 20);
    // A left connection squares both left corners and leaves the right ones rounded.
    button->setConnectedEdges (juce::Button::ConnectedOnLeft);
    auto image = Talmo::Test::snapshot (*button);
    EXPECT_FALSE (isClear (image.getPixelAt (0, 0)));
    EXPECT_FALSE (isClear (image.getPixelAt (0, 19)));
    EXPECT_TRUE (isClear (image.getPixelAt (59, 0)));
    EXPECT_TRUE (isClear (image.getPixelAt (59, 19)));

    // A top connection squares both top corners and leaves the bottom ones rounded.
    button->setConnectedEdges (juce::Button::ConnectedOnTop);
    image = Talmo::Test::snapshot (*button);
    EXPECT_FALSE (isClear (image.getPixelAt (0, 0)));
    EXPECT_FALSE (isClear (image.getPixelAt (59, 0)));
    EXPECT_TRUE (isClear (image.getPixelAt (0, 19)));

    // A square button only paints the square at its left.
    button->setConnectedEdges (0);
    // A square button paints a square whose side is the height, 20, so x 19 is painted and x 21 is
    // clear.
    button->square = true;
    button->cornerRadius = 0.0f;
    image = Talmo::Test::snapshot (*button);
    EXPECT_FALSE (isClear (image.getPixelAt (19, 10)));
    EXPECT_TRUE (isClear (image.getPixelAt (21, 10)));
}

TEST_F (PathButtonTest, ColoursByStateWithIconOnFallingBackToIcon)
{
    auto button = make (40, 40);
    button->icon = square;
    button->cornerRadius = 0.0f;
    button->setColour (PathButton::backgroundOnColourId, juce::Colours::blue);
    button->setColour (PathButton::iconColourId, juce::Colours::white);
    button->setColour (PathButton::iconOnColourId, juce::Colours::yellow);
    // Inset is a fraction of the size: 0.25 of 40 is 10 on every side.
    button->inset = 0.25f; // icon in (10, 10, 20, 20)

    auto image = Talmo::Test::snapshot (*button);
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 20), juce::Colours::white));
    EXPECT_TRUE (coloursClose (image.getPixelAt (5, 5), juce::Colours::red));

    // On, without an own on-icon: the same icon in the on colours.
    button->setToggleState (true, juce::dontSendNotification);
    image = Talmo::Test::snapshot (*button);
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 20), juce::Colours::yellow));
    EXPECT_TRUE (coloursClose (image.getPixelAt (5, 5), juce::Colours::blue));

    // On with an on-icon: that one (a bar, fitted by its outline: 20 by 4 across the middle of the icon area).
    button->iconOn = bar;
    image = Talmo::Test::snapshot (*button);
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 20), juce::Colours::yellow));
    // The bar is 4 high and centred in the icon area 10..30, so it covers y 18..22, and y 14 shows
    // the blue on-background.
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 14), juce::Colours::blue));

    // A stroked icon leaves its middle empty.
    button->setToggleState (false, juce::dontSendNotification);
    // A 2-pixel stroke runs along the icon area's edge, so (10, 20) sits on the left stroke. The
    // wide tolerance allows for antialiasing.
    button->strokeIcon = true;
    button->strokeThickness = 2.0f;
    image = Talmo::Test::snapshot (*button);
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 20), juce::Colours::red));
    EXPECT_TRUE (coloursClose (image.getPixelAt (10, 20), juce::Colours::white, 60));
}

TEST_F (PathButtonTest, OwnPathInUnitCoordinates)
{
    auto button = make (40, 20);
    button->setColour (PathButton::backgroundColourId, juce::Colours::transparentBlack);
    button->setColour (PathButton::iconColourId, juce::Colours::white);
    // Inset 0.1 gives 4 pixels across (0.1 of 40) and 2 down (0.1 of 20). The left half therefore
    // covers x 4..20 and y 2..18, and the checks probe just inside it and just outside on three
    // sides.
    button->path.addRectangle (0.0f, 0.0f, 0.5f, 1.0f); // the left half
    button->inset = 0.1f;                               // scaled to 32 x 16 and moved by (4, 2)

    const auto image = Talmo::Test::snapshot (*button);
    EXPECT_TRUE (coloursClose (image.getPixelAt (5, 10), juce::Colours::white));
    EXPECT_TRUE (isClear (image.getPixelAt (3, 10)));
    EXPECT_TRUE (isClear (image.getPixelAt (21, 10)));
    EXPECT_TRUE (isClear (image.getPixelAt (10, 1)));
}

TEST_F (PathButtonTest, DisabledIsGreyedDarkenedAndTranslucent)
{
    juce::Component parent;
    parent.setLookAndFeel (&lf);
    auto button = make (40, 40);
    // With its own look-and-feel cleared, the button uses the one set on its parent.
    button->setLookAndFeel (nullptr);
    parent.addAndMakeVisible (*button);
    const juce::Colour orange (0xfffc8152);
    button->setColour (PathButton::backgroundColourId, orange);
    button->cornerRadius = 0.0f;

    parent.setEnabled (false); // the parent's enablement counts
    // Disabling the parent halves the button's alpha.
    EXPECT_NEAR (button->getAlpha(), 0.5f, 0.01f);
    auto image = Talmo::Test::snapshot (*button);
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 20), Talmo::disabledForm (orange)));

    // Factors of 1 keep saturation and brightness, so the disabled button paints the plain orange.
    button->disabledSaturation = 1.0f;
    button->disabledBrightness = 1.0f;
    image = Talmo::Test::snapshot (*button);
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 20), orange));

    parent.setEnabled (true);
    EXPECT_NEAR (button->getAlpha(), 1.0f, 0.01f);
    parent.removeChildComponent (button.get());
    parent.setLookAndFeel (nullptr);
}

TEST_F (PathButtonTest, ClickReportsModifiersAndFocusFollowsTheLookAndFeel)
{
    auto button = make (40, 40);
    juce::ModifierKeys seen;
    int clicks = 0;
    button->onClickWithModifiers = [&] (const juce::ModifierKeys& mods)
    {
        seen = mods;
        ++clicks;
    };
    button->triggerClick();
    // The click is delivered through the message loop, so the callback runs only once the loop is
    // pumped.
    Talmo::Test::runMessageLoopFor (0);
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return clicks == 1; }));

    // The focus wish follows keyboardFocusQuery and is asked again on every look-and-feel change.
    EXPECT_FALSE (button->getWantsKeyboardFocus());
    lf.keyboardFocusQuery = [] { return true; };
    button->sendLookAndFeelChange();
    EXPECT_TRUE (button->getWantsKeyboardFocus());

    juce::LookAndFeel_V4 other; // another look-and-feel leaves the wish alone
    button->setLookAndFeel (&other);
    EXPECT_TRUE (button->getWantsKeyboardFocus());
    button->setLookAndFeel (nullptr);
}
} // namespace
