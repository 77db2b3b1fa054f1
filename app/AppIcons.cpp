#include "app/AppIcons.h"

// Placeholder outlines until the artwork lands.
namespace AppIcons
{
const juce::Path grid, list, queue, logoSymbol, logoType, menu, search, settings, emblem, cancel, check;
} // namespace AppIcons
