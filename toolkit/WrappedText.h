#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** Draws text in g's current font and colour, word-wrapped into area, which it consumes: each line drawn moves
    area's top down by the line's height. A text that fits on one line is drawn in one go and leaves area as it is.
    Lines are lineSpacing x the font's ascent apart; as many as fit into area's height are drawn (at least one), the
    last of them ending with an ellipsis when the text goes on; the vertical part of the justification places the
    block of lines in area first. */
void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float>& area,
                      juce::Justification justification, float lineSpacing);

/** How drawWrappedText breaks a text wider than `width` into lines, with widthOf measuring a piece of text: a line
    ends before the character that would make it at least as wide as the area, just after its last blank or
    hyphen (what follows starts the next line), or where it stands when it has neither. A no-break space counts as
    a blank. Ended lines are trimmed; the last one is kept as it is. */
juce::StringArray breakTextIntoLines (const juce::String& text, float width,
                                      const std::function<float (const juce::String&)>& widthOf);

/** The lines drawWrappedText draws when at most maxLines (at least one) fit: all of them when they do; otherwise
    the first maxLines - 1, then one that goes on with the rest of the text and is cut where it would reach `width`
    with a closing ellipsis (U+2026). widthOf never makes a piece narrower than one it begins with. */
juce::StringArray keepLinesThatFit (const juce::StringArray& lines, int maxLines, float width,
                                    const std::function<float (const juce::String&)>& widthOf);

} // namespace Talmo
