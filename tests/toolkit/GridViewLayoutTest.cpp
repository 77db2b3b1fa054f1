// The grid's content: the flow layout, the model's own layout hooks, one component per item kept across updates, the
// selection trimmed when items go, scrolling and painting. No window is needed.
#include <gtest/gtest.h>

#include "support/TestSandbox.h"
#include "toolkit/GridTestModel.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
using Talmo::GridView;
using Talmo::GridViewModel;
using Talmo::Test::GridTestModel;
using Talmo::Test::gridWidthForUsableWidth;
using Talmo::Test::itemComponentOf;
using P = juce::Point<int>;

// Positions of the grid's item wrappers in item order, read from the viewed component's children.
std::vector<P> itemPositions (GridView& grid)
{
    std::vector<P> positions;
    for (int i = 0; i < grid.getNumItems(); ++i)
        positions.push_back (itemComponentOf (grid, i)->getPosition());
    return positions;
}

// The viewed component's size, which the layout sets to cover all items unless the model gives its
// own.
P contentSize (GridView& grid)
{
    auto* content = grid.getViewport()->getViewedComponent();
    return {content->getWidth(), content->getHeight()};
}

TEST (GridViewLayout, FlowsItemsIntoRowsOfTheUsableWidth)
{
    struct Case
    {
        const char* name;
        std::vector<P> sizes;
        int horizontalGap, verticalGap;
        std::vector<P> expected;
        P content;
    };

    // The usable width is 100 in every case.
    const Case cases[] = {
        {"exactly filling the row stays on it", {{50, 10}, {50, 10}}, 0, 0, {{0, 0}, {50, 0}}, {100, 10}},
        {"one pixel more starts a new row", {{50, 10}, {51, 10}}, 0, 0, {{0, 0}, {0, 10}}, {51, 20}},
        {"the gap counts towards the width", {{45, 10}, {45, 10}}, 10, 4, {{0, 0}, {55, 0}}, {100, 10}},
        {"the gap pushes the next item over", {{45, 10}, {46, 10}}, 10, 4, {{0, 0}, {0, 14}}, {46, 24}},
        {"a first item too wide sits below the gap", {{101, 10}, {20, 10}}, 0, 6, {{0, 6}, {0, 22}}, {101, 32}},
        {"rows start below their tallest item",
         {{60, 20}, {30, 35}, {50, 10}, {40, 10}},
         0,
         5,
         {{0, 0}, {60, 0}, {0, 40}, {50, 40}},
         {90, 50}},
        {"no items", {}, 3, 3, {}, {0, 0}},
    };

    for (const auto& c : cases)
    {
        // Worked case: with a gap of 10, items 45 and 46 wide need 45+10+46=101, more than 100, so
        // the second wraps to y 10+4=14 and the content is 46 wide and 14+10=24 tall.
        SCOPED_TRACE (c.name);
        GridTestModel model (c.sizes);
        GridView grid;
        grid.horizontalGap = c.horizontalGap;
        grid.verticalGap = c.verticalGap;
        // gridWidthForUsableWidth adds the scroll bar's width and both outlines, so the flow gets
        // exactly 100 px per row.
        grid.setSize (gridWidthForUsableWidth (grid, 100), 200);
        grid.setModel (&model);

        EXPECT_EQ (itemPositions (grid), c.expected);
        EXPECT_EQ (contentSize (grid), c.content);
    }
}

TEST (GridViewLayout, ModelHooksDecideWhoPlacesTheItemsAndSizesTheContent)
{
    struct Case
    {
        const char* name;
        bool placesItself;
        std::optional<GridViewModel::ContentSize> size;
        std::vector<P> expectedPositions;
        P expectedContent;
        bool expectItemsLaidOut;
    };

    // When the model places items at (5+7i, 3), the grid still sizes the content to them: 12+60=72
    // wide, 3+20=23 tall.
    const std::vector<P> sizes{{60, 20}, {60, 20}};
    const Case cases[] = {
        {"the grid does everything", false, std::nullopt, {{0, 0}, {0, 20}}, {60, 40}, true},
        {"the model places, the grid sizes", true, std::nullopt, {{5, 3}, {12, 3}}, {72, 23}, true},
        {"the grid places, the model sizes",
         false,
         GridViewModel::ContentSize{500, 400},
         {{0, 0}, {0, 20}},
         {500, 400},
         false},
        {"the model does everything", true, GridViewModel::ContentSize{500, 400}, {{5, 3}, {12, 3}}, {500, 400}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GridTestModel model (sizes);
        model.placeItemsItself = c.placesItself;
        model.contentSize = c.size;
        GridView grid;
        // model.grid is set before setModel so that layoutItems and itemsLaidOut can reach the
        // grid during the first update.
        model.grid = &grid;
        grid.setSize (gridWidthForUsableWidth (grid, 100), 200);
        grid.setModel (&model);

        EXPECT_EQ (itemPositions (grid), c.expectedPositions);
        EXPECT_EQ (contentSize (grid), c.expectedContent);

        // Every item is refreshed before the model is asked to lay out; itemsLaidOut comes last, once the content
        // has its size.
        const juce::StringArray expectedOrder =
            c.expectItemsLaidOut
                ? juce::StringArray{"refresh 0", "refresh 1", "layoutItems", "getContentSize", "itemsLaidOut"}
                : juce::StringArray{"refresh 0", "refresh 1", "layoutItems", "getContentSize"};
        // When getContentSize returns a size, itemsLaidOut is not called, so the log ends at
        // getContentSize.
        EXPECT_EQ (model.log, expectedOrder);

        if (c.expectItemsLaidOut)
        {
            // itemsLaidOut sees the final content size, not an earlier one.
            EXPECT_EQ (model.contentSizeAtItemsLaidOut, c.expectedContent);
        }
    }
}

TEST (GridViewLayout, NoItemsStillReportsTheLayout)
{
    GridTestModel model;
    GridView grid;
    model.grid = &grid;
    grid.setSize (200, 100);
    // Even with no items, the layout hooks run, and itemsLaidOut sees a 0 by 0 content.
    grid.setModel (&model);

    EXPECT_EQ (grid.getViewport()->getViewedComponent()->getNumChildComponents(), 0);
    EXPECT_EQ (model.log, (juce::StringArray{"layoutItems", "getContentSize", "itemsLaidOut"}));
    EXPECT_EQ (model.contentSizeAtItemsLaidOut, P (0, 0));
}

TEST (GridViewLayout, KeepsOneComponentPerItemAndOwnsWhatTheModelReturns)
{
    // constructed counts every component the model makes and live those not yet destroyed, so a
    // deletion by the grid shows as live falling.
    GridTestModel model ({{30, 30}, {30, 30}, {30, 30}, {30, 30}});
    {
        GridView grid;
        grid.setSize (300, 300);
        grid.setModel (&model);
        ASSERT_EQ (model.constructed, 4);

        // A model that hands back what it is given never needs a new component: not for content updates, resizes,
        // selection changes or repaints.
        grid.updateContent();
        grid.setSize (200, 250);
        grid.selectItemInternal (2, false, true);
        grid.updateContent();
        EXPECT_EQ (model.constructed, 4);
        EXPECT_EQ (model.live, 4);

        auto* shown = grid.getComponentForItemNumber (1);
        EXPECT_EQ (shown->getParentComponent(), itemComponentOf (grid, 1));
        EXPECT_TRUE (shown->isVisible());

        // More items: components for the new ones only. Fewer: the extra components go, with the model's.
        model.sizes.resize (6, {30, 30});
        grid.updateContent();
        // Six sizes mean two new components, so constructed goes from 4 to 6, and item 1 keeps the
        // one it had.
        EXPECT_EQ (model.constructed, 6);
        EXPECT_EQ (grid.getComponentForItemNumber (1), shown);

        model.sizes.resize (2);
        grid.updateContent();
        // The components of items 2 to 5 are deleted, so live drops from 6 to 2 and only two
        // wrappers remain.
        EXPECT_EQ (model.live, 2);
        EXPECT_EQ (grid.getViewport()->getViewedComponent()->getNumChildComponents(), 2);

        // A model that replaces its components: the old ones are gone, the grid shows and owns the new.
        model.reuseComponents = false;
        grid.updateContent();
        // With reuse off, the model deletes both existing components and makes two new ones: 6+2=8
        // made, still 2 live.
        EXPECT_EQ (model.constructed, 8);
        EXPECT_EQ (model.live, 2);
        for (int i = 0; i < 2; ++i)
        {
            auto* replaced = grid.getComponentForItemNumber (i);
            EXPECT_TRUE (replaced->isVisible());
            EXPECT_EQ (replaced->getParentComponent(), itemComponentOf (grid, i));
        }
    }
    // Destroying the grid deletes every component it still holds.
    EXPECT_EQ (model.live, 0); // everything went with the grid
}

TEST (GridViewLayout, AModelMayChangeTheItemCountFromInsideARefresh)
{
    // While refreshing one item the model drops (or adds) items and asks the grid to update: the item being refreshed
    // may be one that goes, and it must still be there when the refresh returns.
    struct ShrinkingModel : GridTestModel
    {
        using GridTestModel::GridTestModel;
        int triggerIndex = -1;
        size_t newCount = 0;

        juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) override
        {
            if (index == triggerIndex && grid != nullptr)
            {
                // Cleared before the nested update, so that update's own refresh of this index
                // does not trigger again.
                triggerIndex = -1;
                sizes.resize (newCount, {30, 30});
                // This runs inside the grid's own refresh pass, which carries on after it with the
                // item count already changed.
                grid->updateContent();
            }
            return GridTestModel::refreshComponentForItem (index, isSelected, existing);
        }
    };

    struct Case
    {
        const char* name;
        int triggerIndex;
        size_t newCount;
    };
    const Case cases[] = {
        {"the refreshed item goes", 3, 2},
        {"every item goes", 1, 0},
        {"items are added", 2, 7},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShrinkingModel model ({{30, 30}, {30, 30}, {30, 30}, {30, 30}, {30, 30}});
        {
            GridView grid;
            grid.setSize (300, 300);
            grid.setModel (&model);
            model.grid = &grid;

            model.triggerIndex = c.triggerIndex;
            model.newCount = c.newCount;
            grid.updateContent();

            // After the nested change, the item count, the wrappers and the live components all
            // match the new count.
            EXPECT_EQ (grid.getNumItems(), (int) c.newCount);
            EXPECT_EQ (grid.getViewport()->getViewedComponent()->getNumChildComponents(), (int) c.newCount);
            EXPECT_EQ (model.live, (int) c.newCount);
            for (int i = 0; i < (int) c.newCount; ++i)
                EXPECT_EQ (grid.getComponentForItemNumber (i)->getParentComponent(), itemComponentOf (grid, i));
        }
        EXPECT_EQ (model.live, 0);
    }
}

TEST (GridViewLayout, ReuseOrCreateKeepsOnlyAComponentOfTheAskedType)
{
    struct Card : juce::Component
    {
    };

    // With nullptr a new Card is made; a Card handed in comes back as the same pointer.
    std::unique_ptr<juce::Component> made (GridViewModel::reuseOrCreate<Card> (nullptr));
    ASSERT_NE (dynamic_cast<Card*> (made.get()), nullptr);
    EXPECT_EQ (GridViewModel::reuseOrCreate<Card> (made.get()), made.get());

    // A component of another type is deleted, not leaked or handed back.
    auto* other = new juce::Label();
    juce::Component::SafePointer<juce::Component> watch (other);
    // The Label is deleted inside reuseOrCreate; the SafePointer turning null shows it.
    std::unique_ptr<juce::Component> replaced (GridViewModel::reuseOrCreate<Card> (other));
    EXPECT_EQ (watch.getComponent(), nullptr);
    EXPECT_NE (dynamic_cast<Card*> (replaced.get()), nullptr);
}

TEST (GridViewLayout, AnItemWithoutComponentKeepsItsSizeAndPlace)
{
    GridTestModel model ({{40, 20}, {40, 20}, {40, 20}});
    GridView grid;
    grid.setSize (gridWidthForUsableWidth (grid, 100), 200);
    grid.setModel (&model);

    model.nullItems = {1};
    model.sizes[0] = {50, 20};
    grid.updateContent();

    EXPECT_EQ (grid.getComponentForItemNumber (1), nullptr);
    auto* empty = itemComponentOf (grid, 1);
    // Item 0 grows to 50, so item 1 follows at x 50; item 2 would need 50+40+40=130, more than
    // 100, and wraps to (0, 20).
    EXPECT_EQ (empty->getBounds(), juce::Rectangle<int> (50, 0, 40, 20)); // the size it had, placed by the flow
    EXPECT_FALSE (empty->isFocusContainer());
    EXPECT_EQ (itemPositions (grid)[2], P (0, 20));

    // A new item that never had a component is empty and still takes part in the flow.
    model.sizes.push_back ({10, 10});
    model.nullItems = {3};
    grid.updateContent();
    auto* fresh = itemComponentOf (grid, 3);
    // Item 3 never had a component, so its wrapper is 0 by 0, placed after item 2 at x 40 on the
    // second row.
    EXPECT_EQ (fresh->getBounds(), juce::Rectangle<int> (40, 20, 0, 0));
}

TEST (GridViewLayout, ComponentLookupStaysInsideTheItems)
{
    GridTestModel model ({{10, 10}, {10, 10}});
    GridView grid;
    grid.setModel (&model);

    // Minus one, the count itself and far beyond it all give null rather than an out-of-range
    // child.
    for (int index : {-1, 2, 1000})
        EXPECT_EQ (grid.getComponentForItemNumber (index), nullptr) << index;
    EXPECT_NE (grid.getComponentForItemNumber (1), nullptr);

    // A negative count is no items at all.
    model.forcedCount = -3;
    grid.updateContent();
    EXPECT_EQ (grid.getNumItems(), 0);
    EXPECT_EQ (model.live, 0);
}

TEST (GridViewLayout, WithoutModelThereAreNoItems)
{
    GridView grid;
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    grid.setSize (100, 100);
    grid.createComponentSnapshot (grid.getLocalBounds()); // the first paint runs the first update
    EXPECT_EQ (grid.getNumItems(), 0);

    // With no items, selecting item 0 leaves the selection empty; End is still consumed, while
    // Return is not.
    grid.selectItemInternal (0, false, true);
    EXPECT_TRUE (grid.getSelectedItems().isEmpty());
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_FALSE (grid.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST (GridViewLayout, TheFirstUpdateWaitsForPaintOrModel)
{
    GridTestModel model ({{10, 10}});
    // A model given at construction is not asked for anything until the grid paints.
    GridView grid ({}, &model);
    // Transparent, so that the viewport does not hide the grid from painting.
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    grid.setSize (100, 100);
    EXPECT_EQ (grid.getNumItems(), 0);
    EXPECT_FALSE (model.log.contains ("refresh 0"));

    // Painting runs the first update, which refreshes the one item.
    grid.createComponentSnapshot (grid.getLocalBounds());
    EXPECT_EQ (grid.getNumItems(), 1);

    // Setting the model it already has changes nothing.
    model.clearRecords();
    grid.setModel (&model);
    EXPECT_TRUE (model.log.isEmpty());
}

TEST (GridViewLayout, ShrinkingTheItemsTrimsTheSelectionAndReportsOnce)
{
    GridTestModel model (std::vector<P> (8, {20, 20}));
    GridView grid;
    grid.multipleSelection = true;
    grid.setSize (200, 200);
    grid.setModel (&model);
    // With multiple selection on, each flip adds an item, and the last one flipped becomes the
    // last selected.
    for (int index : {2, 5, 7})
        grid.flipItemSelection (index);
    ASSERT_EQ (grid.getLastSelected(), 7);

    std::vector<juce::AccessibilityEvent> events;
    grid.onAccessibilityEvent = [&] (juce::AccessibilityEvent e) { events.push_back (e); };
    model.clearRecords();

    model.sizes.resize (6);
    grid.updateContent();
    EXPECT_EQ (grid.getSelectedItems().size(), 2);
    EXPECT_TRUE (grid.isItemSelected (2) && grid.isItemSelected (5));
    // Shrinking to 6 drops item 7; the last selected becomes the smallest left, 2, and the model
    // and accessibility each hear of it once.
    EXPECT_EQ (grid.getLastSelected(), 2); // the smallest that is left
    EXPECT_EQ (model.selectionChanges, std::vector<int>{2});
    EXPECT_EQ (events, std::vector<juce::AccessibilityEvent>{juce::AccessibilityEvent::rowSelectionChanged});

    // Shrinking to 2 drops items 2 and 5 as well, so the selection empties and the last selected
    // becomes -1.
    model.sizes.resize (2);
    grid.updateContent();
    EXPECT_TRUE (grid.getSelectedItems().isEmpty());
    EXPECT_EQ (grid.getLastSelected(), -1);
    EXPECT_EQ (model.selectionChanges, (std::vector<int>{2, -1}));

    // Growing never touches the selection.
    grid.selectItemInternal (1, false, true);
    model.clearRecords();
    events.clear();
    // Item 1 is below every count used here, so growing to 12 leaves it selected.
    model.sizes.resize (12, {20, 20});
    grid.updateContent();
    EXPECT_TRUE (model.selectionChanges.empty());
    EXPECT_TRUE (events.empty());
    EXPECT_EQ (grid.getLastSelected(), 1);
}

TEST (GridViewLayout, BecomesOpaqueWithAnOpaqueBackground)
{
    GridView grid;
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colours::darkgrey);
    EXPECT_TRUE (grid.isOpaque());
    EXPECT_TRUE (grid.getViewport()->isOpaque());

    // The grid and its viewport follow the background's opacity: at half alpha, neither is opaque.
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colours::darkgrey.withAlpha (0.5f));
    EXPECT_FALSE (grid.isOpaque());
    EXPECT_FALSE (grid.getViewport()->isOpaque());
}

TEST (GridViewLayout, PaintsBackgroundAndOutline)
{
    GridView grid;
    grid.outlineThickness = 2;
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colours::black);
    grid.setColour (juce::ListBox::outlineColourId, juce::Colours::red);
    grid.setSize (40, 40);

    const auto image = grid.createComponentSnapshot (grid.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 20), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (20, 20), juce::Colours::black);
    // A 2 px outline insets the viewport by 2 on each side, 40-4=36; pixel x 1 lies in the
    // outline, x 20 in the background.
    EXPECT_EQ (grid.getViewport()->getBounds(), juce::Rectangle<int> (2, 2, 36, 36));
}

TEST (GridViewLayout, AWheelItCannotUseGoesToTheParent)
{
    struct Parent : juce::Component
    {
        int wheels = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    };

    Parent parent;
    GridTestModel model (std::vector<P> (40, {40, 40}));
    GridView grid;
    parent.addAndMakeVisible (grid);
    grid.setSize (200, 100); // room for all columns, but not for all rows
    grid.setModel (&model);
    ASSERT_TRUE (grid.getVerticalScrollBar().isVisible());
    ASSERT_FALSE (grid.getViewport()->getHorizontalScrollBar().isVisible());

    const auto e = Talmo::Test::mouseEventAt (grid, {10.0f, 10.0f}, 0);

    juce::MouseWheelDetails sideways{};
    sideways.deltaX = 0.5f;
    // A sideways wheel finds no horizontal scroll bar to use and is passed to the parent.
    grid.mouseWheelMove (e, sideways);
    EXPECT_EQ (parent.wheels, 1);

    juce::MouseWheelDetails down{};
    down.deltaY = -0.5f;
    grid.mouseWheelMove (e, down);
    EXPECT_EQ (parent.wheels, 1);
    // The grid keeps a vertical wheel, not the parent; the scroll is checked only after the
    // message loop runs, as it may arrive later.
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return grid.getViewport()->getViewPositionY() > 0; }));
}

TEST (GridViewLayout, AnnouncesTheNewStructureOnceScrollingSettles)
{
    GridTestModel model (std::vector<P> (60, {40, 40}));
    GridView grid;
    grid.setSize (200, 100);
    grid.setModel (&model);

    int structureChanges = 0;
    grid.onAccessibilityEvent = [&] (juce::AccessibilityEvent e)
    {
        if (e == juce::AccessibilityEvent::structureChanged)
            ++structureChanges;
    };
    Talmo::Test::runMessageLoopFor (150); // let the settle timer of the first layout run out
    structureChanges = 0;
    model.clearRecords();

    auto& viewport = *grid.getViewport();
    for (int y : {40, 80, 120})
        viewport.setViewPosition (0, y);
    // Each change of view position tells the model at once, while the structure change waits for
    // scrolling to settle.
    EXPECT_EQ (model.scrolls, 3);
    EXPECT_EQ (structureChanges, 0);

    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return structureChanges > 0; }));
    // Extra time shows that no second structureChanged follows the first.
    Talmo::Test::runMessageLoopFor (200);
    EXPECT_EQ (structureChanges, 1);
}

} // namespace
