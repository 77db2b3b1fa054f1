// The loading screen: its two texts, the spinner's place and look, and one start-up line per hiding.
#include <gtest/gtest.h>

#include "../PaintProbes.h"
#include "app/GUI_LookAndFeel.h"
#include "app/screens/GUI_LoadingScreen.h"
#include "core/Logging.h"

namespace
{
using Talmo::Logging;
using Talmo::Test::boundsOfPixels;
using Talmo::Test::countColour;
using Talmo::Test::isClear;

struct LoadingScreen : ::testing::Test
{
    GUI_LookAndFeel lf;
    GUI_LoadingScreen screen;
    void SetUp() override
    {
        // Deleting the logging singleton before and after each test means `startUpLines` sees only
        // entries made by that test.
        Logging::deleteInstance();
        screen.setLookAndFeel (&lf);
    }
    void TearDown() override
    {
        screen.setLookAndFeel (nullptr);
        Logging::deleteInstance();
    }

    // Returns the entries starting "Start up time: ", and checks that each was logged at info
    // level.
    juce::StringArray startUpLines() const
    {
        juce::StringArray lines;
        for (const auto& entry : Logging::getInstance()->getEntries())
            if (entry.text.startsWith ("Start up time: "))
            {
                EXPECT_EQ (entry.level, Logging::info);
                lines.add (entry.text);
            }
        return lines;
    }
};

TEST_F (LoadingScreen, TextFollowsTheNoProductsFlag)
{
    EXPECT_EQ (screen.getText(), "Updating product catalog...");
    // The flag changes the text as soon as it is set; `getText` reads it directly.
    screen.noProducts = true;
    EXPECT_EQ (screen.getText(), "There are no products in your account.");

    // Painted centred in its colour, with no background; the spinner is the owner's to hide.
    screen.spinner.setVisible (false);
    screen.setSize (600, 300);
    const auto image = Talmo::Test::snapshot (screen);
    EXPECT_TRUE (isClear (image.getPixelAt (5, 5)));
    // The box round all non-clear pixels is the painted text. Its centre lies within a few pixels
    // of the screen's centre.
    const auto text = boundsOfPixels (image, image.getBounds(), [] (juce::Colour p) { return !isClear (p); });
    EXPECT_NEAR (text.getCentreX(), 300, 2);
    EXPECT_NEAR (text.getCentreY(), 150, 3);
    EXPECT_GT (countColour (image, text, GUI_LoadingScreen::textColour, 6), 0);
}

TEST_F (LoadingScreen, SpinnerIsAThinBarBelowTheText)
{
    EXPECT_TRUE (screen.spinner.isVisible());
    EXPECT_FLOAT_EQ (screen.spinner.thickness, 4.0f);
    EXPECT_EQ (screen.spinner.findColour (Talmo::Spinner::foregroundColourId), juce::Colour (0xff94aac2));

    struct Case
    {
        int w, h;
        juce::Rectangle<int> spinner;
    };
    // In each case the top is half the height, rounded down, plus 16: 316, 41, 41. The left edge
    // is (width - 250) / 2.
    const Case cases[] = {
        {800, 600, {275, 316, 250, 8}},
        {101, 51, {-74, 41, 250, 8}}, // narrower than the spinner: halved towards zero, partly off the left edge
        {100, 50, {-75, 41, 250, 8}},
    };
    for (const auto& c : cases)
    {
        screen.setSize (c.w, c.h);
        EXPECT_EQ (screen.spinner.getBounds(), c.spinner) << c.w << "x" << c.h;
    }
}

TEST_F (LoadingScreen, EveryHidingLogsTheStartUpTime)
{
    screen.setVisible (true);
    // Showing alone logs nothing; only hiding does.
    EXPECT_TRUE (startUpLines().isEmpty());

    screen.setVisible (false);
    screen.setVisible (true);
    // The 5 ms pause comes between the two hidings, so the second logged time should exceed the
    // first by at least 4 ms. This allows for timer rounding.
    juce::Thread::sleep (5);
    screen.setVisible (false);

    const auto lines = startUpLines();
    ASSERT_EQ (lines.size(), 2);
    auto millisecondsOf = [] (const juce::String& line)
    {
        EXPECT_TRUE (line.endsWith ("ms")) << line;
        // Strips the prefix and the trailing "ms" to leave the number, which must have exactly one
        // decimal.
        const auto number = line.fromFirstOccurrenceOf ("Start up time: ", false, false).dropLastCharacters (2);
        EXPECT_EQ (number.fromFirstOccurrenceOf (".", false, false).length(), 1) << line; // one decimal
        EXPECT_TRUE (number.containsOnly ("0123456789.")) << line;
        return number.getDoubleValue();
    };
    // The second time is larger, so each logged time is measured from a fixed start rather than
    // from the last showing.
    EXPECT_GE (millisecondsOf (lines[1]), millisecondsOf (lines[0]) + 4.0);
}

} // namespace
