#include "core/NumberedSibling.h"

namespace Talmo
{

namespace
{
// A link that points nowhere still holds its name: a file moved there would replace the link.
bool isTaken (const juce::File& file)
{
    return file.exists() || file.isSymbolicLink();
}
} // namespace

juce::File getNumberedSibling (const juce::File& file)
{
    if (!isTaken (file))
        return file;

    // ".profile" is a name without an extension, not an extension without a name.
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    auto stem = dot > 0 ? name.substring (0, dot) : name;
    const auto extension = dot > 0 ? name.substring (dot) : juce::String();

    int number = 1;
    const auto open = stem.lastIndexOfChar ('('), close = stem.length() - 1;
    if (open > 0 && close > open + 1 && close - open - 1 <= 9 && stem[close] == ')' &&
        stem.substring (open + 1, close).containsOnly ("0123456789"))
    {
        number = stem.substring (open + 1, close).getIntValue();
        stem = stem.substring (0, open).trimEnd();
    }

    const auto folder = file.getParentDirectory();
    for (;;)
    {
        const auto candidate = folder.getChildFile (stem + " (" + juce::String (++number) + ")" + extension);
        if (!isTaken (candidate))
            return candidate;
    }
}

} // namespace Talmo
