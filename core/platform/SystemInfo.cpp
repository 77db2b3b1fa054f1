/*
 * Reads kernel and machine facts through uname and the boot-time clock, falling back to "0.0.0",
 * false or 0 when a system call fails.
 */
#include "core/platform/SystemInfo.h"

#include <sys/utsname.h>
#include <time.h>

namespace Talmo
{

juce::String kernelVersionFromRelease (const juce::String& release)
{
    if (! juce::CharacterFunctions::isDigit (release[0]))
        return "0.0.0";

    int parts[3] = {};
    auto text = release.getCharPointer();
    for (int i = 0; i < 3; ++i)
    {
        if (! text.isDigit())
            break;
        juce::int64 value = 0;
        while (text.isDigit())
            value = juce::jmin<juce::int64> (value * 10 + (text.getAndAdvance() - '0'), 0x7fffffff);
        parts[i] = (int) value;
        if (*text != '.')
            break;
        ++text;
    }
    return juce::String (parts[0]) + "." + juce::String (parts[1]) + "." + juce::String (parts[2]);
}

juce::String getKernelVersion()
{
    struct utsname names {};
    if (::uname (&names) != 0)
        return "0.0.0";
    return kernelVersionFromRelease (juce::String::fromUTF8 (names.release));
}

bool isMachineArm64()
{
    struct utsname names {};
    if (::uname (&names) != 0)
        return false;
    const juce::String machine (names.machine);
    return machine == "aarch64" || machine == "arm64";
}

juce::int64 getMillisecondsSinceBoot()
{
    struct timespec now {};
    if (::clock_gettime (CLOCK_BOOTTIME, &now) != 0)
        return 0;
    // Whole milliseconds: nanoseconds are truncated, not rounded.
    return (juce::int64) now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

} // namespace Talmo
