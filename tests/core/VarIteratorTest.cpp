/*
 * Checks that Talmo::VarIterator yields each array element with its index and each object property
 * with its name, in stored order, and yields nothing for empty arrays or for values that are not
 * containers. It also drives begin and end directly, and shows that values reached through it
 * change the document itself.
 */
#include <gtest/gtest.h>

#include "core/VarIterator.h"

namespace
{
// Turns a walk into key=value strings in JSON, so a whole walk compares as one StringArray.
juce::StringArray walk (const juce::var& v)
{
    juce::StringArray steps;
    for (auto [key, value] : Talmo::VarIterator (v))
        steps.add (juce::JSON::toString (key, true) + "=" + juce::JSON::toString (value, true));
    return steps;
}
} // namespace

TEST (VarIterator, WalksArraysAndObjectsInOrder)
{
    EXPECT_EQ (walk (juce::JSON::parse (R"(["a", {"b": 1}])")), juce::StringArray ("0=\"a\"", "1={\"b\": 1}"));
    // Object properties come out in the order they were written, z before a, not sorted by name.
    EXPECT_EQ (walk (juce::JSON::parse (R"({"z": 1, "a": [2]})")), juce::StringArray ("\"z\"=1", "\"a\"=[2]"));
    EXPECT_TRUE (walk (juce::JSON::parse ("[]")).isEmpty());

    for (const auto& other : { juce::var(), juce::var (3), juce::var ("text"), juce::var (true) })
        EXPECT_TRUE (walk (other).isEmpty());

    const auto array = juce::JSON::parse ("[1, 2, 3]");
    int count = 0;
    for (auto it = Talmo::VarIterator::begin (array); it != Talmo::VarIterator::end (array); ++it)
        EXPECT_EQ ((int) (*it).first, count++);
    EXPECT_EQ (count, 3);
}

TEST (VarIterator, ValuesShareTheDocument)
{
    auto doc = juce::JSON::parse (R"({"family": {"installed": false}})");
    for (auto [name, value] : Talmo::VarIterator (doc))
        value.getDynamicObject()->setProperty ("installed", true);
    EXPECT_TRUE ((bool) doc["family"]["installed"]);
}
