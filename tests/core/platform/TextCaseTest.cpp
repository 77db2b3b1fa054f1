/*
 * Checks caseless comparison by full case folding, done two ways. sameTextIgnoringCase compares
 * UTF-8 pointers, and foldedCase returns a folded juce::String. The literals are written as UTF-8
 * bytes and turned into strings by utf8(). Each pair is compared in both orders and also through
 * foldedCase. So the comparison must be symmetric, and both functions must agree on every case.
 */
#include <gtest/gtest.h>

#include "core/platform/TextCase.h"

namespace
{
// Reads the bytes as UTF-8, the encoding in which the test literals are written.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (TextCase, TextsCompareInFullCaseFolding)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    // Some letters fold to several letters, such as the sharp s to "ss" and the ligature to "fi".
    // For these, the cases also check that half of the expansion, or one letter too many, does not
    // match.
    const Case cases[] = {
        {"", "", true},
        {"Alpha", "ALPHA", true},
        {"\xc3\x96" "dd F\xc3\xa4mily", "\xc3\x96" "DD F\xc3\x84MILY", true}, // Ödd Fämily
        {"\xd0\xbb\xd1\x80", "\xd0\x9b\xd0\xa0", true},                       // лр, ЛР
        {"Gro\xc3\x9f" "klang", "GROSSKLANG", true},                          // ß in capitals is SS
        {"Gro\xc3\x9f" "klang", "grossklang", true},
        {"GRO\xe1\xba\x9e" "KLANG", "Gro\xc3\x9f" "klang", true},             // the capital ẞ
        {"Stra\xc3\x9f" "e", "STRASE", false},
        {"Gro\xc3\x9f", "GROS", false},                                       // half of a folded letter
        {"Gro\xc3\x9f", "GROSSS", false},
        {"O", "\xc3\x96", false},                                             // O is not Ö
        {"\xef\xac\x81" "le", "FILE", true},                                  // the ligature ﬁ
        {"\xef\xac\x81", "F", false},
        {"\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3", "\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82", true}, // ΣΟΦΟΣ, σοφος
        {"\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x83", "\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82", true}, // σ and final ς
        {"\xc4\xb0stanbul", "i\xcc\x87stanbul", true},                        // İ folds to i + combining dot
        {"\xc4\xb0STANBUL", "istanbul", false},                               // not to the Turkish plain i
        {"\xd6\x87", "\xd5\xa5\xd6\x82", true},                               // Armenian և, եւ
        {"Alpha", "Alph", false},
        {"Alph", "Alpha", false},
        {"", "Alpha", false},
    };
    for (const auto& c : cases)
    {
        const auto a = utf8 (c.a), b = utf8 (c.b);
        // a and b outlive the call, so the pointers returned by toUTF8 stay valid while
        // sameTextIgnoringCase reads them.
        EXPECT_EQ (Talmo::sameTextIgnoringCase (a.toUTF8(), b.toUTF8()), c.same) << c.a << " / " << c.b;
        EXPECT_EQ (Talmo::sameTextIgnoringCase (b.toUTF8(), a.toUTF8()), c.same) << c.b << " / " << c.a;
        EXPECT_EQ (Talmo::foldedCase (a) == Talmo::foldedCase (b), c.same) << c.a << " / " << c.b;
    }
}

TEST (TextCase, TheFoldedFormIsInSmallLetters)
{
    EXPECT_EQ (Talmo::foldedCase (utf8 ("GRO\xc3\x9f" "KLANG")), "grossklang");
    EXPECT_EQ (Talmo::foldedCase (utf8 ("\xc3\x96" "DD")), utf8 ("\xc3\xb6" "dd"));
    // Digits and spaces pass through unchanged, and only letters are lowered.
    EXPECT_EQ (Talmo::foldedCase ("Alpha 2"), "alpha 2");
    // An empty string folds to an empty string.
    EXPECT_EQ (Talmo::foldedCase ({}), juce::String());
}
