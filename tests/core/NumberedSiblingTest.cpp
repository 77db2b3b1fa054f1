/*
 * Checks that getNumberedSibling keeps a free name as it is and otherwise picks the first free
 * name with " (n)" put in before the extension.
 */
#include <gtest/gtest.h>

#include "core/NumberedSibling.h"
#include "support/TestSandbox.h"

TEST (NumberedSibling, FirstFreeNameWithABlankBeforeTheNumber)
{
    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.folder ("files");
    for (const char* taken : {"a.txt", "a (2).txt", "b (7).wav", "README", ".profile", "x (2", "(4).txt"})
        ASSERT_TRUE (folder.getChildFile (taken).replaceWithText ("taken"));
    // A link that points nowhere still holds its name.
    ASSERT_TRUE (folder.getChildFile ("gone").createSymbolicLink (folder.getChildFile ("c.txt"), true));

    struct Case
    {
        const char* name;
        const char* expected;
    };
    // "a (2).txt" is taken, so "a.txt" goes on to 3. A name with no extension or with a leading
    // dot gets the number at its end. "(4)" and an unclosed "(2" are not taken as numbers, and a
    // dangling link still blocks "c.txt".
    const Case cases[] = {
        {"free.txt", "free.txt"},   {"a.txt", "a (3).txt"},     {"a (2).txt", "a (3).txt"},
        {"b (7).wav", "b (8).wav"}, {"README", "README (2)"},   {".profile", ".profile (2)"},
        {"x (2", "x (2 (2)"},       {"(4).txt", "(4) (2).txt"}, {"c.txt", "c (2).txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::getNumberedSibling (folder.getChildFile (c.name)), folder.getChildFile (c.expected))
            << c.name;
}
