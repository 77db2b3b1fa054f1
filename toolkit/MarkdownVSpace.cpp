/*
 * A markdown item for a blank line: fixed height, two newlines.
 */
#include "MarkdownVSpace.h"

namespace Talmo
{

int MarkdownVSpace::getHeight() const
{
    return 15;
}

juce::String MarkdownVSpace::getText() const
{
    return "\n\n";
}

} // namespace Talmo
