#include "core/platform/TextCase.h"

#include "core/platform/CaseFoldingTable.h"

#include <algorithm>

namespace Talmo
{
namespace
{
/** Writes the folding of one letter (one to three letters) and returns how many it has. */
int foldLetter (juce::juce_wchar c, juce::juce_wchar* out)
{
    if (c < 128)
    {
        out[0] = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        return 1;
    }

    const auto letter = (uint32_t) c;
    const auto* longEnd = longCaseFoldings + numLongCaseFoldings;
    const auto* longFound = std::lower_bound (longCaseFoldings, longEnd, letter,
                                              [] (const LongCaseFolding& f, uint32_t l) { return f.letter < l; });
    if (longFound != longEnd && longFound->letter == letter)
    {
        int count = 0;
        for (const auto folded : longFound->folded)
            if (folded != 0)
                out[count++] = (juce::juce_wchar) folded;
        return count;
    }

    // The last run that starts at or before the letter is the only one that may hold it: runs never overlap.
    const auto* runsEnd = caseFoldingRuns + numCaseFoldingRuns;
    const auto* after = std::upper_bound (caseFoldingRuns, runsEnd, letter,
                                          [] (uint32_t l, const CaseFoldingRun& run) { return l < run.first; });
    if (after != caseFoldingRuns)
    {
        const auto& run = *(after - 1);
        if (letter <= run.last && (letter - run.first) % run.step == 0)
        {
            out[0] = (juce::juce_wchar) ((int64_t) letter + run.distance);
            return 1;
        }
    }

    out[0] = c;
    return 1;
}

/** The folded letters of a text one at a time, then 0 for ever. */
class FoldedLetters
{
public:
    explicit FoldedLetters (juce::CharPointer_UTF8 t) : text (t) {}

    juce::juce_wchar next()
    {
        if (position == count)
        {
            if (ended)
                return 0;
            const auto c = text.getAndAdvance();
            if (c == 0)
            {
                ended = true;
                return 0;
            }
            count = foldLetter (c, pending);
            position = 0;
        }
        return pending[position++];
    }

private:
    juce::CharPointer_UTF8 text;
    juce::juce_wchar pending[3] = {};
    int count = 0, position = 0;
    bool ended = false;
};
} // namespace

bool sameTextIgnoringCase (juce::CharPointer_UTF8 a, juce::CharPointer_UTF8 b)
{
    FoldedLetters lettersOfA (a), lettersOfB (b);
    for (;;)
    {
        const auto ca = lettersOfA.next();
        if (ca != lettersOfB.next())
            return false;
        if (ca == 0)
            return true;
    }
}

juce::String foldedCase (const juce::String& text)
{
    juce::String folded;
    folded.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    FoldedLetters letters (text.toUTF8());
    while (const auto c = letters.next())
        folded += c;
    return folded;
}

} // namespace Talmo
