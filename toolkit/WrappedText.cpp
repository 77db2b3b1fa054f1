#include "WrappedText.h"

#include <cmath>

namespace Talmo
{
namespace
{
// The width the glyphs cover, trailing and leading blanks included.
float glyphWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

constexpr juce::juce_wchar noBreakSpace = 0x00a0;
constexpr juce::juce_wchar ellipsis = 0x2026;
} // namespace

juce::StringArray breakTextIntoLines (const juce::String& text, float width,
                                      const std::function<float (const juce::String&)>& widthOf)
{
    juce::StringArray lines;
    juce::String line;

    // Names joined by no-break spaces are still words: they wrap at those spaces as at any blank.
    const auto blanked = text.replaceCharacter (noBreakSpace, ' ');
    for (auto p = blanked.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (line.isNotEmpty() && widthOf (line + juce::String::charToString (c)) >= width)
        {
            const int cut = juce::jmax (line.lastIndexOfChar (' '), line.lastIndexOfChar ('-'));
            juce::String rest;
            if (cut >= 0)
            {
                rest = line.substring (cut + 1);
                line = line.substring (0, cut + 1);
            }
            lines.add (line.trim());
            line = rest;
        }
        line += juce::String::charToString (c);
    }

    lines.add (line);
    return lines;
}

juce::StringArray keepLinesThatFit (const juce::StringArray& lines, int maxLines, float width,
                                    const std::function<float (const juce::String&)>& widthOf)
{
    maxLines = juce::jmax (1, maxLines);
    if (lines.size() <= maxLines)
        return lines;

    juce::StringArray kept;
    for (int i = 0; i < maxLines - 1; ++i)
        kept.add (lines[i]);

    // The last line that fits carries on with the rest of the text for as far as it goes, then the ellipsis.
    auto last = lines[maxLines - 1];
    for (int i = maxLines; i < lines.size(); ++i)
        last << " " << lines[i].trim();

    // A piece never gets narrower as it grows, so the longest one that fits is found by halving the range: a long
    // name is measured a dozen times, not once for each character it loses. Nothing but the ellipsis is kept when
    // not even one character fits.
    const auto mark = juce::String::charToString (ellipsis);
    const auto cutAt = [&last, &mark] (int length) { return last.substring (0, length).trimEnd() + mark; };
    int fitting = 0, tooWide = last.length();
    if (tooWide > 0 && widthOf (cutAt (tooWide)) < width)
        fitting = tooWide;
    while (tooWide - fitting > 1)
    {
        const auto middle = fitting + (tooWide - fitting) / 2;
        if (widthOf (cutAt (middle)) < width)
            fitting = middle;
        else
            tooWide = middle;
    }
    kept.add (cutAt (fitting));
    return kept;
}

void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float>& area,
                      juce::Justification justification, float lineSpacing)
{
    const auto font = g.getCurrentFont();
    if (glyphWidth (font, text) < area.getWidth())
    {
        g.drawText (text, area, justification, false);
        return;
    }

    const auto measure = [&font] (const juce::String& piece) { return glyphWidth (font, piece); };
    const auto lineHeight = font.getAscent() * lineSpacing;
    // Lines below the area would be drawn into no height at all, on top of each other at its bottom edge.
    const auto fitting = lineHeight > 0.0f ? (int) std::floor (area.getHeight() / lineHeight + 1.0e-4f) : 1;
    const auto lines =
        keepLinesThatFit (breakTextIntoLines (text, area.getWidth(), measure), fitting, area.getWidth(), measure);

    const auto total = (float) lines.size() * lineHeight;
    if (justification.testFlags (juce::Justification::verticallyCentred))
    {
        area.setY (area.getY() + (area.getHeight() - total) / 2.0f);
        area.setHeight (total);
    }
    else if (justification.testFlags (juce::Justification::bottom))
    {
        const auto t = juce::jmin (total, area.getHeight());
        area.setY (area.getY() + area.getHeight() - t);
        area.setHeight (t);
    }
    else if (justification.testFlags (juce::Justification::top))
    {
        area.setHeight (juce::jmin (total, area.getHeight()));
    }

    const auto lineJustification =
        juce::Justification (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (const auto& line : lines)
    {
        const auto h = juce::jmin (area.getHeight(), lineHeight);
        g.drawText (line, area.withHeight (h), lineJustification, false);
        area.setY (area.getY() + h);
        area.setHeight (area.getHeight() - h);
    }
}

} // namespace Talmo
