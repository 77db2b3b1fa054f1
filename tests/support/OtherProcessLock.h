#pragma once

#include <juce_core/juce_core.h>

namespace Talmo::Test
{

/** Whether another process gets the exclusive lock on the file without waiting, as an installer or a second instance
    tries it: util-linux's flock(1), a process of its own with its own opening of the file. Fails the test when flock
    cannot be started. */
bool otherProcessCanLockExclusively (const juce::File& file);

} // namespace Talmo::Test
