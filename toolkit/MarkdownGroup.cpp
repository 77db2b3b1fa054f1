/*
 * Stacks owned child blocks in the order they were added. Height and plain text are the children's
 * sums in that order, and width is the layout width given at construction.
 */
#include "MarkdownGroup.h"

namespace Talmo
{

MarkdownGroup::MarkdownGroup (int layoutWidth) : width (layoutWidth) {}

void MarkdownGroup::add (std::unique_ptr<MarkdownItem> item)
{
    items.push_back (std::move (item));
}

void MarkdownGroup::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    for (const auto& item : items)
    {
        // Each slice is clipped to what remains of the area, so blocks past the bottom are still
        // drawn, in empty slices.
        const auto slice = area.removeFromTop (juce::jmin ((float) item->getHeight(), area.getHeight()));
        item->draw (g, slice);
    }
}

int MarkdownGroup::getHeight() const
{
    int h = 0;
    for (const auto& item : items)
        h += item->getHeight();
    return h;
}

int MarkdownGroup::getWidth() const
{
    return width;
}

juce::String MarkdownGroup::getText() const
{
    juce::String text;
    for (const auto& item : items)
        text << item->getText();
    return text;
}

} // namespace Talmo
