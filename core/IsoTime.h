#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Reads an ISO 8601 date and time such as "2024-01-02T03:04:05Z", "2024-01-02T03:04:05.5+01:00" or
    "2024-01-02 03:04:05.123456": any number of fraction digits (or none), "T" or a blank between date and time,
    and a zone of "Z", "+hh:mm", "+hhmm" or "+hh" (none means UTC). Fractions finer than a millisecond are cut.
    Anything else, or a field out of range, gives the time 0, which callers read as "no date". */
juce::Time parseIsoTime (const juce::String& text);

} // namespace Talmo
