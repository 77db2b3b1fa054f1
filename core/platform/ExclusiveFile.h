#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Creates an empty file that did not exist before, readable by its owner only; false when the name is taken (by a
    file, a folder or a symbolic link, which is not followed) or the file cannot be made. */
bool createFileExclusively (const juce::File& file);

} // namespace Talmo
