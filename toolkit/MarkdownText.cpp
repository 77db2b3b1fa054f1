/*
 * Builds one block per markdown line: parseMarkdown sorts lines into rules, blanks and text, and
 * each text block is set up against the block above it. The constructor settles the marker,
 * indent, heading spacing and wrapped glyphs once, so draw only offsets and paints what was laid
 * out.
 */
#include "MarkdownText.h"

#include "MarkdownGroup.h"
#include "MarkdownLine.h"
#include "MarkdownVSpace.h"

namespace Talmo
{

juce::String trimCharacters (const juce::String& text, const juce::String& characters)
{
    return text.trimCharactersAtStart (characters).trimCharactersAtEnd (characters);
}

bool isMarkdownListItem (const juce::String& line)
{
    const auto t = trimCharacters (line, "\t ");
    if (t.isEmpty())
        return false;
    const auto first = t[0];
    // A bullet marker needs a blank after it, while any leading digit counts, so both '3. x' and
    // '3x' qualify.
    if ((first == '*' || first == '-' || first == '+') && t.length() > 1 && t[1] == ' ')
        return true;
    return juce::CharacterFunctions::isDigit (first);
}

namespace
{
// Only one to three hashes followed by a blank make a heading, and they must open the line, so
// leading blanks or '#### x' give 0.
int getHeadingLevel (const juce::String& line)
{
    if (line.startsWith ("# "))
        return 1;
    if (line.startsWith ("## "))
        return 2;
    if (line.startsWith ("### "))
        return 3;
    return 0;
}

int getLeadingWhiteSpace (const juce::String& line)
{
    int n = 0;
    for (auto p = line.getCharPointer(); !p.isEmpty(); ++p)
    {
        // A tab counts as four columns, a blank as one.
        if (*p == '\t')
            n += 4;
        else if (*p == ' ')
            n += 1;
        else
            break;
    }
    return n;
}
} // namespace

MarkdownText::Styled MarkdownText::style (const juce::String& t, const MarkdownViewerComponent::Style& s)
{
    switch (getHeadingLevel (t))
    {
        case 1:
            // Trimming '# ' strips hashes and blanks at both ends, not just the leading mark.
            return {trimCharacters (t, "# "), s.font.withHeight (s.heading1Height), s.heading1Colour};
        case 2:
            return {trimCharacters (t, "# "), s.font.withHeight (s.heading2Height), s.heading2Colour};
        case 3:
            return {trimCharacters (t, "# "), s.font.withHeight (s.heading3Height), s.heading3Colour};
        default:
            return {trimCharacters (t, "\t "), s.font.withHeight (s.textHeight), s.textColour};
    }
}

MarkdownText::MarkdownText (const juce::String& line, const MarkdownViewerComponent::Style& s, int layoutWidth,
                            const MarkdownItem* previousBlock)
    : previous (previousBlock), width (layoutWidth)
{
    const bool listItem = isMarkdownListItem (line);
    const auto trimmed = trimCharacters (line, "\t ");

    // A non-list line under a text block inherits its bullet column and indent, so wrapped list
    // continuations line up. The first line's predecessor is the empty base block, which fails
    // this cast.
    if (auto* above = dynamic_cast<const MarkdownText*> (previous); above != nullptr && !listItem)
    {
        bulletWidth = above->bulletWidth;
        indent = above->indent;
    }
    else
    {
        bulletWidth = listItem ? 14 : 0;
        // Seven pixels per column: '  - a' gives a bullet width of 14 and an indent of 14 + 7 * 2
        // = 28.
        indent = (listItem ? 14 : 0) + 7 * getLeadingWhiteSpace (line);
    }

    const int level = getHeadingLevel (line);
    // Levels 2 and 3 share the heading-2 spacing.
    spaceAbove = level == 1 ? s.heading1SpaceAbove : level > 1 ? s.heading2SpaceAbove : 0;
    spaceBelow = level == 1 ? s.heading1SpaceBelow : level > 1 ? s.heading2SpaceBelow : 0;

    if (listItem)
    {
        auto marker = trimmed.upToFirstOccurrenceOf (" ", false, false);
        // Only '*' and '-' become a bullet dot; '+' and numbers like '1.' are shown as written.
        if (marker == "*" || marker == "-")
            marker = juce::String::charToString (0x2022);
        bullet = style (marker, s);

        juce::AttributedString attributed;
        attributed.setLineSpacing (s.lineSpacing);
        attributed.setJustification (juce::Justification::left);
        attributed.append (bullet.text, bullet.font, bullet.colour);
        bulletLayout.createLayout (attributed, (float) juce::jmax (1, bulletWidth));
    }

    // List text is everything after the marker's blank. A paragraph is passed untrimmed, so style
    // checks heading marks at its true start.
    text = style (listItem ? trimmed.fromFirstOccurrenceOf (" ", false, false) : line, s);
    // Deep indents must still leave the text a pixel to wrap in.
    const float textWidth = (float) juce::jmax (1, width - indent - bulletWidth);
    if (text.text.isNotEmpty())
    {
        // Putting the baseline at the font ascent places the glyphs' top near y 0, so draw can
        // translate straight to the area's corner.
        textLayout.addJustifiedText (text.font, text.text, 0.0f, text.font.getAscent(), textWidth,
                                     juce::Justification::horizontallyJustified, s.lineSpacing);
        textHeight = textLayout.getBoundingBox (0, -1, true).getBottom();
    }

    plainText = level > 0 ? trimCharacters (line, "# ") : trimmed;
    // Drops the list marker from the plain text too, once heading marks are gone.
    if (isMarkdownListItem (plainText))
        plainText = plainText.fromFirstOccurrenceOf (" ", false, false);
}

int MarkdownText::getHeight() const
{
    // At least 15 pixels, the rule's height, even when the text is empty.
    return juce::jmax ((int) textHeight, 15) + spaceAbove + spaceBelow;
}

void MarkdownText::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Each cut is clipped to what remains, so an undersized area never gets a negative size.
    area.removeFromTop (juce::jmin ((float) spaceAbove, area.getHeight()));
    area.removeFromBottom (juce::jmin ((float) spaceBelow, area.getHeight()));
    area.removeFromLeft (juce::jmin ((float) indent, area.getWidth()));

    if (bulletWidth > 0)
        bulletLayout.draw (g, area.removeFromLeft (juce::jmin ((float) bulletWidth, area.getWidth())));

    g.setColour (text.colour);
    textLayout.draw (g, juce::AffineTransform::translation (area.getX(), area.getY()));
}

//==============================================================================
std::unique_ptr<MarkdownGroup> parseMarkdown (const juce::String& markdown, const MarkdownViewerComponent::Style& s,
                                              int width)
{
    auto group = std::make_unique<MarkdownGroup> (width);
    // A zero-size leading block gives the first line a predecessor that is not text, so it never
    // inherits indentation.
    group->add (std::make_unique<MarkdownItem>());

    const auto text = markdown.removeCharacters ("\r");
    if (text.isEmpty())
        return group;

    juce::StringArray lines;
    lines.addTokens (text, "\n", {});

    for (const auto& line : lines)
    {
        // Rules are tested first, so any line starting with three of these characters becomes a
        // rule, even '---text'.
        if (line.startsWith ("***") || line.startsWith ("---") || line.startsWith ("___"))
            group->add (std::make_unique<MarkdownLine> (s.ruleColour, width));
        else if (line.trim().isEmpty())
            group->add (std::make_unique<MarkdownVSpace>());
        else
            group->add (std::make_unique<MarkdownText> (line, s, width, group->getLast()));
    }
    return group;
}

} // namespace Talmo
