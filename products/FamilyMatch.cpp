/*
 * Matches a product to a family by comparing the two names as UTF-8 text, ignoring case.
 */
#include "products/FamilyMatch.h"

#include "core/platform/TextCase.h"

namespace product
{

bool isOfFamily (const Instance& product, const juce::String& family)
{
    // The product's family is held as UTF-8 bytes, so it is read through a UTF-8 pointer.
    return Talmo::sameTextIgnoringCase (family.toUTF8(), juce::CharPointer_UTF8 (product.family.c_str()));
}

} // namespace product
