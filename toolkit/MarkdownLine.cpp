/*
 * Draws the rule one pixel high across the full slice width, its top at the slice's middle
 * truncated, so a 15-pixel slice from y 0 puts it at y 7.
 */
#include "MarkdownLine.h"

namespace Talmo
{

void MarkdownLine::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (ruleColour);
    g.fillRect (juce::Rectangle<float> (area.getX(), (float) (int) (area.getY() + area.getHeight() * 0.5f),
                                        area.getWidth(), 1.0f));
}

} // namespace Talmo
