/*
 * Parses a strict ISO 8601 timestamp into a juce::Time with integer arithmetic, without using the
 * C library's time zone. Reader is a cursor that consumes fixed-width digit fields and single
 * separator characters. parseIsoTime walks the date, separator, time, optional fraction and
 * optional zone in that order, and returns the zero time at the first mismatch. The date becomes a
 * day count since 1970, and the zone offset is subtracted to give UTC.
 */
#include "core/IsoTime.h"

namespace Talmo
{

namespace
{
/** Days from 1970-01-01 to the given civil date (proleptic Gregorian), without the C library's time zone. */
juce::int64 daysFromCivil (juce::int64 year, int month, int day)
{
    // Counting years from March puts the leap day at the end of the year. For example, 1970-01-01
    // becomes year 1969 with month index 10.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 before dividing makes negative years round down to the earlier era rather
    // than toward zero.
    const auto era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = year - era * 400;
    const auto dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Example, 1970-01-01: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, so 4*146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth (juce::int64 year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

class Reader
{
public:
    explicit Reader (const juce::String& text) : t (text.getCharPointer()) {}

    /** Exactly `count` decimal digits. */
    bool number (int count, int& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i)
        {
            const auto c = *t;
            // A non-digit stops the field without being consumed. A failed field leaves value
            // partly built, and every caller then gives up.
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (int) (c - '0');
            ++t;
        }
        return true;
    }

    bool skip (juce::juce_wchar c)
    {
        if (*t != c)
            return false;
        ++t;
        return true;
    }

    juce::juce_wchar peek() const { return *t; }
    bool atEnd() const { return t.isEmpty(); }

private:
    juce::String::CharPointerType t;
};
} // namespace

juce::Time parseIsoTime (const juce::String& text)
{
    Reader r (text.trim());
    int year, month, day, hours, minutes, seconds;

    if (!(r.number (4, year) && r.skip ('-') && r.number (2, month) && r.skip ('-') && r.number (2, day)))
        return {};
    // A lowercase 't' or a blank is accepted in place of 'T'.
    if (!(r.skip ('T') || r.skip ('t') || r.skip (' ')))
        return {};
    if (!(r.number (2, hours) && r.skip (':') && r.number (2, minutes) && r.skip (':') && r.number (2, seconds)))
        return {};

    int milliseconds = 0;
    if (r.skip ('.') || r.skip (','))
    {
        int digits = 0;
        // Every fraction digit is consumed but only the first three count: "123456" gives 123 ms,
        // and "5" is padded below to 500 ms.
        for (int digit; r.number (1, digit); ++digits)
            if (digits < 3)
                milliseconds = milliseconds * 10 + digit;
        if (digits == 0)
            return {};
        for (int i = digits; i < 3; ++i)
            milliseconds *= 10;
    }

    int offsetMinutes = 0;
    if (r.skip ('Z') || r.skip ('z'))
    {
    }
    else if (r.peek() == '+' || r.peek() == '-')
    {
        // The comma operator consumes '+' and yields 1; peek has already ensured that one of the
        // two signs is there.
        const int sign = r.skip ('-') ? -1 : (r.skip ('+'), 1);
        int zoneHours = 0, zoneMinutes = 0;
        if (!r.number (2, zoneHours))
            return {};
        // Zone minutes may be left out only when the text ends after the hours. The colon is
        // optional, so "+0130" and "+01:30" both give 90 minutes.
        if (!r.atEnd())
        {
            r.skip (':');
            if (!r.number (2, zoneMinutes))
                return {};
        }
        if (zoneHours > 23 || zoneMinutes > 59)
            return {};
        offsetMinutes = sign * (zoneHours * 60 + zoneMinutes);
    }

    if (!r.atEnd())
        return {};
    // Seconds may be 60, which simply adds a full minute in the sum below.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth (year, month) || hours > 23 || minutes > 59 ||
        seconds > 60)
        return {};

    // Subtracting the offset converts local time to UTC: 03:04:05+01:00 becomes 02:04:05 UTC.
    const auto secondsSinceEpoch = daysFromCivil (year, month, day) * 86400 + hours * 3600 + minutes * 60 + seconds -
                                   (juce::int64) offsetMinutes * 60;
    return juce::Time (secondsSinceEpoch * 1000 + milliseconds);
}

} // namespace Talmo
