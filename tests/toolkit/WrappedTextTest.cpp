// Word wrapping for drawWrappedText: where lines break, and how the area is used up.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/WrappedText.h"

namespace
{
using Talmo::breakTextIntoLines;

TEST (WrappedText, BreaksAfterBlanksAndHyphens)
{
    // Every character 10 wide: a line holds at most 5 in an area 60 wide (6 would reach it).
    auto widthOf = [] (const juce::String& s) { return 10.0f * (float) s.length(); };
    struct Case
    {
        const char* text;
        std::vector<juce::String> lines;
    };
    const Case cases[] = {
        {"abc defgh ij", {"abc", "defgh", " ij"}},         // the blank that did not fit starts the last line
        {"abcdefghijkl", {"abcde", "fghij", "kl"}},        // no blank: broken mid-word
        {"ab-cdefg", {"ab-", "cdefg"}},                    // after a hyphen, which stays
        {"ab cd ef gh", {"ab", "cd", "ef gh"}},            // cut at the last blank, whole words carried over
        {"abcde   fg", {"abcde", "   fg"}},                // the last line keeps its blanks
        {"abc ", {"abc "}},                                // the last line is not trimmed
        {"a b c d e f g h", {"a b", "c d", "e f", "g h"}}, // "a b c" would reach 60 with the next blank
    };
    for (const auto& c : cases)
    {
        const auto lines = breakTextIntoLines (c.text, 55.0f, widthOf);
        std::vector<juce::String> got (lines.begin(), lines.end());
        EXPECT_EQ (got, c.lines) << c.text;
    }
}

TEST (WrappedText, LinesNeverReachTheWidth)
{
    auto widthOf = [] (const juce::String& s) { return 7.0f * (float) s.length(); };
    const juce::String text = "The quick brown fox jumps over the lazy dog, twice-over and again";
    for (float width : {30.0f, 70.0f, 140.0f})
        for (const auto& line : breakTextIntoLines (text, width, widthOf))
            EXPECT_LT (widthOf (line.trim()), width) << line;
}

TEST (WrappedText, AreaIsConsumedByTheJustifiedBlock)
{
    Talmo::LookAndFeel lf;
    const auto font = lf.getFont (14.0f);
    const juce::String text = "A text far too long to fit into one line of this narrow area";
    const float lineHeight = font.getAscent() * 1.2f;

    auto glyphWidth = [&font] (const juce::String& s)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    const auto lines = (float) breakTextIntoLines (text, 120.0f, glyphWidth).size();
    ASSERT_GT (lines, 2.0f);

    struct Case
    {
        juce::Justification justification;
        float height, endY; // the area's top after drawing
    };
    const Case cases[] = {
        {juce::Justification::topLeft, 400.0f, 10.0f + lines * lineHeight},
        {juce::Justification::bottomLeft, 400.0f, 410.0f},
        {juce::Justification::centredLeft, 400.0f, 10.0f + (400.0f + lines * lineHeight) / 2.0f},
        {juce::Justification::topLeft, 20.0f, 30.0f}, // fewer lines fit: stops at the bottom
    };
    for (const auto& c : cases)
    {
        juce::Rectangle<float> area (5.0f, 10.0f, 120.0f, c.height);
        Talmo::Test::paintImage (200, 500,
                                 [&] (juce::Graphics& g)
                                 {
                                     g.setFont (font);
                                     Talmo::drawWrappedText (g, text, area, c.justification, 1.2f);
                                 });
        EXPECT_NEAR (area.getY(), c.endY, 0.01f) << c.justification.getFlags() << " " << c.height;
        EXPECT_NEAR (area.getHeight(), 0.0f, 0.01f);
        EXPECT_EQ (area.getX(), 5.0f);
    }

    // A text that fits is drawn once and leaves the area alone.
    juce::Rectangle<float> wide (5.0f, 10.0f, 400.0f, 50.0f);
    const auto image =
        Talmo::Test::paintImage (420, 70,
                                 [&] (juce::Graphics& g)
                                 {
                                     g.setFont (font);
                                     g.setColour (juce::Colours::white);
                                     Talmo::drawWrappedText (g, "Short", wide, juce::Justification::centred, 1.2f);
                                 });
    EXPECT_EQ (wide, juce::Rectangle<float> (5.0f, 10.0f, 400.0f, 50.0f));
    EXPECT_FALSE (Talmo::Test::imageIsClear (image));
}
} // namespace
