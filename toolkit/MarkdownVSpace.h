#pragma once

#include "MarkdownItem.h"

namespace Talmo
{

/** A blank line: 15 empty pixels. */
class MarkdownVSpace : public MarkdownItem
{
public:
    int getHeight() const override;
    juce::String getText() const override;
};

} // namespace Talmo
