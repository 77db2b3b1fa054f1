// The markdown viewer: how lines become blocks (kind, height, indentation, spacing, plain text), heights adding up,
// the minimum layout width, the scroll fraction and justified lines.
#include <gtest/gtest.h>

#include "toolkit/MarkdownGroup.h"
#include "toolkit/MarkdownLine.h"
#include "toolkit/MarkdownText.h"
#include "toolkit/MarkdownVSpace.h"
#include "toolkit/MarkdownViewerComponent.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
using namespace Talmo;

// The test's own three-way classification of parsed items, which kindOf derives from the concrete
// MarkdownItem subclass.
enum class Kind
{
    text,
    rule,
    blank
};

// Lays out with a default-constructed Style at 400 pixels unless given another width, so every
// font height, spacing and indent expected below assumes the default style values.
std::unique_ptr<MarkdownGroup> parse (const juce::String& text, int width = 400)
{
    return parseMarkdown (text, MarkdownViewerComponent::Style(), width);
}

// Rules and blank lines are tested first; anything else must be a MarkdownText. A failed check is
// recorded but still returns text, so a later dynamic_cast to a reference on that item would throw
// std::bad_cast.
Kind kindOf (const MarkdownItem& item)
{
    if (dynamic_cast<const MarkdownLine*> (&item) != nullptr)
        return Kind::rule;
    if (dynamic_cast<const MarkdownVSpace*> (&item) != nullptr)
        return Kind::blank;
    EXPECT_NE (dynamic_cast<const MarkdownText*> (&item), nullptr);
    return Kind::text;
}

TEST (MarkdownParse, OneLineTable)
{
    struct Case
    {
        const char* line;
        Kind kind;
        const char* shown; // the laid-out text (empty for other kinds)
        float fontHeight;
        int above, below, indent, bulletWidth;
        const char* marker; // the bullet column, empty for none
        const char* plain;
    };
    // Worked heights: "# Title" is 30 + 15 + 15 = 60, and "## Part" is 18 + 10 + 10 = 38. "#Title"
    // without a space stays 14-pixel text, raised to 15. Leading spaces (as in "  # Title" or "
    // ---") indent by 14 and stop heading and rule markup. "- # Title" keeps the heading font but
    // no heading spacing, and its plain text keeps the hashes. "-" and "*" share one marker, "+"
    // keeps its own, and a leading number such as "2024" becomes the marker.
    const Case cases[] = {
        {"# Title", Kind::text, "Title", 30.0f, 15, 15, 0, 0, "", "Title"},
        {"## Part", Kind::text, "Part", 18.0f, 10, 10, 0, 0, "", "Part"},
        {"### Part", Kind::text, "Part", 16.0f, 10, 10, 0, 0, "", "Part"},
        {"# Key#", Kind::text, "Key", 30.0f, 15, 15, 0, 0, "", "Key"},
        {"#Title", Kind::text, "#Title", 14.0f, 0, 0, 0, 0, "", "#Title"},
        {"  # Title", Kind::text, "# Title", 14.0f, 0, 0, 14, 0, "", "# Title"},
        {"#### Deep", Kind::text, "#### Deep", 14.0f, 0, 0, 0, 0, "", "#### Deep"},
        {"--- more", Kind::rule, "", 0, 0, 0, 0, 0, "", ""},
        {"****", Kind::rule, "", 0, 0, 0, 0, 0, "", ""},
        {"___", Kind::rule, "", 0, 0, 0, 0, 0, "", ""},
        {"  ---", Kind::text, "---", 14.0f, 0, 0, 14, 0, "", "---"},
        {"- item", Kind::text, "item", 14.0f, 0, 0, 14, 14, "\xe2\x80\xa2", "item"},
        {"* item", Kind::text, "item", 14.0f, 0, 0, 14, 14, "\xe2\x80\xa2", "item"},
        {"+ item", Kind::text, "item", 14.0f, 0, 0, 14, 14, "+", "item"},
        {"1. First", Kind::text, "First", 14.0f, 0, 0, 14, 14, "1.", "First"},
        {"2024 was a good year", Kind::text, "was a good year", 14.0f, 0, 0, 14, 14, "2024", "was a good year"},
        {"- # Title", Kind::text, "Title", 30.0f, 0, 0, 14, 14, "\xe2\x80\xa2", "# Title"},
        {"    four", Kind::text, "four", 14.0f, 0, 0, 28, 0, "", "four"},
        {"\tfour", Kind::text, "four", 14.0f, 0, 0, 28, 0, "", "four"},
        {"   ", Kind::blank, "", 0, 0, 0, 0, 0, "", ""},
    };
    for (const auto& c : cases)
    {
        const auto group = parse (juce::String::fromUTF8 (c.line));
        // parse always puts a zero-height item first, so the line's own block is at index 1.
        ASSERT_EQ (group->items.size(), 2u) << c.line; // the empty first item, then the line
        EXPECT_EQ (group->items[0]->getHeight(), 0);
        const auto& item = *group->items[1];
        ASSERT_EQ (kindOf (item), c.kind) << c.line;
        // A text block is as high as its font (15 at the least) plus its spacing; the others take 15 pixels.
        const int expectedHeight =
            c.kind == Kind::text ? juce::jmax (juce::roundToInt (c.fontHeight), 15) + c.above + c.below : 15;
        // The tolerance of 2 absorbs the difference between the rounded font height and the
        // laid-out text height; the exact check on textHeight follows at the end of the loop.
        EXPECT_NEAR (item.getHeight(), expectedHeight, 2) << c.line;
        if (c.kind != Kind::text)
            continue;

        const auto& text = dynamic_cast<const MarkdownText&> (item);
        EXPECT_EQ (text.text.text, juce::String::fromUTF8 (c.shown)) << c.line;
        EXPECT_FLOAT_EQ (text.text.font.getHeight(), c.fontHeight) << c.line;
        EXPECT_EQ (text.spaceAbove, c.above) << c.line;
        EXPECT_EQ (text.spaceBelow, c.below) << c.line;
        EXPECT_EQ (text.indent, c.indent) << c.line;
        EXPECT_EQ (text.bulletWidth, c.bulletWidth) << c.line;
        EXPECT_EQ (text.bullet.text, juce::String::fromUTF8 (c.marker)) << c.line;
        // getText gives the unformatted line plus a newline, so heading hashes and list markers
        // are gone unless the markup was not recognised.
        EXPECT_EQ (text.getText(), juce::String::fromUTF8 (c.plain) + "\n") << c.line;
        EXPECT_EQ (text.getHeight(), juce::jmax ((int) text.textHeight, 15) + c.above + c.below) << c.line;
    }
}

TEST (MarkdownParse, ListIndentCarriesOnUntilABlankLine)
{
    // Items are the empty first one, "item", "continued", "more", the blank line and "after",
    // which makes six.
    const auto group = parse ("- item\ncontinued\nmore\n\nafter");
    ASSERT_EQ (group->items.size(), 6u);
    // The two continuation lines inherit the list indent and bullet column until the blank line
    // ends the list.
    for (size_t i : {2u, 3u})
    {
        const auto& t = dynamic_cast<const MarkdownText&> (*group->items[i]);
        EXPECT_EQ (t.indent, 14);
        EXPECT_EQ (t.bulletWidth, 14);
        EXPECT_TRUE (t.bullet.text.isEmpty()); // no marker of its own
    }
    EXPECT_EQ (kindOf (*group->items[4]), Kind::blank);
    const auto& after = dynamic_cast<const MarkdownText&> (*group->items[5]);
    EXPECT_EQ (after.indent, 0);
    EXPECT_EQ (after.bulletWidth, 0);
}

TEST (MarkdownParse, LineEndsAndEmptyText)
{
    // Skips the leading empty item, so only the blocks made from the text are compared.
    auto kinds = [] (const juce::String& text)
    {
        std::vector<Kind> result;
        const auto group = parse (text);
        for (size_t i = 1; i < group->items.size(); ++i)
            result.push_back (kindOf (*group->items[i]));
        return result;
    };
    // CRLF line ends must yield the same block kinds as plain LF.
    EXPECT_EQ (kinds ("one\r\n\r\ntwo"), kinds ("one\n\ntwo"));
    EXPECT_EQ (kinds ("one\n\ntwo"), std::vector<Kind> ({Kind::text, Kind::blank, Kind::text}));
    // A trailing newline still produces a blank block after the last line.
    EXPECT_EQ (kinds ("one\n"), std::vector<Kind> ({Kind::text, Kind::blank}));
    // Empty text produces only the leading empty item.
    EXPECT_TRUE (kinds ("").empty());
    EXPECT_EQ (parse ("one\n\ntwo")->items[2]->getHeight(), 15);
}

TEST (MarkdownParse, ShortBlocksTakeFifteenPixelsAndHeightsAddUp)
{
    // Items are the empty one, "Big", "small", the rule, the blank and "x", so index 2 is the
    // 14-pixel "small" line, raised to 15.
    const auto group = parse ("# Big\nsmall\n---\n\n- x");
    EXPECT_EQ (group->items[2]->getHeight(), 15); // 14-pixel text
    int sum = 0;
    for (const auto& item : group->items)
        sum += item->getHeight();
    EXPECT_EQ (group->getHeight(), sum);
    // Each item's text is joined in order, and the empty first item adds nothing before "Big".
    EXPECT_EQ (group->getText(), "Big\nsmall\n\n\n\n\nx\n");
}

TEST (MarkdownParse, LongTextWrapsJustifiedAndDeepIndentsStillLayOut)
{
    // Forty repeats of two words, trimmed so no trailing space affects the last line, wrap into
    // several lines at 300 pixels.
    const auto words = juce::String::repeatedString ("justified words ", 40).trim();
    const auto group = parse (words, 300);
    const auto& text = dynamic_cast<const MarkdownText&> (*group->items[1]);
    auto glyphs = text.textLayout;

    // Every line but the last reaches the right edge; the last keeps its natural width.
    std::map<float, float> lineRight;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (!glyphs.getGlyph (i).isWhitespace())
        {
            auto& right = lineRight[glyphs.getGlyph (i).getBaselineY()];
            right = juce::jmax (right, glyphs.getGlyph (i).getRight());
        }
    // More than two lines ensures at least two justified lines are checked besides the ragged last
    // one.
    ASSERT_GT (lineRight.size(), 2u);
    for (auto it = lineRight.begin(); std::next (it) != lineRight.end(); ++it)
        EXPECT_NEAR (it->second, 300.0f, 0.5f);
    EXPECT_LT (lineRight.rbegin()->second, 299.0f);
    // Each line is at least 14 pixels high; the 1 allows for truncation.
    EXPECT_GE (text.getHeight(), (int) (14.0f * (float) lineRight.size()) - 1);

    // Thirty tabs at 28 pixels each give an indent of 840, far beyond the 100-pixel width, yet
    // some glyphs must still be laid out.
    const auto deep = parse (juce::String::repeatedString ("\t", 30) + "deep", 100);
    const auto& deepText = dynamic_cast<const MarkdownText&> (*deep->items[1]);
    EXPECT_EQ (deepText.indent, 840);
    EXPECT_GT (deepText.textLayout.getNumGlyphs(), 0);
}

TEST (MarkdownDrawing, BlocksAreDrawnAtTheirIndentAndRulesAtTheirMiddle)
{
    // Each block is drawn alone into an area starting at x 20; columns and rows are where ink is found.
    struct Case
    {
        const char* line;
        int firstInkFrom, firstInkTo; // the leftmost inked column lies in [from, to]
        int textFrom;                 // ink right of the bullet column starts here (-1: no bullet)
        bool ruleAtMiddleOnly;
    };
    // Expected columns follow from the x origin of 20: a list marker starts at 20 + 14 = 34 and
    // its text at 34 + 14 = 48, and four spaces or one tab also put text at 20 + 28 = 48.
    const Case cases[] = {
        {"plain words", 20, 23, -1, false},     {"- item words", 34, 40, 48, false}, {"1. First", 34, 40, 48, false},
        {"    four blanks", 48, 51, -1, false}, {"\tone tab", 48, 51, -1, false},    {"---", 20, 20, -1, true},
    };
    for (const auto& c : cases)
    {
        const auto group = parse (c.line);
        auto& item = *group->items[1];
        const int h = item.getHeight();
        // 440 pixels wide holds the 400-pixel area drawn from x 20.
        const auto image = Talmo::Test::paintImage (440, h,
                                                    [&] (juce::Graphics& g) {
                                                        item.draw (g, {20.0f, 0.0f, 400.0f, (float) h});
                                                    });

        auto columnHasInk = [&] (int x)
        {
            for (int y = 0; y < h; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 60)
                    return true;
            return false;
        };
        int firstInk = -1;
        for (int x = 0; x < image.getWidth() && firstInk < 0; ++x)
            if (columnHasInk (x))
                firstInk = x;
        EXPECT_GE (firstInk, c.firstInkFrom) << c.line;
        EXPECT_LE (firstInk, c.firstInkTo) << c.line;

        if (c.textFrom >= 0)
        {
            // A gap between the bullet and the text, then the text from its column.
            int textInk = -1;
            // The search starts one column early, so ink just left of the expected text column is
            // found and fails the lower bound.
            for (int x = c.textFrom - 1; x < image.getWidth() && textInk < 0; ++x)
                if (columnHasInk (x))
                    textInk = x;
            EXPECT_GE (textInk, c.textFrom) << c.line;
            EXPECT_LE (textInk, c.textFrom + 3) << c.line;
        }

        if (c.ruleAtMiddleOnly)
        {
            for (int y = 0; y < h; ++y)
                EXPECT_EQ (image.getPixelAt (200, y).getAlpha() > 0, y == h / 2) << c.line << " row " << y;
        }
    }
}

TEST (MarkdownViewer, LaysOutAtTheViewerWidthButNeverBelow200)
{
    // At 150 pixels the content is held at 200 and the document is 40 narrower (160), and no
    // horizontal scroll bar is shown.
    MarkdownViewerComponent viewer ("# Title\n\nbody");
    viewer.setSize (150, 300);
    EXPECT_EQ (viewer.getDocument()->getWidth(), 160);
    EXPECT_EQ (viewer.getContent().getWidth(), 200);
    EXPECT_FALSE (viewer.isHorizontalScrollBarShown());

    viewer.setSize (512, 300);
    // At 512 the document is 512 less 12 less 40, which is 460, and the content is 40 taller than
    // the document.
    EXPECT_EQ (viewer.getDocument()->getWidth(), 512 - 12 - 40);
    EXPECT_EQ (viewer.getContent().getHeight(), viewer.getDocument()->getHeight() + 40);
    EXPECT_EQ (viewer.findColour (MarkdownViewerComponent::backgroundColourId), juce::Colour (0x80000000));

    MarkdownViewerComponent::Style style;
    style.textHeight = 40.0f;
    const int before = viewer.getDocument()->getHeight();
    // Changing the style lays the text out again, so the larger text height makes the document
    // taller; empty text leaves it 0 high.
    viewer.setStyle (style);
    EXPECT_GT (viewer.getDocument()->getHeight(), before);
    viewer.setText ({});
    EXPECT_EQ (viewer.getDocument()->getHeight(), 0);
}

TEST (MarkdownViewer, ScrollFractionAndAccessibleText)
{
    EXPECT_DOUBLE_EQ (MarkdownViewerComponent::getScrollFraction (0.0, 100.0, 100.0), 0.0); // fits
    EXPECT_DOUBLE_EQ (MarkdownViewerComponent::getScrollFraction (0.0, 50.0, 100.0), 0.0);
    // (150, 400, 100) gives 150 / (400 − 100) = 0.5; when the content is no larger than the view,
    // the result is 0 and no division by zero occurs.
    EXPECT_DOUBLE_EQ (MarkdownViewerComponent::getScrollFraction (150.0, 400.0, 100.0), 0.5);

    MarkdownViewerComponent viewer ("# Title\n- item");
    std::vector<double> fractions;
    // setSize may report scrolling while laying out; every value reported here must be 0 because
    // everything fits.
    viewer.onScroll = [&fractions] (double f) { fractions.push_back (f); };
    viewer.setSize (400, 300);
    for (double f : fractions)
        EXPECT_EQ (f, 0.0); // everything fits: never a division by nothing

    // (The desktop hands handlers out only for windows on screen; the viewer's own is asked for directly.)
    const auto handler = viewer.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::staticText);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    // The accessible value is the same plain text that the blocks' getText produces.
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Title\nitem\n");
}

} // namespace
