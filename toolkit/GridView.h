#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "toolkit/GridViewModel.h"

namespace Talmo
{

/** A scrolling grid of items of any size, placed left to right and wrapped into rows, with the list box's selection,
    keys, mouse behaviour, drag and drop and accessibility, and two-dimensional arrow-key navigation.

    Every item has a live component, refreshed from the model at every content update, layout and selection change;
    nothing is recycled by visible area, so a model keeps refreshes cheap by returning the component it is handed.
    The model may also place the items itself and fix the scrollable content size. Message thread only. */
class GridView : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum class Direction
    {
        up,
        down,
        left,
        right
    };

    /** Fetches no item yet: the first paint or setModel runs the first content update. */
    explicit GridView (const juce::String& componentName = {}, GridViewModel* model = nullptr);
    ~GridView() override;

    /** A different model is stored and the content updated at once; the same model again does nothing. */
    void setModel (GridViewModel* newModel);
    GridViewModel* getModel() const noexcept { return model; }

    /** Re-reads the item count and refreshes every item; trims the selection to the new count. */
    virtual void updateContent();

    juce::Viewport* getViewport() const noexcept;
    juce::ScrollBar& getVerticalScrollBar() const noexcept;

    /** The model's component shown for the item; null outside the items or when the item has no component. */
    juce::Component* getComponentForItemNumber (int index) const noexcept;

    /** The item count fetched at the last content update. */
    int getNumItems() const noexcept { return totalItems; }

    //==================================================================================================================
    // Selection. Every change refreshes the items, tells the model and announces rowSelectionChanged.

    /** Selects one item (alone when deselectOthersFirst, or always without multiple selection) and scrolls it into
        view unless dontScroll. An index outside the items only clears the selection, when asked to. */
    void selectItemInternal (int index, bool dontScroll, bool deselectOthersFirst);
    void deselectItem (int index);

    /** Adds the range to the selection (with multiple selection) and makes `last` the item selected last. */
    void selectRangeOfItems (int first, int last, bool dontScroll = false);

    /** What a click on an item does, with the modifiers of the click. */
    void selectItemsBasedOnModifierKeys (int index, juce::ModifierKeys mods, bool isMouseUpEvent);
    void flipItemSelection (int index);

    bool isItemSelected (int index) const { return selection.contains (index); }
    const juce::SparseSet<int>& getSelectedItems() const noexcept { return selection; }
    int getLastSelected() const noexcept { return lastSelected; }

    /** The item an arrow key moves to, or -1: left and right stay within the row, up and down go to the nearest
        navigable item whose centre lies above or below. */
    int getNeighbourItem (int index, Direction direction) const;

    /** Scrolls vertically so that the whole height of the item is in view. */
    void scrollToEnsureItemIsOnscreen (int index);

    //==================================================================================================================
    // Drag and drop

    /** The drag image of the items, drawn at twice the display scale; imageX and imageY receive its top left corner
        in the grid's coordinates. */
    virtual juce::ScaledImage createSnapshotOfItems (const juce::SparseSet<int>& items, int& imageX, int& imageY);

    /** Starts dragging the items from the enclosing drag-and-drop container; without one nothing happens. */
    void startDragAndDrop (const juce::MouseEvent& e, const juce::SparseSet<int>& items, const juce::var& description,
                           bool allowDraggingToOtherWindows);

    //==================================================================================================================
    /** Called wherever the grid announces an accessibility event (whether or not a screen reader listens), so that
        the announcements can be followed where no accessibility bridge exists. */
    std::function<void (juce::AccessibilityEvent)> onAccessibilityEvent;

    // Configuration: plain settings, read when next needed (the outline and gaps at the next resize or layout).
    int outlineThickness = 0; // outline drawn over the children, in pixels
    int horizontalGap = 0;    // pixels between neighbouring items of a row
    int verticalGap = 0;      // pixels between rows
    bool multipleSelection = false;
    bool alwaysFlipSelection = false; // a click flips the item (with multiple selection)
    bool selectOnMouseDown = true;

    //==================================================================================================================
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void colourChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class GridViewport;
    class ItemComponent;
    class TableInterface;

    void notifySelectionChanged();
    void sendAccessibilityEvent (juce::AccessibilityEvent event);
    ItemComponent* getItemComponent (int index) const noexcept;
    int getIndexOfItemComponent (const juce::Component* component) const noexcept;

    GridViewModel* model = nullptr;
    std::unique_ptr<GridViewport> viewport;
    juce::SparseSet<int> selection;
    int totalItems = 0;
    int lastSelected = -1;
    bool hasDoneInitialUpdate = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GridView)
};

} // namespace Talmo
