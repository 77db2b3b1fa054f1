/*
 * Shows a model's items as components flowing in rows inside a scrolling viewport. updateContent
 * reads the item count, trims the selection to it and has the viewport rebuild: one ItemComponent
 * per item, each showing the component that the model's refreshComponentForItem returns, placed by
 * the model or by the flow layout. The selection is a sparse set plus lastSelected, the anchor for
 * Shift ranges and arrow keys, and every change refreshes the items and reports to the model and
 * to screen readers. For accessibility the grid is a one-column table whose rows are the item
 * components, while the viewport and its content stay hidden.
 */
#include "toolkit/GridView.h"

#include <cmath>
#include <limits>
#include <vector>

#include "toolkit/ComponentWithListItemMouseBehaviours.h"
#include "toolkit/ListRowAccessibilityActions.h"

namespace Talmo
{

namespace
{
// The viewed component: invisible to screen readers, so that the items appear directly under the grid, and
// transparent to clicks, so that a click between items reaches the grid as a click on its background.
class IgnoredComponent : public juce::Component
{
public:
    IgnoredComponent()
    {
        setWantsKeyboardFocus (false);
        // Clicks are ignored on the component itself but not on its children: item components
        // still get clicks, while a click in the gaps falls through to the grid, whose mouseUp
        // reports it to the model.
        setInterceptsMouseClicks (false, true);
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }
};
} // namespace

//======================================================================================================================
class GridView::ItemComponent : public juce::TooltipClient,
                                public ComponentWithListItemMouseBehaviours<GridView::ItemComponent>
{
public:
    explicit ItemComponent (GridView& grid) : owner (grid) {}

    GridView& getOwner() const noexcept { return owner; }
    int getIndex() const noexcept { return index; }
    bool isSelected() const noexcept { return selected; }
    juce::Component* getModelComponent() const noexcept { return modelComponent.get(); }

    // Repaints only when the index or selection changed, but always asks the model again, so an
    // update with the same values still lets the model refresh what it shows.
    void update (int newIndex, bool nowSelected)
    {
        if (index != newIndex || selected != nowSelected)
        {
            index = newIndex;
            selected = nowSelected;
            repaint();
        }

        auto* model = owner.model;

        if (model == nullptr)
            return;

        setTitle (model->getAccessibleTitleForItem (index));
        setMouseCursor (model->getMouseCursorForItem (index));

        // The model takes the old component and hands back what the item shows from now on: the same one updated,
        // or a new one after deleting the old.
        modelComponent.reset (model->refreshComponentForItem (index, selected, modelComponent.release()));

        if (modelComponent != nullptr)
        {
            addAndMakeVisible (*modelComponent);
            // The item takes the size of the model's component, so the model decides item sizes
            // and flowLayout only positions them.
            setSize (modelComponent->getWidth(), modelComponent->getHeight());
            modelComponent->setTopLeftPosition (0, 0);
            // A focus container only while there is a model component inside to focus.
            setFocusContainerType (FocusContainerType::focusContainer);
        }
        else
        {
            setFocusContainerType (FocusContainerType::none);
        }
    }

    juce::String getTooltip() override
    {
        if (auto* model = owner.model)
            return model->getTooltipForItem (index);

        return {};
    }

    void resized() override
    {
        if (modelComponent != nullptr)
            modelComponent->setBounds (getLocalBounds());
    }

    class ItemAccessibilityHandler : public juce::AccessibilityHandler
    {
    public:
        // Each item reads as a list item with the row actions and a cell interface that points
        // back to the grid.
        explicit ItemAccessibilityHandler (ItemComponent& itemToWrap)
            : juce::AccessibilityHandler (itemToWrap, juce::AccessibilityRole::listItem,
                                          getListRowAccessibilityActions (itemToWrap),
                                          {std::make_unique<RowCellInterface> (*this)}),
              item (itemToWrap)
        {
        }

        juce::String getTitle() const override
        {
            if (auto* model = item.owner.model)
                return model->getAccessibleTitleForItem (item.index);

            return {};
        }

        juce::String getHelp() const override { return item.getTooltip(); }

        juce::AccessibleState getCurrentState() const override
        {
            // A component left over from a larger item count until the next content update.
            if (auto* model = item.owner.model)
                if (item.index >= model->getNumItems())
                    return juce::AccessibleState().withIgnored();

            // Every item is flagged as possibly offscreen, whatever the scroll position.
            auto state = juce::AccessibilityHandler::getCurrentState().withAccessibleOffscreen();
            // Multi-selectable on a multiple-selection grid, else selectable; the selected flag
            // comes from the item's last update.
            state = item.owner.multipleSelection ? state.withMultiSelectable() : state.withSelectable();

            if (item.selected)
                state = state.withSelected();

            return state;
        }

        class RowCellInterface : public juce::AccessibilityCellInterface
        {
        public:
            explicit RowCellInterface (ItemAccessibilityHandler& h) : handler (h) {}

            int getDisclosureLevel() const override { return 0; }

            const juce::AccessibilityHandler* getTableHandler() const override
            {
                // Points each row back to the grid's handler, which holds the TableInterface.
                return handler.item.owner.getAccessibilityHandler();
            }

        private:
            ItemAccessibilityHandler& handler;
        };

    private:
        ItemComponent& item;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<ItemAccessibilityHandler> (*this);
    }

private:
    GridView& owner;
    int index = -1;
    bool selected = false;
    std::unique_ptr<juce::Component> modelComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ItemComponent)
};

//======================================================================================================================
class GridView::GridViewport : public juce::Viewport, private juce::Timer
{
public:
    explicit GridViewport (GridView& grid) : owner (grid)
    {
        setWantsKeyboardFocus (false);
        // Not owned: content is a member, so the viewport must never delete it.
        setViewedComponent (&content, false);
    }

    ~GridViewport() override
    {
        items.clear();
        // Detached here because the base Viewport is destroyed after this class's members, content
        // included.
        setViewedComponent (nullptr, false);
    }

    int getNumItemComponents() const noexcept { return (int) items.size(); }

    ItemComponent* getItemComponent (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, items.size()) ? items[(size_t) index].get() : nullptr;
    }

    /** Refreshes every item, places them (unless the model does) and sizes the content. */
    void layoutItems()
    {
        // Refreshed first, so that each item already has its model component's size when it is
        // placed.
        updateItems();

        auto* model = owner.model;

        // A model that returns true from layoutItems has placed the items itself.
        if (model == nullptr || !model->layoutItems())
            flowLayout();

        if (model != nullptr)
        {
            // A size given by the model is used as is, in place of the items' extent.
            if (const auto size = model->getContentSize())
            {
                content.setSize (size->width, size->height);
                return;
            }
        }

        int width = 0, height = 0;

        // Otherwise the content spans from the origin to the furthest right and bottom item edges.
        for (auto& item : items)
        {
            width = juce::jmax (width, item->getRight());
            height = juce::jmax (height, item->getBottom());
        }

        content.setSize (width, height);

        if (model != nullptr)
            model->itemsLaidOut();
    }

    /** Brings the number of item components to the item count and refreshes each with its index and selection. */
    void updateItems()
    {
        const auto total = (size_t) owner.totalItems;

        if (items.size() > total)
        {
            // A model may update the grid's content from inside a refresh, and the item being refreshed may be one
            // that goes: items dropped meanwhile live on, out of sight, until the outermost update has finished.
            if (updateDepth > 0)
                for (auto i = total; i < items.size(); ++i)
                {
                    content.removeChildComponent (items[i].get());
                    retiredItems.push_back (std::move (items[i]));
                }
            // Outside a refresh, the resize destroys the dropped items here; inside one, only
            // emptied pointers are left behind.
            items.resize (total);
        }

        // New items start at index -1, so the loop below always treats them as changed.
        while (items.size() < total)
        {
            items.push_back (std::make_unique<ItemComponent> (owner));
            content.addAndMakeVisible (*items.back());
        }

        ++updateDepth;
        // Indexed, and re-checked every time: the count may change during a refresh.
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->update ((int) i, owner.selection.contains ((int) i));

        // Only the outermost update frees the items retired during nested ones.
        if (--updateDepth == 0)
            retiredItems.clear();
    }

    void paint (juce::Graphics& g) override
    {
        // colourChanged makes the viewport opaque exactly when the grid's background colour is, so
        // this fill only runs then.
        if (isOpaque())
            g.fillAll (owner.findColour (juce::ListBox::backgroundColourId));
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // Keys the viewport would scroll with go to the grid instead, which moves the selection.
        if (juce::Viewport::respondsToKey (key))
        {
            // Plain arrow and page keys, and on a multiple-selection grid the same keys with
            // Shift, return false and pass on to the grid's keyPressed, which moves the selection;
            // with any other modifier, or Shift on a single-selection grid, the viewport scrolls.
            const int allowedModifiers = owner.multipleSelection ? juce::ModifierKeys::shiftModifier : 0;

            if ((key.getModifiers().getRawFlags() & ~allowedModifiers) == 0)
                return false;
        }

        return juce::Viewport::keyPressed (key);
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }

    void visibleAreaChanged (const juce::Rectangle<int>&) override
    {
        if (auto* model = owner.model)
            model->gridWasScrolled();

        // Screen readers hear about the new set of visible items once scrolling has settled.
        startTimer (50);
    }

private:
    void timerCallback() override
    {
        // Sent once, because each scroll restarts the 50 ms wait, so only a pause in scrolling
        // lets it fire.
        stopTimer();
        owner.sendAccessibilityEvent (juce::AccessibilityEvent::structureChanged);
    }

    void flowLayout()
    {
        // The scroll bar's width is always kept free, so that showing or hiding the bar never reflows the items.
        const int usableWidth = getWidth() - getLookAndFeel().getDefaultScrollbarWidth();
        // Example: with a usable width of 300, items 100 wide and a horizontal gap of 10 go at x 0
        // and 110; the third would end at 320, so it starts a new row at x 0.
        int x = 0, y = 0, rowBottom = 0;

        for (auto& item : items)
        {
            const int width = item->getWidth();

            if (x + width > usableWidth)
            {
                // The next row starts below the tallest item of the row just ended, plus the
                // vertical gap, so rows of mixed heights never overlap.
                y = rowBottom + owner.verticalGap;
                x = 0;
                rowBottom = 0;
            }

            item->setTopLeftPosition (x, y);
            x += width + owner.horizontalGap;
            rowBottom = juce::jmax (rowBottom, y + item->getHeight());
        }
    }

    GridView& owner;
    IgnoredComponent content;
    std::vector<std::unique_ptr<ItemComponent>> items;
    std::vector<std::unique_ptr<ItemComponent>> retiredItems;
    // How many updateItems calls are running, nested through model callbacks.
    int updateDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridViewport)
};

//======================================================================================================================
class GridView::TableInterface : public juce::AccessibilityTableInterface
{
public:
    explicit TableInterface (GridView& gridToWrap) : grid (gridToWrap) {}

    // Rows follow the model's count, which may differ from the number of item components until the
    // next content update.
    int getNumRows() const override { return grid.model != nullptr ? grid.model->getNumItems() : 0; }
    int getNumColumns() const override { return 1; }

    // No cells: each row is a whole item component.
    const juce::AccessibilityHandler* getCellHandler (int, int) const override { return nullptr; }

    const juce::AccessibilityHandler* getRowHandler (int row) const override
    {
        if (auto* item = grid.getItemComponent (row))
            return item->getAccessibilityHandler();

        return nullptr;
    }

    const juce::AccessibilityHandler* getHeaderHandler() const override { return nullptr; }

    juce::Optional<Span> getRowSpan (const juce::AccessibilityHandler& handler) const override
    {
        // Found by the component's index among the item components; a handler from elsewhere gives
        // no span.
        const auto index = grid.getIndexOfItemComponent (&handler.getComponent());
        return index >= 0 ? juce::makeOptional (Span{index, 1}) : juce::nullopt;
    }

    juce::Optional<Span> getColumnSpan (const juce::AccessibilityHandler&) const override { return Span{0, 1}; }

    void showCell (const juce::AccessibilityHandler& handler) const override
    {
        // Lets a screen reader scroll an item into view.
        if (const auto row = getRowSpan (handler))
            grid.scrollToEnsureItemIsOnscreen (row->begin);
    }

private:
    GridView& grid;
};

//======================================================================================================================
GridView::GridView (const juce::String& componentName, GridViewModel* m) : juce::Component (componentName)
{
    // Made before colourChanged, which sets the viewport's opacity.
    viewport = std::make_unique<GridViewport> (*this);
    addAndMakeVisible (*viewport);

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    colourChanged();

    // No content is read here; the first paint calls updateContent unless something else has
    // already done so.
    model = m;
}

GridView::~GridView()
{
    // Destroys the viewport, and every item component with it, before the grid's other members go.
    viewport.reset();
}

void GridView::setModel (GridViewModel* newModel)
{
    if (model != newModel)
    {
        model = newModel;
        repaint();
        updateContent();
    }
}

juce::Viewport* GridView::getViewport() const noexcept
{
    return viewport.get();
}

juce::ScrollBar& GridView::getVerticalScrollBar() const noexcept
{
    return viewport->getVerticalScrollBar();
}

juce::Component* GridView::getComponentForItemNumber (int index) const noexcept
{
    // Checked against the item count rather than the component count, so leftover components past
    // the end are never returned.
    if (!juce::isPositiveAndBelow (index, totalItems))
        return nullptr;

    if (auto* item = getItemComponent (index))
        return item->getModelComponent();

    return nullptr;
}

GridView::ItemComponent* GridView::getItemComponent (int index) const noexcept
{
    return viewport->getItemComponent (index);
}

int GridView::getIndexOfItemComponent (const juce::Component* component) const noexcept
{
    for (int i = 0; i < viewport->getNumItemComponents(); ++i)
        if (viewport->getItemComponent (i) == component)
            return i;

    return -1;
}

void GridView::updateContent()
{
    hasDoneInitialUpdate = true;
    // A negative count from the model is treated as zero.
    totalItems = model != nullptr ? juce::jmax (0, model->getNumItems()) : 0;

    const auto numRanges = selection.getNumRanges();
    // Example: a selection of 2 to 4 and 8 to 9 with 6 items: the last range ends at 10, past 6,
    // so everything from 6 up goes, leaving 2 to 4, and lastSelected falls back to 2, the lowest
    // selected item.
    const bool selectionShrinks = numRanges > 0 && selection.getRange (numRanges - 1).getEnd() > totalItems;

    if (selectionShrinks)
    {
        selection.removeRange ({totalItems, std::numeric_limits<int>::max()});
        lastSelected = selection.isEmpty() ? -1 : selection[0];
    }

    viewport->layoutItems();
    // Lays the viewport out again for the new content size.
    viewport->resized();

    // The model and screen readers hear of a change here only when the new count cut selected
    // items away.
    if (selectionShrinks)
    {
        if (model != nullptr)
            model->selectedItemsChanged (lastSelected);

        sendAccessibilityEvent (juce::AccessibilityEvent::rowSelectionChanged);
    }
}

//======================================================================================================================
void GridView::notifySelectionChanged()
{
    // Items are refreshed first, so their selected flags match before the model is told.
    viewport->updateItems();

    if (model != nullptr)
        model->selectedItemsChanged (lastSelected);

    sendAccessibilityEvent (juce::AccessibilityEvent::rowSelectionChanged);
}

void GridView::sendAccessibilityEvent (juce::AccessibilityEvent event)
{
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (event);

    if (onAccessibilityEvent)
        onAccessibilityEvent (event);
}

void GridView::selectItemInternal (int index, bool dontScroll, bool deselectOthersFirst)
{
    // A single-selection grid always drops the other selections.
    if (!multipleSelection)
        deselectOthersFirst = true;

    // Example: with items 2 and 5 selected, a plain click on 5 finds it selected, but dropping the
    // others is asked for and two are selected, so the method goes on and leaves only 5.
    if (isItemSelected (index) && !(deselectOthersFirst && selection.size() > 1))
        return;

    // An out-of-range index such as -1 selects nothing; with deselectOthersFirst it clears the
    // selection, and it notifies only when something was selected.
    if (juce::isPositiveAndBelow (index, totalItems))
    {
        if (deselectOthersFirst)
            selection.clear();

        selection.addRange ({index, index + 1});
        viewport->updateItems();

        // No scrolling while the grid has no size.
        if (!dontScroll && getWidth() > 0 && getHeight() > 0)
            scrollToEnsureItemIsOnscreen (index);

        lastSelected = index;

        if (model != nullptr)
            model->selectedItemsChanged (index);

        sendAccessibilityEvent (juce::AccessibilityEvent::rowSelectionChanged);
    }
    else if (deselectOthersFirst && !selection.isEmpty())
    {
        selection.clear();
        lastSelected = -1;
        notifySelectionChanged();
    }
}

void GridView::deselectItem (int index)
{
    if (!isItemSelected (index))
        return;

    selection.removeRange ({index, index + 1});

    // The anchor moves to the lowest selected item, or to -1 when none remain.
    if (index == lastSelected)
        lastSelected = selection.isEmpty() ? -1 : selection[0];

    notifySelectionChanged();
}

void GridView::selectRangeOfItems (int first, int last, bool dontScroll)
{
    if (multipleSelection && first != last)
    {
        // Both ends are clamped to the items, so a range from 0 to INT_MAX selects everything.
        // With no items both ends become 0, and the call below selects nothing because 0 is out of
        // range.
        const int lastItem = juce::jmax (totalItems, 1) - 1;
        first = juce::jlimit (0, lastItem, first);
        last = juce::jlimit (0, lastItem, last);

        // Example: with the anchor at 3, Shift-clicking 7 with 20 items adds 3 to 7, takes 7 out
        // again, and selecting 7 below leaves 3 to 7 selected with 7 as lastSelected, scrolled
        // into view.
        selection.addRange ({juce::jmin (first, last), juce::jmax (first, last) + 1});
        // Taken out again so that selecting it below counts as a change and makes it the item selected last.
        selection.removeRange ({last, last + 1});
    }

    // When the ends are equal, or only one item may be selected, this call alone runs, and on a
    // single-selection grid it deselects the rest.
    selectItemInternal (last, dontScroll, false);
}

void GridView::flipItemSelection (int index)
{
    if (isItemSelected (index))
        deselectItem (index);
    else
        selectItemInternal (index, false, false);
}

void GridView::selectItemsBasedOnModifierKeys (int index, juce::ModifierKeys mods, bool isMouseUpEvent)
{
    // Command, or alwaysFlipSelection, toggles one item and Shift extends from the anchor.
    // Otherwise a press selects the item, except that a popup-menu press on an already selected
    // item leaves the selection alone.
    if (multipleSelection && (mods.isCommandDown() || alwaysFlipSelection))
    {
        flipItemSelection (index);
    }
    else if (multipleSelection && mods.isShiftDown() && lastSelected >= 0)
    {
        selectRangeOfItems (lastSelected, index);
    }
    else if (!mods.isPopupMenu() || !isItemSelected (index))
    {
        // Pressing one of several selected items keeps them all until the release, so that they can be dragged.
        const bool keepOthers = multipleSelection && !isMouseUpEvent && isItemSelected (index);
        selectItemInternal (index, false, !keepOthers);
    }
}

int GridView::getNeighbourItem (int index, Direction direction) const
{
    auto* current = getItemComponent (index);

    // A missing component or an index past the count gives -1, so with lastSelected at -1 the
    // arrow keys do nothing.
    if (current == nullptr || index >= totalItems)
        return -1;

    const auto bounds = current->getBounds();

    if (direction == Direction::left)
    {
        auto* previous = getItemComponent (index - 1);
        // Only a left neighbour that ends before this item starts counts, so at the start of a
        // flowed row, where the previous item sits at the end of the row above, left finds
        // nothing.
        return previous != nullptr && previous->getRight() <= bounds.getX() ? index - 1 : -1;
    }

    if (direction == Direction::right)
    {
        auto* next = index + 1 < totalItems ? getItemComponent (index + 1) : nullptr;
        return next != nullptr && next->getX() >= bounds.getRight() ? index + 1 : -1;
    }

    // Up and down need the model's canNavigateToItem.
    if (model == nullptr)
        return -1;

    const auto centreOf = [] (const juce::Rectangle<int>& r)
    { return juce::Point<juce::int64> (r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2); };

    const auto centre = centreOf (bounds);
    int best = -1;
    juce::int64 bestDistance = 0;

    // Bounded by both counts, so every index here has a component.
    for (int i = 0; i < juce::jmin (totalItems, viewport->getNumItemComponents()); ++i)
    {
        if (i == index)
            continue;

        const auto candidateBounds = getItemComponent (i)->getBounds();

        if (candidateBounds.getWidth() <= 0 || candidateBounds.getHeight() <= 0)
            continue;

        const auto candidate = centreOf (candidateBounds);
        // Only items whose centre is strictly above (for up) or below (for down) this item's
        // centre qualify, whatever their horizontal offset.
        const bool onTheWay = direction == Direction::up ? candidate.y < centre.y : candidate.y > centre.y;

        if (!onTheWay || !model->canNavigateToItem (i))
            continue;

        const auto dx = (double) (candidate.x - centre.x);
        const auto dy = (double) (candidate.y - centre.y);
        // Example: going down from a centre at (50, 50), a candidate at (50, 160) is 110 away and
        // one at (160, 160) is 155 (155.56 truncated), so the first wins.
        const auto distance = (juce::int64) std::sqrt (dx * dx + dy * dy);

        // Strictly smaller only: on equal distances the lower index, met first, stays.
        if (best < 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}

void GridView::scrollToEnsureItemIsOnscreen (int index)
{
    auto* item = getItemComponent (index);

    if (item == nullptr)
        return;

    const auto bounds = item->getBounds();
    const auto view = viewport->getViewArea();

    if (view.contains (bounds))
        return;

    // Scrolls vertically only and keeps the horizontal position: an item above the view is aligned
    // to the view's top, one below to its bottom. Example: with the view at y 0 to 200 and an item
    // at 180 to 240, the view moves to y 40.
    if (bounds.getY() < view.getY())
        viewport->setViewPosition (view.getX(), bounds.getY());
    else if (bounds.getBottom() > view.getBottom())
        viewport->setViewPosition (view.getX(), bounds.getBottom() - view.getHeight());
}

//======================================================================================================================
bool GridView::keyPressed (const juce::KeyPress& key)
{
    // Shift extends from lastSelected only on a multiple-selection grid that has an anchor.
    const bool extend = multipleSelection && lastSelected >= 0 && key.getModifiers().isShiftDown();

    const auto moveTo = [this, extend] (int target)
    {
        if (extend)
            selectRangeOfItems (lastSelected, target);
        else
            selectItemInternal (target, false, true);
    };

    const auto arrow = [&] (Direction direction)
    {
        const auto target = getNeighbourItem (lastSelected, direction);

        if (target >= 0)
            moveTo (target);
    };

    // Page keys jump 10 items. When extending, the target is passed unclamped for
    // selectRangeOfItems to clamp; otherwise it is clamped here, so Page Down with no anchor goes
    // to item 10, or to the last item if there are fewer. With no items, Home and End aim at 0 and
    // -1, which select nothing.
    if (key.isKeyCode (juce::KeyPress::upKey))
        arrow (Direction::up);
    else if (key.isKeyCode (juce::KeyPress::downKey))
        arrow (Direction::down);
    else if (key.isKeyCode (juce::KeyPress::leftKey))
        arrow (Direction::left);
    else if (key.isKeyCode (juce::KeyPress::rightKey))
        arrow (Direction::right);
    else if (key.isKeyCode (juce::KeyPress::pageUpKey))
        moveTo (extend ? lastSelected - 10 : juce::jmax (0, lastSelected - 10));
    else if (key.isKeyCode (juce::KeyPress::pageDownKey))
        moveTo (extend ? lastSelected + 10 : juce::jmin (totalItems - 1, juce::jmax (lastSelected, 0) + 10));
    else if (key.isKeyCode (juce::KeyPress::homeKey))
        moveTo (0);
    else if (key.isKeyCode (juce::KeyPress::endKey))
        moveTo (totalItems - 1);
    else if (key.isKeyCode (juce::KeyPress::returnKey) && isItemSelected (lastSelected))
    {
        // Reached only while lastSelected is still selected; a grid without a model still consumes
        // the key.
        if (model != nullptr)
            model->returnKeyPressed (lastSelected);
    }
    else if ((key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey)) &&
             isItemSelected (lastSelected))
    {
        if (model != nullptr)
            model->deleteKeyPressed (lastSelected);
    }
    else if (multipleSelection && key == juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
        selectRangeOfItems (0, std::numeric_limits<int>::max());
    else
        return false;

    return true;
}

bool GridView::keyStateChanged (bool isKeyDown)
{
    using K = juce::KeyPress;

    // Returning true while a navigation key is held keeps the key-state change from passing on to
    // parent components.
    return isKeyDown && (K::isKeyCurrentlyDown (K::upKey) || K::isKeyCurrentlyDown (K::pageUpKey) ||
                         K::isKeyCurrentlyDown (K::downKey) || K::isKeyCurrentlyDown (K::pageDownKey) ||
                         K::isKeyCurrentlyDown (K::leftKey) || K::isKeyCurrentlyDown (K::rightKey) ||
                         K::isKeyCurrentlyDown (K::homeKey) || K::isKeyCurrentlyDown (K::endKey) ||
                         K::isKeyCurrentlyDown (K::returnKey));
}

//======================================================================================================================
void GridView::mouseUp (const juce::MouseEvent& e)
{
    // Only a press and release without a drag counts; item components take their own clicks, so
    // this is a click on the background or the outline.
    if (e.mouseWasClicked() && model != nullptr)
        model->backgroundClicked (e);
}

void GridView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    bool used = false;
    auto& horizontal = viewport->getHorizontalScrollBar();
    auto& vertical = viewport->getVerticalScrollBar();

    // Each axis goes to its scroll bar only when that bar is shown; if neither takes the wheel,
    // the base class passes it on to the parent.
    if (wheel.deltaX != 0.0f && horizontal.isVisible())
    {
        used = true;
        horizontal.mouseWheelMove (e, wheel);
    }

    if (wheel.deltaY != 0.0f && vertical.isVisible())
    {
        used = true;
        vertical.mouseWheelMove (e, wheel);
    }

    if (!used)
        juce::Component::mouseWheelMove (e, wheel);
}

void GridView::visibilityChanged()
{
    viewport->layoutItems();
}

void GridView::parentHierarchyChanged()
{
    // Colours looked up through the new parents may differ, so opacity is worked out again.
    colourChanged();
}

void GridView::paint (juce::Graphics& g)
{
    // The first paint loads the content when nothing has called updateContent yet.
    if (!hasDoneInitialUpdate)
        updateContent();

    g.fillAll (findColour (juce::ListBox::backgroundColourId));
}

void GridView::paintOverChildren (juce::Graphics& g)
{
    if (outlineThickness > 0)
    {
        g.setColour (findColour (juce::ListBox::outlineColourId));
        g.drawRect (getLocalBounds(), outlineThickness);
    }
}

void GridView::resized()
{
    // Leaves outlineThickness pixels on each side for the outline that paintOverChildren draws.
    viewport->setBounds (getLocalBounds().reduced (outlineThickness));
    viewport->setSingleStepSizes (20, 20);
    viewport->layoutItems();
}

void GridView::colourChanged()
{
    // Opaque only when the background colour has full alpha; the viewport follows, so its paint
    // fills the same colour.
    setOpaque (findColour (juce::ListBox::backgroundColourId).isOpaque());
    viewport->setOpaque (isOpaque());
    repaint();
}

//======================================================================================================================
juce::ScaledImage GridView::createSnapshotOfItems (const juce::SparseSet<int>& items, int& imageX, int& imageY)
{
    std::vector<ItemComponent*> shown; // highest index first, the order they are drawn in
    juce::Rectangle<int> area;

    for (int r = items.getNumRanges(); --r >= 0;)
    {
        // Indices past the item components are dropped, and ranges and indices are walked from the
        // highest down.
        const auto range = items.getRange (r).getIntersectionWith ({0, viewport->getNumItemComponents()});

        for (int i = range.getEnd(); --i >= range.getStart();)
        {
            auto* item = getItemComponent (i);

            // Items with no area are left out of both the image and its bounds.
            if (item->getWidth() > 0 && item->getHeight() > 0)
            {
                shown.push_back (item);
                area = area.getUnion (getLocalArea (item, item->getLocalBounds()));
            }
        }
    }

    // Clipped to the grid, so items scrolled out of sight add nothing beyond its edges; imageX and
    // imageY receive the image's top left in grid coordinates.
    area = area.getIntersection (getLocalBounds());
    imageX = area.getX();
    imageY = area.getY();

    const auto additionalScale = 2.0f;
    // Example: items at (10, 10, 100, 50) and (120, 10, 100, 50) on a display scale of 1 give an
    // area of (10, 10, 210, 50) and a 420 by 100 image, and the second item is drawn with its
    // origin at (220, 0).
    const auto gridScale = juce::Component::getApproximateScaleFactorForComponent (this) * additionalScale;
    juce::Image snapshot (juce::Image::ARGB, juce::roundToInt ((float) area.getWidth() * gridScale),
                          juce::roundToInt ((float) area.getHeight() * gridScale), true);

    for (auto* item : shown)
    {
        juce::Graphics g (snapshot);
        g.setOrigin ((getLocalPoint (item, juce::Point<int>()) - area.getPosition()) * additionalScale);

        const auto itemScale = juce::Component::getApproximateScaleFactorForComponent (item) * additionalScale;

        if (g.reduceClipRegion (item->getLocalBounds() * itemScale))
        {
            // Each item is drawn at 60 percent opacity.
            g.beginTransparencyLayer (0.6f);
            g.addTransform (juce::AffineTransform::scale (itemScale));
            item->paintEntireComponent (g, false);
            g.endTransparencyLayer();
        }
    }

    return {snapshot, additionalScale};
}

void GridView::startDragAndDrop (const juce::MouseEvent& e, const juce::SparseSet<int>& items,
                                 const juce::var& description, bool allowDraggingToOtherWindows)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // Without an enclosing DragAndDropContainer, no drag starts.
    if (container == nullptr)
        return;

    int x = 0, y = 0;
    auto image = createSnapshotOfItems (items, x, y);
    // Example: an image at (10, 10) and the mouse at (60, 30) in grid coordinates give an offset
    // of (-50, -20), so the image keeps its place relative to the pointer.
    auto offset = juce::Point<int> (x, y) - e.getEventRelativeTo (this).position.toInt();
    container->startDragging (description, this, image, allowDraggingToOtherWindows, &offset, &e.source);
}

std::unique_ptr<juce::AccessibilityHandler> GridView::createAccessibilityHandler()
{
    // A list role carrying the TableInterface, through which screen readers reach the item rows.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::list, juce::AccessibilityActions{},
        juce::AccessibilityHandler::Interfaces{std::make_unique<TableInterface> (*this)});
}

} // namespace Talmo
