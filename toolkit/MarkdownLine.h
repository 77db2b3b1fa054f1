#pragma once

#include "MarkdownItem.h"

namespace Talmo
{

/** A horizontal rule: a one-pixel line across the middle of a 15-pixel block. */
class MarkdownLine : public MarkdownItem
{
public:
    MarkdownLine (juce::Colour colour, int layoutWidth) : ruleColour (colour), width (layoutWidth) {}

    void draw (juce::Graphics&, juce::Rectangle<float> area) override;
    int getHeight() const override { return 15; }
    int getWidth() const override { return width; }
    juce::String getText() const override { return "\n\n"; }

    juce::Colour ruleColour;
    int width;
};

} // namespace Talmo
