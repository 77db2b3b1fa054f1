#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** When the file was created: the file system's birth time where it records one, else the last modification.
    (juce::File::getCreationTime gives the status-change time in whole seconds here, which also moves on rename
    and chmod, so it cannot order files by age.) */
juce::Time getCreationTime (const juce::File& file);

} // namespace Talmo
