#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** The accessibility actions of one item of a selectable list or grid: focus scrolls the item into view and selects
    it alone, press does the same and then acts as the Return key, toggle flips the item's selection.

    ItemComponentType provides `getOwner()` (with `scrollToEnsureItemIsOnscreen (int)`,
    `selectItemInternal (int, bool, bool)`, `flipItemSelection (int)` and `keyPressed`) and `getIndex()`. The item
    is read when an action runs, so the actions follow the item a reused component shows. */
template <typename ItemComponentType>
juce::AccessibilityActions getListRowAccessibilityActions (ItemComponentType& item)
{
    auto onFocus = [&item]
    {
        auto& owner = item.getOwner();
        owner.scrollToEnsureItemIsOnscreen (item.getIndex());
        owner.selectItemInternal (item.getIndex(), false, true);
    };

    auto onPress = [&item, onFocus]
    {
        onFocus();
        item.getOwner().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };

    auto onToggle = [&item] { item.getOwner().flipItemSelection (item.getIndex()); };

    return juce::AccessibilityActions()
        .addAction (juce::AccessibilityActionType::focus, std::move (onFocus))
        .addAction (juce::AccessibilityActionType::press, std::move (onPress))
        .addAction (juce::AccessibilityActionType::toggle, std::move (onToggle));
}

} // namespace Talmo
