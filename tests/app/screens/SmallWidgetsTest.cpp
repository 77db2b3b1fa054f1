// The shared small widgets: heading, icon-or-text button, download button with its progress fill, thin progress
// bar; probed in painted images.
#include <gtest/gtest.h>

#include "../PaintProbes.h"
#include "app/GUI_LookAndFeel.h"
#include "app/screens/GUI_Button.h"
#include "app/screens/GUI_DownloadButton.h"
#include "app/screens/GUI_HeaderText.h"
#include "app/screens/GUI_ProgressBar.h"

namespace
{
using Talmo::Test::boundsOfPixels;
using Talmo::Test::coloursClose;
using Talmo::Test::countColour;
using Talmo::Test::isClear;
using Talmo::Test::paintImage;

// accent is the colour of the text and fill while a download runs; textBlue is the idle text
// colour. Painted pixels are compared against both.
const juce::Colour accent (0xff01e789);
const juce::Colour textBlue (0xff94aac2);

// The icon is a plain 10 by 10 square, so its painted extent shows where each widget places its
// icon and how large it draws it.
juce::Path square()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    return p;
}

struct SmallWidgets : ::testing::Test
{
    GUI_LookAndFeel lf;
    // Widgets paint through the project's look-and-feel, and TearDown clears the default again
    // before lf is destroyed.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lf); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

TEST_F (SmallWidgets, DownloadButtonFillsWithProgressOnlyBetweenTheEnds)
{
    GUI_DownloadButton button ("Install", square());
    button.setBounds (0, 0, 200, 40);
    // When idle, the button is filled with its background at half alpha. During progress, an
    // accent layer at 0.1 covers the whole button and a second at 0.3 covers the finished part,
    // which gives the three expected colours.
    const auto base = GUI_DownloadButton::background.withAlpha (0.5f);
    const auto under = base.overlaidWith (accent.withAlpha (0.1f));
    const auto done = under.overlaidWith (accent.withAlpha (0.3f));

    struct Case
    {
        double progress;
        juce::Colour left, right, text;
    };
    // The fill's edge lies at truncated (200 x progress).
    const Case cases[] = {
        {0.0, base, base, textBlue},  {1.0, base, base, textBlue},
        {0.5, done, under, accent},   {0.004, under, under, accent}, // under a pixel: only the faint layer
        {-0.5, base, base, textBlue}, {1.5, base, base, textBlue},
    };
    // A progress of exactly 0 or 1, or outside that range, paints as idle: base on both sides and
    // blue text. At 0.5 the edge is at 100, so x 5 is finished and x 150 is not. At 0.004 the edge
    // is at truncated 0.8 = 0, so both sides show only the faint layer, yet the text already turns
    // accent.
    for (const auto& c : cases)
    {
        button.progress = c.progress;
        const auto image = paintImage (200, 40, [&] (juce::Graphics& g) { button.paintButton (g, false, false); });
        // Translucent layers over each other round a little in premultiplied form.
        EXPECT_TRUE (coloursClose (image.getPixelAt (5, 3), c.left, 6)) << c.progress;
        EXPECT_TRUE (coloursClose (image.getPixelAt (150, 3), c.right, 6)) << c.progress;
        // The background does not reach the top-left corner pixel.
        EXPECT_TRUE (isClear (image.getPixelAt (0, 0))) << c.progress;

        // Text from x 10 in its colour; the icon (the text colour, no colour of its own) in 170, 10, 20 x 20.
        EXPECT_GT (countColour (image, {10, 10, 150, 20}, c.text, 4), 0) << c.progress;
        EXPECT_TRUE (coloursClose (image.getPixelAt (180, 20), c.text)) << c.progress;
        // x 168 lies just left of the icon's box, which starts at 170, so this shows the icon
        // stays within its 20 by 20 box.
        EXPECT_FALSE (coloursClose (image.getPixelAt (168, 20), c.text, 20)) << c.progress;
    }

    button.progress = 0.5;
    // iconColour changes only the icon; the text keeps the progress accent.
    button.iconColour = juce::Colours::red;
    const auto image = paintImage (200, 40, [&] (juce::Graphics& g) { button.paintButton (g, false, false); });
    EXPECT_TRUE (coloursClose (image.getPixelAt (180, 20), juce::Colours::red));
    EXPECT_GT (countColour (image, {10, 10, 150, 20}, accent, 4), 0);
}

TEST_F (SmallWidgets, DownloadButtonHoverAndDisabledDarkening)
{
    GUI_DownloadButton button ("Update", square());
    button.setBounds (0, 0, 200, 40);
    // darkened keeps alpha and saturation and scales brightness to about 0.375 of the original,
    // checked here on accent.
    const auto dark = [] (juce::Colour c) { return GUI_DownloadButton::darkened (c); };
    EXPECT_EQ (dark (accent).getAlpha(), accent.getAlpha());
    EXPECT_NEAR (dark (accent).getBrightness(), 0.375f * accent.getBrightness(), 0.01f);
    EXPECT_NEAR (dark (accent).getSaturation(), accent.getSaturation(), 0.01f);

    struct Case
    {
        bool enabled, over, down;
        double progress;
        juce::Colour background, text;
    };
    const auto bg = GUI_DownloadButton::background;
    // Hover or press draws the background at alpha 0.2 instead of 0.5. A disabled button ignores
    // both and darkens its normal background and its text: accent text during progress, blue
    // otherwise.
    const Case cases[] = {
        {true, true, false, 0.0, bg.withAlpha (0.2f), textBlue},
        {true, false, true, 0.0, bg.withAlpha (0.2f), textBlue},
        {false, true, true, 0.0, dark (bg.withAlpha (0.5f)), dark (textBlue)}, // never the hover background
        {false, false, false, 0.5, dark (bg.withAlpha (0.5f)), dark (accent)},
    };
    for (const auto& c : cases)
    {
        button.setEnabled (c.enabled);
        button.progress = c.progress;
        const auto image = paintImage (200, 40, [&] (juce::Graphics& g) { button.paintButton (g, c.over, c.down); });
        // During progress the right side also carries the 0.1 accent layer, so that layer is
        // expected over the row's background.
        const auto right = c.progress > 0 ? c.background.overlaidWith (accent.withAlpha (0.1f)) : c.background;
        EXPECT_TRUE (coloursClose (image.getPixelAt (150, 3), right, 6)) << c.enabled << c.over << c.down;
        EXPECT_GT (countColour (image, {10, 10, 150, 20}, c.text, 4), 0) << c.enabled << c.over << c.down;
    }
}

TEST_F (SmallWidgets, DownloadButtonClickTogglesItsState)
{
    GUI_DownloadButton button ("Install", square());
    EXPECT_EQ (button.getButtonText(), "Install");
    EXPECT_TRUE (button.getClickingTogglesState());
    button.triggerClick();
    // triggerClick goes through the message queue, so the loop runs for 50 ms before the toggle is
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (SmallWidgets, ButtonIconFitsTheLargestSquareUpTo20)
{
    GUI_Button button ("view");
    // Some text is set, yet every painted pixel must fall inside the icon square, so the text is
    // not drawn once an icon is present.
    button.setButtonText ("ignored");
    button.icon = square();
    button.foregroundColour = juce::Colours::white;
    button.backgroundColour = juce::Colours::transparentBlack;

    struct Case
    {
        int w, h;
        juce::Rectangle<int> iconArea;
    };
    // The icon is the largest centred square that fits, up to 20 pixels. 12 x 30 gives 12 at y (30
    // - 12) / 2 = 9; 40 x 40 gives 20 at 10; 30 x 16 gives 16 at x 7.
    const Case cases[] = {
        {12, 30, {0, 9, 12, 12}},
        {40, 40, {10, 10, 20, 20}},
        {30, 16, {7, 0, 16, 16}},
    };
    for (const auto& c : cases)
    {
        button.setSize (c.w, c.h);
        const auto image = paintImage (c.w, c.h, [&] (juce::Graphics& g) { button.paintButton (g, false, false); });
        const auto drawn = boundsOfPixels (image, image.getBounds(), [] (juce::Colour p) { return !isClear (p); });
        EXPECT_EQ (drawn, c.iconArea) << c.w << "x" << c.h;
    }
}

TEST_F (SmallWidgets, ButtonBackgroundDoublesUnderTheMouseAndTextWithoutIcon)
{
    GUI_Button button ("close");
    button.setButtonText ("Close");
    button.setSize (80, 30);
    // An alpha of 0x26 is about 15 percent black. Hover or press paints it twice, one layer over
    // the other.
    const juce::Colour background (0x26000000);
    struct Case
    {
        bool over, down;
        juce::Colour fill;
    };
    const Case cases[] = {
        {false, false, background},
        {true, false, background.overlaidWith (background)},
        {false, true, background.overlaidWith (background)},
    };
    for (const auto& c : cases)
    {
        const auto image = paintImage (80, 30, [&] (juce::Graphics& g) { button.paintButton (g, c.over, c.down); });
        EXPECT_TRUE (coloursClose (image.getPixelAt (3, 3), c.fill)) << c.over << c.down;
        EXPECT_TRUE (isClear (image.getPixelAt (0, 0)));
        // Pixels differing from the fill by more than 10 are taken as text. A text box centred
        // within 2 pixels of the 80 by 30 button's centre shows the text is centred.
        const auto text =
            boundsOfPixels (image, image.getBounds(), [&] (juce::Colour p) { return !coloursClose (p, c.fill, 10); });
        EXPECT_NEAR (text.getCentreX(), 40, 2);
        EXPECT_NEAR (text.getCentreY(), 15, 2);
    }
}

TEST_F (SmallWidgets, ProgressBarClampsWithinItsRoundShape)
{
    GUI_ProgressBar bar;
    bar.setSize (100, 10);
    const auto fill = GUI_ProgressBar::fillColour;
    const auto rest = bar.backgroundColour;
    // fillColour is read from the class and backgroundColour from this bar; the rest colour is
    // checked exactly.
    EXPECT_EQ (rest, juce::Colour (0xff242a3a).withAlpha (0.2f));

    struct Case
    {
        double progress;
        juce::Colour at20, at50, at95;
    };
    // At 0.3 the fill reaches x 30 of 100, so x 20 is filled and x 50 is not. Values below 0 or
    // above 1 draw as empty or full.
    const Case cases[] = {
        {-0.5, rest, rest, rest}, {0.0, rest, rest, rest}, {0.3, fill, rest, rest},
        {1.0, fill, fill, fill},  {1.5, fill, fill, fill},
    };
    for (const auto& c : cases)
    {
        bar.progress = c.progress;
        const auto image = Talmo::Test::snapshot (bar);
        EXPECT_TRUE (coloursClose (image.getPixelAt (20, 5), c.at20)) << c.progress;
        EXPECT_TRUE (coloursClose (image.getPixelAt (50, 5), c.at50)) << c.progress;
        EXPECT_TRUE (coloursClose (image.getPixelAt (95, 5), c.at95)) << c.progress;
        EXPECT_TRUE (isClear (image.getPixelAt (0, 0))) << c.progress; // the clip keeps the round ends
        // The opposite corner must stay clear as well.
        EXPECT_TRUE (isClear (image.getPixelAt (99, 9))) << c.progress;
    }
}

TEST_F (SmallWidgets, HeaderTextIsLargeAndLeftAligned)
{
    GUI_HeaderText header ("header", "Instruments");
    header.setSize (400, 50);
    const auto image = Talmo::Test::snapshot (header);
    // The box around all non-clear pixels is the text's box; starting within 4 pixels of the left
    // edge shows it is left-aligned.
    const auto text = boundsOfPixels (image, image.getBounds(), [] (juce::Colour p) { return !isClear (p); });
    EXPECT_LE (text.getX(), 4);
    EXPECT_GT (text.getHeight(), 25); // medium 40 (cap height about 29 px after scaling)
    EXPECT_GT (countColour (image, text, GUI_HeaderText::textColour, 4), 0);
}

} // namespace
