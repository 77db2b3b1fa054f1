#include "core/platform/TextCase.h"

#include <locale.h>
#include <wctype.h>

namespace Talmo
{
namespace
{
/** The system's Unicode character tables, whatever locale the process runs in; the C locale knows ASCII only. */
locale_t unicodeCharacterTables()
{
    static const locale_t tables = []
    {
        auto found = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);
        return found != (locale_t) nullptr ? found : newlocale (LC_CTYPE_MASK, "C", (locale_t) nullptr);
    }();
    return tables;
}

juce::juce_wchar upperCaseOf (juce::juce_wchar c, locale_t tables)
{
    if (c < 128)
        return juce::CharacterFunctions::toUpperCase (c);
    return tables != (locale_t) nullptr ? (juce::juce_wchar) towupper_l ((wint_t) c, tables) : c;
}
} // namespace

bool sameTextIgnoringCase (juce::CharPointer_UTF8 a, juce::CharPointer_UTF8 b)
{
    const auto tables = unicodeCharacterTables();
    for (;;)
    {
        const auto ca = a.getAndAdvance();
        const auto cb = b.getAndAdvance();
        if (ca != cb && upperCaseOf (ca, tables) != upperCaseOf (cb, tables))
            return false;
        if (ca == 0)
            return true;
    }
}

} // namespace Talmo
