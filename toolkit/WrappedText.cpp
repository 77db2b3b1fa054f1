#include "WrappedText.h"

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
} // namespace

juce::StringArray breakTextIntoLines (const juce::String& text, float width,
                                      const std::function<float (const juce::String&)>& widthOf)
{
    juce::StringArray lines;
    juce::String line;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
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

void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float>& area,
                      juce::Justification justification, float lineSpacing)
{
    const auto font = g.getCurrentFont();
    if (glyphWidth (font, text) < area.getWidth())
    {
        g.drawText (text, area, justification, false);
        return;
    }

    const auto lines = breakTextIntoLines (text, area.getWidth(),
                                           [&font] (const juce::String& piece) { return glyphWidth (font, piece); });

    const auto lineHeight = font.getAscent() * lineSpacing;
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
