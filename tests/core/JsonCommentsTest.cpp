#include <gtest/gtest.h>

#include "core/JsonComments.h"

TEST (JsonComments, StripsCommentsOutsideStrings)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };
    // Each removed comment leaves nothing in its place, so the spaces around it stay, as in "1,
    // \"b\"".
    const Case cases[] = {
        { "{\"a\": 1 // note\n}", "{\"a\": 1 \n}" },
        { "{\"a\": 1, /* x */ \"b\": 2}", "{\"a\": 1,  \"b\": 2}" },
        { "1 // c\r\n2", "1 \n2" },                                     // the CR goes with the comment
        { "1\r\n2 // end", "1\r\n2 " },                                 // other line ends untouched
        { "a/*\nline\n*/b", "ab" },
        { "a/***/b", "ab" },
        { "a/*/ still */b", "ab" },                                     // "/*/" does not close
        { "{\"a\": 1} /* never closed\n}", "{\"a\": 1} " },
        { "{\"u\": \"http://x/*y*/\"}", "{\"u\": \"http://x/*y*/\"}" },
        { "{\"q\": \"say \\\"hi\\\" // kept\"}", "{\"q\": \"say \\\"hi\\\" // kept\"}" },
        { "{\"p\": \"c:\\\\\"} // gone", "{\"p\": \"c:\\\\\"} " },      // an escaped backslash does not escape the quote
        { "'a' // gone", "'a' " },                                     // single quotes mean nothing
        { "{\"a\": \"b\"}", "{\"a\": \"b\"}" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Talmo::stripJsonComments (c.input), juce::String (c.expected)) << c.input;
}

// Multi-byte UTF-8 text inside strings and inside comments must neither confuse the scan nor be
// split.
TEST (JsonComments, MultiByteCharactersPassThrough)
{
    const auto input = juce::String::fromUTF8 ("{\"\xc3\xbc\": \"\xe2\x86\x92 //x\"} // \xc3\xa7\xf0\x9f\x8e\xb9\n");
    const auto expected = juce::String::fromUTF8 ("{\"\xc3\xbc\": \"\xe2\x86\x92 //x\"} \n");
    EXPECT_EQ (Talmo::stripJsonComments (input), expected);
}
