#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** One block of a markdown document. The base block draws nothing and takes no room. */
class MarkdownItem
{
public:
    virtual ~MarkdownItem() = default;

    virtual void draw (juce::Graphics&, juce::Rectangle<float> area);
    virtual int getHeight() const;
    virtual int getWidth() const;

    /** The block's plain text, for accessibility. */
    virtual juce::String getText() const;
};

} // namespace Talmo
