#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** JSON-pointer access ("/ui/selectedFamily", "/list/0/name") to a document held as a juce::var.
    Reading never changes the document; writing creates missing intermediate objects but never pads arrays. */

/** The value at the path, or the default when the path leads nowhere. A path without its leading "/" gives the
    void var rather than the default, which callers tell apart from a stored value. */
juce::var getValueAtPath (const juce::var& value, const juce::String& path, const juce::var& defaultValue);

/** Stores the value at the path; false when the path is malformed or runs through a value that is neither an
    object nor an array, or past the end of an array. */
bool setValueAtPath (juce::var& value, const juce::String& path, const juce::var& newValue);

} // namespace Talmo
