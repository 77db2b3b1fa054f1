/*
 * Checks reading and writing JSON values through slash-separated pointer paths with
 * Talmo::getValueAtPath and Talmo::setValueAtPath. The read tests pair each path with the expected
 * one-line JSON text of the result, so a returned fallback, a stored null and void can be told
 * apart. The write tests parse a fresh document for each case and compare the whole document
 * afterwards, along with whether the write reported success. The last test expects a write made
 * through a value obtained by reading to show up in the document it came from.
 */
#include <gtest/gtest.h>

#include "core/JsonPath.h"

namespace
{
/** Tells the void var apart from everything else, which var equality does not (void equals empty text). */
juce::String describe (const juce::var& v)
{
    // The second argument asks for the one-line form, so expectations can be written as compact
    // text such as "1" or "\"D\"".
    return v.isVoid() ? "<void>" : juce::JSON::toString (v, true);
}

juce::String normalised (const char* json)
{
    // Passing the expected text through the same parser and writer removes differences in spacing,
    // so only content and key order decide the comparison.
    return juce::JSON::toString (juce::JSON::parse (json), true);
}
} // namespace

TEST (JsonPath, ReadsByPointer)
{
    // The keys with "/" and "~" test the escapes, where "~1" stands for a slash and "~0" for a
    // tilde inside one path segment.
    const auto doc = juce::JSON::parse (R"({"a": {"b": 1}, "x/y": 2, "x~y": 3, "x~1y": 4, "n": null, "t": "text",
                                             "list": [10, 20, 30]})");
    // A fallback no path stores, so a result of "D" shows that the default was returned rather
    // than a value found.
    const juce::var fallback ("D");

    struct Case
    {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        { "", "\"D\"" },
        { "a", "<void>" },         // no leading slash: void, not the default
        { "/a/b", "1" },
        { "/x~1y", "2" },
        { "/x~0y", "3" },
        { "/x~01y", "4" },         // "~1" is undone first, so "~01" means "~1"
        { "/n", "<void>" },        // a stored null is not the default
        { "/missing", "\"D\"" },
        { "/missing/deeper", "\"D\"" },
        { "/", "\"D\"" },          // the property with the empty name
        { "/a/", "\"D\"" },
        { "/t/x", "\"D\"" },       // through text
        { "/a/b/c", "\"D\"" },     // through a number
        { "/list/0", "10" },
        { "/list/2", "30" },
        { "/list/3", "\"D\"" },
        { "/list/-", "\"D\"" },
        { "/list/01", "\"D\"" },
        { "/list/-1", "\"D\"" },
        { "/list/", "10" },        // no digits read as index 0
        { "/list/x", "10" },
        { "/list/ 1", "20" },
        { "/list/1x", "20" },
        { "/list/5/a", "\"D\"" },
    };

    // The path is streamed into the failure message so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ (describe (Talmo::getValueAtPath (doc, c.path, fallback)), c.expected) << "path " << c.path;
}

TEST (JsonPath, SingleSlashNamesTheEmptyPropertyOrTheFirstElement)
{
    // An empty object: "/" names the property whose name is the empty string, so the write stores
    // under that key and the read finds it.
    juce::var object (new juce::DynamicObject());
    ASSERT_TRUE (Talmo::setValueAtPath (object, "/", 5));
    EXPECT_EQ (describe (Talmo::getValueAtPath (object, "/", "D")), "5");

    // On an array the empty segment is read as index 0, the same rule that makes "/list/" read 10
    // above.
    const auto array = juce::JSON::parse ("[7, 8]");
    EXPECT_EQ (describe (Talmo::getValueAtPath (array, "/", "D")), "7");

    EXPECT_EQ (describe (Talmo::getValueAtPath (juce::var ("text"), "/", "D")), "\"D\"");
}

TEST (JsonPath, WritesByPointer)
{
    struct Case
    {
        const char* path;
        bool stored;
        const char* expected; // the whole document afterwards
    };
    // Each row writes 9, and a refused write must leave the document as it was. Index 3 equals the
    // list's size and appends, "-" appends too, a null on the way is replaced by a new object, and
    // missing objects along "/new/b/c" are created.
    const Case cases[] = {
        { "/list/0", true, R"({"a": "text", "n": null, "list": [9, 2, 3]})" },
        { "/list/3", true, R"({"a": "text", "n": null, "list": [1, 2, 3, 9]})" },
        { "/list/-", true, R"({"a": "text", "n": null, "list": [1, 2, 3, 9]})" },
        { "/list/4", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
        { "/list/01", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
        { "/list/-1", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
        { "/list/5/x", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
        { "/list/0/x", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
        { "/a/b", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
        { "/a", true, R"({"a": 9, "n": null, "list": [1, 2, 3]})" }, // replaced in place, order kept
        { "/n/b", true, R"({"a": "text", "n": {"b": 9}, "list": [1, 2, 3]})" },
        { "/new/b/c", true, R"({"a": "text", "n": null, "list": [1, 2, 3], "new": {"b": {"c": 9}}})" },
        { "/x~1y~0z", true, R"({"a": "text", "n": null, "list": [1, 2, 3], "x/y~z": 9})" },
        { "", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
        { "a", false, R"({"a": "text", "n": null, "list": [1, 2, 3]})" },
    };

    for (const auto& c : cases)
    {
        // Parsed again for every row so no case sees another's write.
        auto doc = juce::JSON::parse (R"({"a": "text", "n": null, "list": [1, 2, 3]})");
        EXPECT_EQ (Talmo::setValueAtPath (doc, c.path, 9), c.stored) << "path " << c.path;
        EXPECT_EQ (juce::JSON::toString (doc, true), normalised (c.expected)) << "path " << c.path;
    }
}

TEST (JsonPath, WritesIntoArraysAndFailsOnOtherValues)
{
    auto array = juce::JSON::parse (R"([{"k": 1}])");
    EXPECT_TRUE (Talmo::setValueAtPath (array, "/0/k", 2));
    EXPECT_TRUE (Talmo::setValueAtPath (array, "/-", "end"));
    EXPECT_EQ (juce::JSON::toString (array, true), normalised (R"([{"k": 2}, "end"])"));

    // Void, number, text and bool have no children, so the write is refused and the value keeps
    // both its kind and its content.
    for (auto other : { juce::var(), juce::var (3), juce::var ("text"), juce::var (true) })
    {
        const auto before = describe (other);
        EXPECT_FALSE (Talmo::setValueAtPath (other, "/a", 1));
        EXPECT_EQ (describe (other), before);
    }
}

TEST (JsonPath, WritesThroughSharedCopies)
{
    auto doc = juce::JSON::parse (R"({"inner": {}})");
    // The test expects the written key to appear in doc, so the object that was read must be
    // shared with the document and not copied.
    auto inner = Talmo::getValueAtPath (doc, "/inner", {});
    ASSERT_TRUE (Talmo::setValueAtPath (inner, "/x", 1));
    EXPECT_EQ (describe (Talmo::getValueAtPath (doc, "/inner/x", {})), "1");
}
