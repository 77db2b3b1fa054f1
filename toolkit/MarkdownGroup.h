#pragma once

#include <memory>
#include <vector>

#include "MarkdownItem.h"

namespace Talmo
{

/** A whole document: its blocks stacked from top to bottom. */
class MarkdownGroup : public MarkdownItem
{
public:
    explicit MarkdownGroup (int layoutWidth);

    void add (std::unique_ptr<MarkdownItem> item);

    /** The last block, null when there is none. */
    MarkdownItem* getLast() const { return items.empty() ? nullptr : items.back().get(); }

    void draw (juce::Graphics&, juce::Rectangle<float> area) override;
    int getHeight() const override;
    int getWidth() const override;
    juce::String getText() const override;

    std::vector<std::unique_ptr<MarkdownItem>> items;
    int width;
};

} // namespace Talmo
