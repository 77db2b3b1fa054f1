#include "products/WildcardPattern.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

TEST (WildcardPattern, StarsAndQuestionMarksIgnoringCase)
{
    const juce::String oe = juce::String::charToString ((juce::juce_wchar) 0x00f6); // ö
    struct Case
    {
        juce::String pattern, text;
        bool matches;
    };
    const Case cases[] = {
        {"*analog*", "Dark Analog Pads", true},
        {"*analog*", "Dark Anal0g Pads", false},
        {"*a?p*", "Grand piano", false},
        {"*d?p*", "Grand piano", true},
        {"*d p*", "Grand piano", true},
        {"*g*d*o*", "Grand piano", true},
        {"*g*d*x*", "Grand piano", false},
        {"*" + oe + "dd*", oe + "dd F" + oe + "mily", true},
        {"*?*", "a", true},
        {"*?*", "", false},
        {"**", "", false}, // an empty search finds any name, but not an empty one
        {"**", "x", true},
        {"*ab**", "xab", false}, // stars closing the pattern want at least one character
        {"*ab**", "xabc", true},
        {"*ab*", "xab", true},
        {"*b*c*", "abac", true}, // the star after b has to stretch past the first c it could take
        {"?", "", false},
        {"", "", true},
        {"*?*?*?*?*?*?*?*?*#*", "Family 0 Item 299", false},
        {"*?*?*?*?*?*?*?*?*#*", "Family 0 Item #299", true},
        {"*x*y*", "x*y", true}, // a star in the text is a character like any other
    };
    for (const auto& c : cases)
        EXPECT_EQ (WildcardPattern (c.pattern).matches (c.text), c.matches) << c.pattern << " " << c.text;
}

TEST (WildcardPattern, AgreesWithTheFrameworksMatcherOnShortTexts)
{
    // Short patterns and texts over a few letters, upper and lower case, and the two wildcards, which the framework's
    // own matcher still answers quickly.
    const juce::juce_wchar alphabet[] = {'a', 'A', 'b', '*', '?', 0x00f6, 0x00d6};
    std::mt19937 random (7);
    const auto randomText = [&] (int maxLength)
    {
        juce::String text;
        const auto length = (int) (random() % (unsigned) (maxLength + 1));
        for (int i = 0; i < length; ++i)
            text += juce::String::charToString (alphabet[random() % std::size (alphabet)]);
        return text;
    };

    for (int i = 0; i < 20000; ++i)
    {
        const auto pattern = randomText (6), text = randomText (7);
        ASSERT_EQ (WildcardPattern (pattern).matches (text), text.matchesWildcard (pattern, true))
            << "pattern \"" << pattern << "\" text \"" << text << "\"";
    }
}

} // namespace
