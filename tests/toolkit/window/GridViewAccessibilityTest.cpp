// What screen readers are given of the grid: a list exposed as a one-column table whose rows are the item
// components, their titles, help and states, and the focus, press and toggle actions. Accessibility handlers exist
// only for components inside a window, hence a window on the virtual display.
#include <gtest/gtest.h>

#include "toolkit/GridTestModel.h"

namespace
{
using Talmo::GridView;
using Talmo::Test::GridTestModel;
using P = juce::Point<int>;

class GridViewAccessibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";

        grid.setSize (150, 60); // two items per row, one row and a half in view
        grid.setModel (&model);
        grid.onAccessibilityEvent = [this] (juce::AccessibilityEvent e) { events.push_back (e); };
        window.addAndMakeVisible (grid);
        window.setBounds (50, 50, 150, 60);
        window.addToDesktop (0);
        window.setVisible (true);

        handler = grid.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        table = handler->getTableInterface();
        ASSERT_NE (table, nullptr);
    }

    void TearDown() override
    {
        if (window.isOnDesktop())
            window.removeFromDesktop();
    }

    const juce::AccessibilityHandler& row (int index)
    {
        auto* rowHandler = table->getRowHandler (index);
        EXPECT_NE (rowHandler, nullptr) << index;
        return *rowHandler;
    }

    GridTestModel model{std::vector<P> (6, {70, 40})};
    juce::Component window;
    GridView grid;
    juce::AccessibilityHandler* handler = nullptr;
    juce::AccessibilityTableInterface* table = nullptr;
    std::vector<juce::AccessibilityEvent> events;
};

TEST_F (GridViewAccessibilityTest, IsAOneColumnTableOfItsItems)
{
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::list);
    EXPECT_EQ (table->getNumRows(), 6);
    EXPECT_EQ (table->getNumColumns(), 1);
    EXPECT_EQ (table->getHeaderHandler(), nullptr);
    EXPECT_EQ (table->getCellHandler (0, 0), nullptr);
    EXPECT_EQ (table->getRowHandler (6), nullptr);
    EXPECT_EQ (table->getRowHandler (-1), nullptr);

    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        const auto& item = row (i);
        EXPECT_EQ (item.getRole(), juce::AccessibilityRole::listItem);
        EXPECT_EQ (item.getTitle(), "card " + juce::String (i));
        EXPECT_EQ (item.getHelp(), "tip " + juce::String (i));
        EXPECT_EQ (&item.getComponent(), grid.getComponentForItemNumber (i)->getParentComponent());

        const auto rowSpan = table->getRowSpan (item);
        ASSERT_TRUE (rowSpan.hasValue());
        EXPECT_EQ (rowSpan->begin, i);
        EXPECT_EQ (rowSpan->num, 1);
        EXPECT_EQ (table->getColumnSpan (item)->num, 1);

        auto* cell = item.getCellInterface();
        ASSERT_NE (cell, nullptr);
        EXPECT_EQ (cell->getDisclosureLevel(), 0);
        EXPECT_EQ (cell->getTableHandler(), handler);
        EXPECT_TRUE (cell->getDisclosedRows().empty());
    }

    // The items hang directly under the grid: the viewport and its content are left out of the tree.
    EXPECT_EQ (grid.getViewport()->getAccessibilityHandler()->getRole(), juce::AccessibilityRole::ignored);
    EXPECT_EQ (grid.getViewport()->getViewedComponent()->getAccessibilityHandler()->getRole(),
               juce::AccessibilityRole::ignored);
    EXPECT_EQ (row (0).getParent(), handler);

    // A handler that is no item of the grid has no row.
    EXPECT_FALSE (table->getRowSpan (*handler).hasValue());
}

TEST_F (GridViewAccessibilityTest, StatesFollowTheSelection)
{
    grid.selectItemInternal (1, true, true);

    const auto selected = row (1).getCurrentState();
    EXPECT_TRUE (selected.isSelectable());
    EXPECT_FALSE (selected.isMultiSelectable());
    EXPECT_TRUE (selected.isSelected());
    EXPECT_TRUE (selected.isAccessibleOffscreen());
    EXPECT_FALSE (row (0).getCurrentState().isSelected());

    grid.multipleSelection = true;
    EXPECT_TRUE (row (0).getCurrentState().isMultiSelectable());
    EXPECT_FALSE (row (0).getCurrentState().isSelectable());

    // The model already has fewer items than the grid shows: the left-over items are ignored until the update.
    model.sizes.resize (4);
    EXPECT_EQ (table->getNumRows(), 4);
    EXPECT_TRUE (row (5).getCurrentState().isIgnored());
    EXPECT_FALSE (row (5).getCurrentState().isSelectable());
    EXPECT_FALSE (row (3).getCurrentState().isIgnored());
}

TEST_F (GridViewAccessibilityTest, ActionsSelectScrollPressAndToggle)
{
    auto& viewport = *grid.getViewport();
    ASSERT_EQ (viewport.getViewPositionY(), 0);

    // Focus on an item out of view (row 2 at y 80): scrolled into view and selected alone.
    EXPECT_TRUE (row (5).getActions().invoke (juce::AccessibilityActionType::focus));
    EXPECT_EQ (grid.getLastSelected(), 5);
    EXPECT_EQ (viewport.getViewPositionY(), 120 - viewport.getViewHeight());
    EXPECT_EQ (events.back(), juce::AccessibilityEvent::rowSelectionChanged);

    // Press: the same, then Return.
    EXPECT_TRUE (row (0).getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (grid.getLastSelected(), 0);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    EXPECT_EQ (model.returned, std::vector<int>{0});

    // Toggle flips the item, keeping the others with multiple selection.
    grid.multipleSelection = true;
    EXPECT_TRUE (row (3).getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (grid.isItemSelected (0) && grid.isItemSelected (3));
    EXPECT_TRUE (row (0).getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (grid.isItemSelected (0));
    EXPECT_EQ (grid.getLastSelected(), 3);

    // Showing a cell scrolls to it.
    table->showCell (row (4));
    EXPECT_EQ (viewport.getViewPositionY(), 120 - viewport.getViewHeight());
}

} // namespace
