#include "products/WildcardPattern.h"

namespace
{
constexpr juce::juce_wchar anyRun = '*';
constexpr juce::juce_wchar anyOne = '?';
} // namespace

WildcardPattern::WildcardPattern (const juce::String& pattern)
{
    const auto lowered = pattern.toLowerCase();
    for (auto p = lowered.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // A run of stars means what one star means.
        if (c != anyRun || symbols.empty() || symbols.back() != anyRun)
            symbols.push_back (c);
    }

    // The framework's matcher lets a star stand for nothing at the very end only when it is the pattern's last
    // character: a pattern ending in two or more stars wants at least one character for them ("ab**" finds "abc",
    // not "ab"). Kept, so that a search finds what it found before.
    if (pattern.endsWith ("**"))
        symbols.insert (symbols.end() - 1, anyOne);
}

bool WildcardPattern::matches (const juce::String& text) const
{
    const auto lowered = text.toLowerCase();
    const auto* t = lowered.toUTF32().getAddress();
    const auto* const p = symbols.data();
    const size_t length = symbols.size();

    // On a mismatch after a star, the star takes one character more and the rest is tried again from there; an
    // earlier star never has to, since the last one can stretch over anything it would have.
    size_t i = 0;
    size_t lastStar = length; // none yet
    const juce::juce_wchar* resume = nullptr;

    while (*t != 0)
    {
        if (i < length && p[i] == anyRun)
        {
            lastStar = i++;
            resume = t;
        }
        else if (i < length && (p[i] == anyOne || p[i] == *t))
        {
            ++i;
            ++t;
        }
        else if (lastStar < length)
        {
            i = lastStar + 1;
            t = ++resume;
        }
        else
        {
            return false;
        }
    }

    while (i < length && p[i] == anyRun)
        ++i;
    return i == length;
}
