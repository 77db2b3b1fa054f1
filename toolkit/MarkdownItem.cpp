/*
 * Base block defaults: no drawing, zero size, empty text; subclasses override each of these.
 */
#include "MarkdownItem.h"

namespace Talmo
{

void MarkdownItem::draw (juce::Graphics&, juce::Rectangle<float>) {}

int MarkdownItem::getHeight() const
{
    return 0;
}

int MarkdownItem::getWidth() const
{
    return 0;
}

juce::String MarkdownItem::getText() const
{
    return {};
}

} // namespace Talmo
