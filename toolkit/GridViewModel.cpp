/*
 * Default answers for the optional parts of a grid model: most hooks do nothing, items are named
 * and titled counting from one, every item is navigable, and the grid keeps its own layout and
 * content sizing.
 */
#include "toolkit/GridViewModel.h"

namespace Talmo
{

juce::String GridViewModel::getNameForItem (int index)
{
    // Counts from one, so index 0 gives "Item 1".
    return "Item " + juce::String (index + 1);
}

bool GridViewModel::canNavigateToItem (int)
{
    return true;
}

void GridViewModel::itemClicked (int, const juce::MouseEvent&) {}
void GridViewModel::itemDoubleClicked (int, const juce::MouseEvent&) {}
void GridViewModel::backgroundClicked (const juce::MouseEvent&) {}
void GridViewModel::selectedItemsChanged (int) {}
void GridViewModel::deleteKeyPressed (int) {}
void GridViewModel::returnKeyPressed (int) {}
void GridViewModel::gridWasScrolled() {}

juce::var GridViewModel::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // A void var, so no drag starts unless a model overrides this.
    return {};
}

bool GridViewModel::mayDragToExternalWindows()
{
    return true;
}

juce::String GridViewModel::getTooltipForItem (int)
{
    return {};
}

juce::MouseCursor GridViewModel::getMouseCursorForItem (int)
{
    return juce::MouseCursor::NormalCursor;
}

bool GridViewModel::layoutItems()
{
    // False leaves placement to the grid's flow layout.
    return false;
}

void GridViewModel::itemsLaidOut() {}

std::optional<GridViewModel::ContentSize> GridViewModel::getContentSize()
{
    // No value lets the grid size the content from the item bounds and then call itemsLaidOut.
    return std::nullopt;
}

juce::String GridViewModel::getAccessibleTitleForItem (int index)
{
    return juce::String (index + 1);
}

} // namespace Talmo
