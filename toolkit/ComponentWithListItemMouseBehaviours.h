#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** The mouse behaviour of one item of a selectable list or grid: select on press (or on release when the press lands
    on an already selected item, or when the press may become a drag-scroll), start a drag and drop when the item is
    dragged, and tell the model about clicks and double clicks.

    ItemComponentType derives from this class and provides:
    - `getOwner()`: the list or grid, with a public `selectOnMouseDown` flag and `getViewport()`, `getModel()`,
      `isItemSelected (int)`, `getSelectedItems()`, `selectItemsBasedOnModifierKeys (int, juce::ModifierKeys, bool)`
      and `startDragAndDrop (const juce::MouseEvent&, const juce::SparseSet<int>&, const juce::var&, bool)`;
      the model has `itemClicked`, `itemDoubleClicked`, `getDragSourceDescription` and `mayDragToExternalWindows`;
    - `getIndex()` and `isSelected()`: the item it shows and whether it is drawn selected. */
template <typename ItemComponentType> class ComponentWithListItemMouseBehaviours : public juce::Component
{
public:
    void mouseDown (const juce::MouseEvent& e) override
    {
        isDragging = false;
        isDraggingToScroll = false;
        selectOnMouseUp = false;

        if (!isEnabled())
            return;

        auto& owner = item().getOwner();

        // Pressing a selected item may start a drag of the whole selection, and a press in a drag-scrolling viewport
        // may become a scroll: both wait for the release before they change the selection.
        if (owner.selectOnMouseDown && !item().isSelected() && !viewportWouldScrollOnDrag (e.source))
            performSelection (e, false);
        else
            selectOnMouseUp = true;
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        auto& owner = item().getOwner();

        if (auto* model = owner.getModel())
        {
            if (isEnabled() && e.mouseWasDraggedSinceMouseDown() && !isDragging)
            {
                const auto index = item().getIndex();
                juce::SparseSet<int> itemsToDrag;

                if (owner.selectOnMouseDown || owner.isItemSelected (index))
                    itemsToDrag = owner.getSelectedItems();
                else
                    itemsToDrag.addRange (juce::Range<int>::withStartAndLength (index, 1));

                if (itemsToDrag.size() > 0)
                {
                    const auto description = model->getDragSourceDescription (itemsToDrag);

                    if (!(description.isVoid() || (description.isString() && description.toString().isEmpty())))
                    {
                        isDragging = true;
                        owner.startDragAndDrop (e, itemsToDrag, description, model->mayDragToExternalWindows());
                    }
                }
            }
        }

        if (!isDraggingToScroll)
            if (auto* viewport = owner.getViewport())
                isDraggingToScroll = viewport->isCurrentlyScrollingOnDrag();
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (isEnabled() && selectOnMouseUp && !(isDragging || isDraggingToScroll))
            performSelection (e, true);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (isEnabled())
            if (auto* model = item().getOwner().getModel())
                model->itemDoubleClicked (item().getIndex(), e);
    }

protected:
    // The state of the current press; all cleared at every mouse down.
    bool isDragging = false;         // a drag and drop was started
    bool isDraggingToScroll = false; // the viewport scrolled by dragging
    bool selectOnMouseUp = false;    // the selection waits for the release

private:
    ItemComponentType& item() noexcept { return static_cast<ItemComponentType&> (*this); }

    bool viewportWouldScrollOnDrag (const juce::MouseInputSource& source)
    {
        if (auto* viewport = item().getOwner().getViewport())
        {
            switch (viewport->getScrollOnDragMode())
            {
                case juce::Viewport::ScrollOnDragMode::all:
                    return true;
                case juce::Viewport::ScrollOnDragMode::nonHover:
                    return !source.canHover();
                case juce::Viewport::ScrollOnDragMode::never:
                    return false;
            }
        }

        return false;
    }

    void performSelection (const juce::MouseEvent& e, bool isMouseUp)
    {
        auto& owner = item().getOwner();
        const auto index = item().getIndex();

        owner.selectItemsBasedOnModifierKeys (index, e.mods, isMouseUp);

        if (auto* model = owner.getModel())
            model->itemClicked (index, e);
    }
};

} // namespace Talmo
