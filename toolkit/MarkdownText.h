#pragma once

#include "MarkdownItem.h"
#include "MarkdownViewerComponent.h"

namespace Talmo
{

/** One line of text: a heading, a list item (bullet column and text) or a paragraph, word-wrapped and justified to
    both edges (every line but the last). A line that follows a text block and is no list item of its own keeps
    that block's hanging indentation. */
class MarkdownText : public MarkdownItem
{
public:
    MarkdownText (const juce::String& line, const MarkdownViewerComponent::Style& style, int layoutWidth,
                  const MarkdownItem* previous);

    void draw (juce::Graphics&, juce::Rectangle<float> area) override;
    int getHeight() const override;
    int getWidth() const override { return width; }
    juce::String getText() const override { return plainText + "\n"; }

    /** A text in the font, height and colour its heading marks (or their absence) ask for, marks stripped. */
    struct Styled
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
    };
    static Styled style (const juce::String& text, const MarkdownViewerComponent::Style& style);

    const MarkdownItem* previous;
    juce::TextLayout bulletLayout;
    juce::GlyphArrangement textLayout; // laid out from (0, 0)
    float textHeight = 0.0f;
    Styled bullet, text;
    juce::String plainText;
    int width;
    int spaceAbove = 0;
    int spaceBelow = 0;
    int bulletWidth = 0;
    int indent = 0;
};

/** Splits the text into lines (carriage returns dropped) and makes one block per line, at this width. */
std::unique_ptr<class MarkdownGroup> parseMarkdown (const juce::String& markdown,
                                                    const MarkdownViewerComponent::Style& style, int width);

/** A line that is a list item once tabs and blanks are trimmed: "*", "-" or "+" and a blank, or a digit first. */
bool isMarkdownListItem (const juce::String& line);

/** The text without any of the characters at either end. */
juce::String trimCharacters (const juce::String& text, const juce::String& characters);

} // namespace Talmo
