#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The operating system's version as "major.minor.patch" (the kernel's), "0.0.0" when it cannot be read. */
juce::String getKernelVersion();

/** The first three numbers of a kernel release text ("6.1.0-18-amd64" gives "6.1.0"; missing ones are 0),
    "0.0.0" when it does not start with a number. */
juce::String kernelVersionFromRelease (const juce::String& release);

/** True when the machine's processor is 64-bit ARM. */
bool isMachineArm64();

/** Milliseconds since the system started, time spent suspended included. */
juce::int64 getMillisecondsSinceBoot();

} // namespace Talmo
