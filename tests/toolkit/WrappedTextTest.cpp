// Word wrapping for drawWrappedText: where lines break, and how the area is used up.
#include <cmath>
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
        {"abc\xc2\xa0" "defgh", {"abc", "defgh"}},          // a no-break space is a blank, not part of a word
    };
    for (const auto& c : cases)
    {
        const auto lines = breakTextIntoLines (juce::String::fromUTF8 (c.text), 55.0f, widthOf);
        std::vector<juce::String> got (lines.begin(), lines.end());
        EXPECT_EQ (got, c.lines) << c.text;
    }
}

TEST (WrappedText, TheLastLineThatFitsEndsWithAnEllipsis)
{
    auto widthOf = [] (const juce::String& s) { return 10.0f * (float) s.length(); };
    const juce::String dots = juce::String::charToString (0x2026);
    struct Case
    {
        juce::StringArray lines;
        int maxLines;
        juce::StringArray kept;
    };
    const Case cases[] = {
        {{"abc", "defgh", "ij"}, 3, {"abc", "defgh", "ij"}},
        {{"abc", "defgh", "ij"}, 5, {"abc", "defgh", "ij"}},
        {{"abc", "defgh", "ij"}, 2, {"abc", "defgh" + dots}}, // goes on with the rest, cut before the width
        {{"abc", "defgh", "ij"}, 1, {"abc d" + dots}},
        {{"abc", "defgh", "ij"}, 0, {"abc d" + dots}},        // one line at least
        {{"abcd", "efg"}, 1, {"abcd" + dots}},                // no blank before the ellipsis
        {{"ab", "cd"}, 1, {"ab cd" + dots}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::keepLinesThatFit (c.lines, c.maxLines, 65.0f, widthOf).joinIntoString ("|"),
                   c.kept.joinIntoString ("|"))
            << c.lines.joinIntoString ("|") << " in " << c.maxLines;
}

// The cut as it was first found, dropping one character at a time until the rest fits: the answer any quicker
// search must give.
juce::StringArray keepLinesThatFitByDroppingCharacters (const juce::StringArray& lines, int maxLines, float width,
                                                        const std::function<float (const juce::String&)>& widthOf)
{
    maxLines = juce::jmax (1, maxLines);
    if (lines.size() <= maxLines)
        return lines;

    juce::StringArray kept;
    for (int i = 0; i < maxLines - 1; ++i)
        kept.add (lines[i]);
    auto last = lines[maxLines - 1];
    for (int i = maxLines; i < lines.size(); ++i)
        last << " " << lines[i].trim();

    const auto mark = juce::String::charToString (0x2026);
    while (last.isNotEmpty() && widthOf (last.trimEnd() + mark) >= width)
        last = last.dropLastCharacters (1);
    kept.add (last.trimEnd() + mark);
    return kept;
}

juce::String repeated (const char* utf8, int times)
{
    return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times);
}

TEST (WrappedText, TheEllipsisCutsWhereDroppingCharactersOneByOneWould)
{
    Talmo::LookAndFeel lf;
    const auto font = lf.getFont (15.0f);
    const auto glyphWidth = [&font] (const juce::String& s)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    const auto tenEach = [] (const juce::String& s) { return 10.0f * (float) s.length(); };

    const juce::String texts[] = {
        "",
        "Alpha",
        "abcd efgh", // a word a line, joined with the ellipsis exactly 100 wide at ten a character: too wide for 100
        "abcd efg",  // 90 with the ellipsis: fits whole
        repeated ("Gen001Expansion001", 20), // not one blank
        repeated ("Gen001 Expansion 001 with a long name ", 10),
        "words   with   wide   gaps   between   them   all   along   the   line",
        repeated ("Gro\xc3\x9fklang \xc3\x9cmlaut e\xcc\x81t\xc3\xa9 a\xcc\x88 \xe6\x97\xa5\xe6\x9c\xac ", 12),
        repeated ("x", 400),
        repeated ("-", 200),
    };
    using Measure = std::function<float (const juce::String&)>;
    const std::pair<const char*, Measure> measures[] = {{"font", glyphWidth}, {"ten", tenEach}};
    for (const auto& [measureName, widthOf] : measures)
        for (const auto& text : texts)
            for (const float width : {1.0f, 12.0f, 100.0f, 107.0f, 300.0f})
            {
                const auto lines = breakTextIntoLines (text, width, widthOf);
                for (const int maxLines : {1, 2, 3})
                {
                    // The wrapped lines, and a word a line, whose rest may fit whole once joined.
                    for (const auto& given : {lines, juce::StringArray::fromTokens (text, " ", "")})
                    {
                        const auto kept = Talmo::keepLinesThatFit (given, maxLines, width, widthOf);
                        const auto before = keepLinesThatFitByDroppingCharacters (given, maxLines, width, widthOf);
                        EXPECT_EQ (kept.joinIntoString ("|"), before.joinIntoString ("|"))
                            << measureName << " " << text.substring (0, 40) << " (" << text.length() << ") in " << width
                            << " x " << maxLines << " from " << given.size() << " lines";
                    }
                }
            }
}

TEST (WrappedText, ALongNameIsMeasuredAFewTimesNotOncePerCharacter)
{
    // A name of 1,440 characters on the two lines of a card: its cut was once found by measuring the rest of it
    // once for every character dropped, on every paint.
    const auto name = repeated ("Gen001 Expansion 001 with a name far longer than its box ", 26).substring (0, 1440);
    ASSERT_EQ (name.length(), 1440);
    int measured = 0;
    const auto widthOf = [&measured] (const juce::String& s)
    {
        ++measured;
        return 7.0f * (float) s.length();
    };
    const auto lines = breakTextIntoLines (name, 107.0f, widthOf);
    ASSERT_GT (lines.size(), 2);

    measured = 0;
    const auto kept = Talmo::keepLinesThatFit (lines, 2, 107.0f, widthOf);
    ASSERT_EQ (kept.size(), 2);
    EXPECT_TRUE (kept[1].endsWithChar (0x2026)) << kept[1];
    EXPECT_LE (measured, 2 * (int) std::ceil (std::log2 (1440.0)) + 2) << "measurements for one cut";
}

TEST (WrappedText, NothingIsDrawnBelowTheArea)
{
    // A long name in a card's name box: two lines fit, the rest once smeared along the bottom edge.
    Talmo::LookAndFeel lf;
    const auto font = lf.getFont (15.0f);
    const auto text = juce::String::fromUTF8 ("Gen001\xc2\xa0" "Expansion\xc2\xa0" "001 with a name far longer than its box");
    const float lineHeight = font.getAscent() * 1.1f;
    const juce::Rectangle<float> box (15.0f, 10.0f, 107.0f, 2.5f * lineHeight);
    for (const auto flags : {juce::Justification::centredTop, juce::Justification::centred,
                             juce::Justification::centredBottom})
    {
        const juce::Justification justification (flags);
        auto area = box;
        const auto image = Talmo::Test::paintImage (137, 120,
                                                    [&] (juce::Graphics& g)
                                                    {
                                                        g.setFont (font);
                                                        g.setColour (juce::Colours::white);
                                                        Talmo::drawWrappedText (g, text, area, justification, 1.1f);
                                                    });
        int below = 0, inside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (!Talmo::Test::isClear (image.getPixelAt (x, y)))
                    ++(y >= (int) box.getBottom() + 3 ? below : inside);
        EXPECT_EQ (below, 0) << justification.getFlags();
        EXPECT_GT (inside, 100) << justification.getFlags();
    }

    const auto measure = [&font] (const juce::String& s)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    const auto lines = Talmo::keepLinesThatFit (Talmo::breakTextIntoLines (text, box.getWidth(), measure), 2,
                                                box.getWidth(), measure);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "Gen001") << "the no-break spaces keep Expansion whole";
    EXPECT_TRUE (lines[1].startsWith ("Expansion")) << lines[1];
    EXPECT_TRUE (lines[1].endsWithChar (0x2026)) << lines[1];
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
        {juce::Justification::topLeft, 20.0f, 10.0f + lineHeight}, // one line fits: drawn, the rest left out
        {juce::Justification::bottomLeft, 40.0f, 50.0f},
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
