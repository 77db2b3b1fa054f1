#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace Talmo
{

/** What a GridView shows: the number of items, one component per item and the reactions to the user's clicks and
    keys. The screen that owns the grid implements it and outlives the grid (or clears the grid's model first).
    Every call comes on the message thread. */
class GridViewModel
{
public:
    /** A fixed size for the grid's scrollable content, in pixels. */
    struct ContentSize
    {
        int width = 0;
        int height = 0;
    };

    virtual ~GridViewModel() = default;

    /** The number of items; asked at every content update. */
    virtual int getNumItems() = 0;

    /** Brings the component of an item up to date. Ownership of `existing` (the item's current component, or null)
        passes to the model, which either returns it updated or deletes it and returns a new one; the grid owns what
        comes back. The grid sizes the item from the returned component, so a model sets the component's size here.
        Returning the component it was handed keeps refreshes cheap, since every item is refreshed at every layout
        and every change of the selection. Null leaves the item without a component. */
    virtual juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) = 0;

    /** For refreshComponentForItem: `existing` when it is a ComponentType, otherwise a new one (and `existing`, of
        some other type, is deleted). */
    template <typename ComponentType> static ComponentType* reuseOrCreate (juce::Component* existing)
    {
        if (auto* reused = dynamic_cast<ComponentType*> (existing))
            return reused;

        delete existing;
        return new ComponentType();
    }

    virtual juce::String getNameForItem (int index);

    /** False keeps the up and down arrow keys from landing on the item (left and right still reach it). */
    virtual bool canNavigateToItem (int index);

    /** After a click has selected the item. */
    virtual void itemClicked (int index, const juce::MouseEvent&);
    virtual void itemDoubleClicked (int index, const juce::MouseEvent&);

    /** A click on the grid outside any item. */
    virtual void backgroundClicked (const juce::MouseEvent&);

    /** After every change of the selection, with the item selected last or -1. */
    virtual void selectedItemsChanged (int lastSelected);

    /** Delete or Backspace, and Return, while the item selected last is selected. */
    virtual void deleteKeyPressed (int lastSelected);
    virtual void returnKeyPressed (int lastSelected);

    /** Whenever the grid's visible area changes. */
    virtual void gridWasScrolled();

    /** What a drag of these items carries; a void var or an empty string starts no drag. */
    virtual juce::var getDragSourceDescription (const juce::SparseSet<int>& items);
    virtual bool mayDragToExternalWindows();

    virtual juce::String getTooltipForItem (int index);
    virtual juce::MouseCursor getMouseCursorForItem (int index);

    /** True when the model has placed the item components itself; the grid's flow layout is then skipped. */
    virtual bool layoutItems();

    /** After a layout in which the grid sized the content from the item bounds. */
    virtual void itemsLaidOut();

    /** A value fixes the size of the scrollable content (and the grid then does not call itemsLaidOut). */
    virtual std::optional<ContentSize> getContentSize();

    /** The item component's title, for screen readers. */
    virtual juce::String getAccessibleTitleForItem (int index);
};

} // namespace Talmo
