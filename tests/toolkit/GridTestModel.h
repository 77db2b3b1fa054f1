#pragma once

// A grid model for the tests: items of given sizes, components counted as they are made and destroyed, and every
// call the grid makes written to one ordered log.
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <set>
#include <vector>

#include "toolkit/GridView.h"

namespace Talmo::Test
{

class CountedComponent : public juce::Component
{
public:
    explicit CountedComponent (int& liveCount) : live (liveCount) { ++live; }
    ~CountedComponent() override { --live; }

private:
    int& live;
};

class GridTestModel : public GridViewModel
{
public:
    explicit GridTestModel (std::vector<juce::Point<int>> itemSizes = {}) : sizes (std::move (itemSizes)) {}

    // Item sizes; the count follows them unless forcedCount is set.
    std::vector<juce::Point<int>> sizes;
    std::optional<int> forcedCount;

    bool reuseComponents = true;   // false: delete what the grid hands over and make a new one every time
    std::set<int> nullItems;       // items that get no component
    std::set<int> notNavigable;    // canNavigateToItem false
    bool placeItemsItself = false; // layoutItems returns true
    std::optional<ContentSize> contentSize;
    juce::var dragDescription;
    bool externalDrag = true;

    int constructed = 0;
    int live = 0;
    juce::StringArray log;
    std::vector<int> selectionChanges; // the argument of every selectedItemsChanged
    std::vector<int> clicked, doubleClicked, returned, deleted;
    int backgroundClicks = 0;
    int scrolls = 0;

    // The content component's size when itemsLaidOut was last called.
    juce::Point<int> contentSizeAtItemsLaidOut{-1, -1};
    GridView* grid = nullptr;

    int getNumItems() override { return forcedCount.value_or ((int) sizes.size()); }

    juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) override
    {
        log.add ("refresh " + juce::String (index) + (isSelected ? " selected" : ""));

        if (nullItems.count (index) > 0)
        {
            delete existing;
            return nullptr;
        }

        if (existing == nullptr || !reuseComponents)
        {
            delete existing;
            existing = new CountedComponent (live);
            ++constructed;
        }

        const auto size = juce::isPositiveAndBelow (index, sizes.size()) ? sizes[(size_t) index] : juce::Point<int>();
        existing->setSize (size.x, size.y);
        return existing;
    }

    bool canNavigateToItem (int index) override { return notNavigable.count (index) == 0; }
    void itemClicked (int index, const juce::MouseEvent&) override { clicked.push_back (index); }
    void itemDoubleClicked (int index, const juce::MouseEvent&) override { doubleClicked.push_back (index); }
    void backgroundClicked (const juce::MouseEvent&) override { ++backgroundClicks; }

    void selectedItemsChanged (int lastSelected) override
    {
        log.add ("selectedItemsChanged " + juce::String (lastSelected));
        selectionChanges.push_back (lastSelected);
    }

    void returnKeyPressed (int index) override { returned.push_back (index); }
    void deleteKeyPressed (int index) override { deleted.push_back (index); }
    void gridWasScrolled() override { ++scrolls; }
    juce::var getDragSourceDescription (const juce::SparseSet<int>&) override { return dragDescription; }
    bool mayDragToExternalWindows() override { return externalDrag; }
    juce::String getTooltipForItem (int index) override { return "tip " + juce::String (index); }
    juce::String getAccessibleTitleForItem (int index) override { return "card " + juce::String (index); }

    bool layoutItems() override
    {
        log.add ("layoutItems");

        if (placeItemsItself && grid != nullptr)
            for (int i = 0; i < getNumItems(); ++i)
                if (auto* c = grid->getComponentForItemNumber (i))
                    c->getParentComponent()->setTopLeftPosition (5 + i * 7, 3);

        return placeItemsItself;
    }

    void itemsLaidOut() override
    {
        log.add ("itemsLaidOut");

        if (grid != nullptr)
        {
            auto* content = grid->getViewport()->getViewedComponent();
            contentSizeAtItemsLaidOut = {content->getWidth(), content->getHeight()};
        }
    }

    std::optional<ContentSize> getContentSize() override
    {
        log.add ("getContentSize");
        return contentSize;
    }

    void clearRecords()
    {
        log.clear();
        selectionChanges.clear();
        clicked.clear();
        doubleClicked.clear();
        returned.clear();
        deleted.clear();
        backgroundClicks = 0;
        scrolls = 0;
    }
};

/** The item component (the grid's own wrapper around the model's component) that shows an item: the children of
    the viewed component, in item order. */
inline juce::Component* itemComponentOf (GridView& grid, int index)
{
    return grid.getViewport()->getViewedComponent()->getChildComponent (index);
}

/** The width the flow layout fills: the viewport's width less the room kept for the scroll bar. */
inline int gridWidthForUsableWidth (GridView& grid, int usableWidth)
{
    return usableWidth + grid.getLookAndFeel().getDefaultScrollbarWidth() + 2 * grid.outlineThickness;
}

} // namespace Talmo::Test
