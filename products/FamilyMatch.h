#pragma once

#include "products/ProductInstance.h"

namespace product
{

/** Whether the product belongs to the family of that name: the service writes a product's family text as the name
    in capitals, so the two are the same letters whatever their case, in any script. The catalogue pages and the
    installed sizes of the drive bar find a family's products by this one rule. Safe from any thread. */
bool isOfFamily (const Instance& product, const juce::String& family);

} // namespace product
