#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** A free name beside a file for a copy that must not replace it: the file itself when nothing lies at its path,
    otherwise the first of "name (2).ext", "name (3).ext"... that is free. A name that already ends in a number in
    brackets counts on from that number ("name (2).ext" gives "name (3).ext"). Unlike
    juce::File::getNonexistentSibling, the number is set off by a blank. */
juce::File getNumberedSibling (const juce::File& file);

} // namespace Talmo
