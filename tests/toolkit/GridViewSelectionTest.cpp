// The grid's interaction without a window: arrow navigation over the flow, the keys, the selection rules and what
// the model hears, the click rules of an item with synthesised mouse events, scrolling into view and the drag image.
#include <gtest/gtest.h>

#include "toolkit/GridTestModel.h"

namespace
{
using Talmo::GridView;
using Talmo::Test::GridTestModel;
using Talmo::Test::gridWidthForUsableWidth;
using Talmo::Test::itemComponentOf;
using Direction = GridView::Direction;
using P = juce::Point<int>;

// Eight items over three rows of a usable width of 100:
//   row 0 (y 0):  0 [0..30)  1 [30..60)  2 [60..90)        centres x 15, 45, 75
//   row 1 (y 20): 3 [0..30)  4 [30..60)  5 [60..90)        centres x 15, 45, 75
//   row 2 (y 40): 6 [0..50)  7 [50..80)                    centres x 25, 65
// From item 4 the centres of 6 and 7 are equally far (20 across, 20 down).
std::vector<P> fixtureSizes()
{
    // The sizes are listed in index order; item 6 is the only wide one at 50, which is what moves
    // the row 2 centres to 25 and 65 and creates the tie from item 4.
    return {{30, 20}, {30, 20}, {30, 20}, {30, 20}, {30, 20}, {30, 20}, {50, 20}, {30, 20}};
}

// Each test gets a fresh model and grid; model is declared before grid, so it is built first and
// destroyed last, outliving the grid that points to it.
class GridViewSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The model is given the grid before setModel, matching the other fixture-like set-up
        // below.
        model.grid = &grid;
        // The width is derived from the usable width so that the layout works on exactly 100:
        // three 30-wide items take 90 and a fourth would need 120, giving three per row.
        grid.setSize (gridWidthForUsableWidth (grid, 100), 200);
        grid.setModel (&model);
        // Item 7 at (50, 40) confirms the flow in the table: two full rows of 20, then item 6
        // taking 50 on row 2; an ASSERT failing in SetUp stops the test body from running.
        ASSERT_EQ (itemComponentOf (grid, 7)->getPosition(), P (50, 40));
        // Drops whatever the model recorded while the model was installed, so every test starts
        // with empty logs.
        model.clearRecords();
    }

    // A negative index leaves the current selection alone rather than clearing it; callers that
    // need an empty start clear it themselves first.
    void select (int index)
    {
        // The second argument true keeps the view from scrolling, as the scrolling test shows.
        if (index >= 0)
            grid.selectItemInternal (index, true, true);
        // Records are cleared even when nothing was selected, so a test only sees what its own key
        // or click caused.
        model.clearRecords();
    }

    // Copies the selection into a vector in the order the set yields it, ascending as the
    // expectations such as {1, 2, 3, 4} assume.
    std::vector<int> selectedItems() const
    {
        std::vector<int> items;
        for (int i = 0; i < grid.getSelectedItems().size(); ++i)
            items.push_back (grid.getSelectedItems()[i]);
        return items;
    }

    GridTestModel model{fixtureSizes()};
    GridView grid;
};

// Each row gives a start item, a direction, the expected neighbour (-1 for none) and the items the
// model reports as not navigable for that row.
TEST_F (GridViewSelectionTest, NeighboursFollowTheFlow)
{
    struct Case
    {
        int from;
        Direction direction;
        int expected;
        std::set<int> notNavigable;
    };

    // Traced examples: from 5 (centre x 75) down, 7 at 65 is 10 across against 50 for 6; from 1
    // down with 4 barred, 3 and 5 are both 30 across, so the lower index 3 wins; from 6 up with 3
    // barred, 4 is taken; starts of -1 and 8 lie outside the eight items.
    const Case cases[] = {
        // within a row, stopping at its ends
        {3, Direction::right, 4, {}},
        {5, Direction::left, 4, {}},
        {2, Direction::right, -1, {}},
        {3, Direction::left, -1, {}},
        {0, Direction::left, -1, {}},
        {7, Direction::right, -1, {}},
        // straight up and down, nothing beyond the top and bottom rows
        {1, Direction::down, 4, {}},
        {4, Direction::up, 1, {}},
        {5, Direction::down, 7, {}},
        {1, Direction::up, -1, {}},
        {6, Direction::down, -1, {}},
        // equal distances: the lower index
        {4, Direction::down, 6, {}},
        // an item that cannot be navigated to is passed over by up and down, not by left and right
        {1, Direction::down, 3, {4}},
        {6, Direction::up, 4, {3}},
        {3, Direction::right, 4, {4}},
        {5, Direction::left, 4, {4}},
        // no current item
        {-1, Direction::down, -1, {}},
        {8, Direction::up, -1, {}},
        {8, Direction::left, -1, {}},
    };

    for (const auto& c : cases)
    {
        // The direction is printed as its number, which is enough to tell the rows apart in a
        // failure.
        SCOPED_TRACE (juce::String (c.from) + " direction " + juce::String ((int) c.direction));
        // Assigned on every row so one row's barred items never carry over into the next.
        model.notNavigable = c.notNavigable;
        EXPECT_EQ (grid.getNeighbourItem (c.from, c.direction), c.expected);
    }
}

TEST_F (GridViewSelectionTest, UpAndDownPassOverItemsWithoutSize)
{
    // Item 4 shrinks to nothing at (30, 20), nearer to item 1 than any other; item 5 moves up beside it.
    model.sizes[4] = {0, 0};
    // The layout is recomputed after the size change, moving item 5 into the place item 4 left.
    grid.updateContent();
    // Item 5 starts where item 4 did, since an item of no size takes no width in the row.
    ASSERT_EQ (itemComponentOf (grid, 5)->getPosition(), P (30, 20));
    EXPECT_EQ (grid.getNeighbourItem (1, Direction::down), 5);
}

TEST_F (GridViewSelectionTest, KeysMoveTheSelectionAndAreConsumed)
{
    using K = juce::KeyPress;

    // selectedBefore and selectedAfter use -1 for an empty selection, and consumed is what
    // keyPressed must return.
    struct Case
    {
        const char* name;
        int selectedBefore;
        K key;
        bool consumed;
        int selectedAfter; // -1: nothing selected
    };

    // With nothing selected the arrows are consumed yet select nothing, while page keys, home and
    // end pick the first or last item; all three rows fit in the 200-high grid, and the page keys
    // here land on item 0 or item 7; return and backspace with no selection, command-A without
    // multiple selection and plain letters are left unconsumed.
    const Case cases[] = {
        {"nothing selected: up", -1, K (K::upKey), true, -1},
        {"nothing selected: down", -1, K (K::downKey), true, -1},
        {"nothing selected: left", -1, K (K::leftKey), true, -1},
        {"nothing selected: right", -1, K (K::rightKey), true, -1},
        {"nothing selected: page up", -1, K (K::pageUpKey), true, 0},
        {"nothing selected: page down", -1, K (K::pageDownKey), true, 7},
        {"nothing selected: home", -1, K (K::homeKey), true, 0},
        {"nothing selected: end", -1, K (K::endKey), true, 7},
        {"down", 1, K (K::downKey), true, 4},
        {"right", 4, K (K::rightKey), true, 5},
        {"page down from 3", 3, K (K::pageDownKey), true, 7},
        {"page up from 4", 4, K (K::pageUpKey), true, 0},
        {"home", 5, K (K::homeKey), true, 0},
        {"end", 2, K (K::endKey), true, 7},
        {"top edge", 0, K (K::upKey), true, 0},
        {"bottom edge", 7, K (K::downKey), true, 7},
        {"row start", 3, K (K::leftKey), true, 3},
        {"row end", 2, K (K::rightKey), true, 2},
        {"return", 2, K (K::returnKey), true, 2},
        {"return, nothing selected", -1, K (K::returnKey), false, -1},
        {"delete", 2, K (K::deleteKey), true, 2},
        {"backspace, nothing selected", -1, K (K::backspaceKey), false, -1},
        {"select all without multiple selection", 2, K ('a', juce::ModifierKeys::commandModifier, 0), false, 2},
        {"any other key", 2, K ('x'), false, 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears first because select (-1) does not; the notice this causes is then erased by
        // select.
        grid.selectItemInternal (-1, true, true);
        select (c.selectedBefore);

        EXPECT_EQ (grid.keyPressed (c.key), c.consumed);
        EXPECT_EQ (selectedItems(), c.selectedAfter >= 0 ? std::vector<int>{c.selectedAfter} : std::vector<int>{});

        // The model hears of a selection only when it moved.
        const bool moved = c.selectedAfter != c.selectedBefore;
        EXPECT_EQ (model.selectionChanges, moved ? std::vector<int>{c.selectedAfter} : std::vector<int>{});
    }
}

TEST (GridViewKeys, TheViewportLeavesSelectionKeysToTheGrid)
{
    // Forty 40-by-40 items in a 200-by-100 grid overflow vertically, so the viewport has somewhere
    // to scroll.
    GridTestModel model (std::vector<P> (40, {40, 40}));
    GridView grid;
    grid.setSize (200, 100);
    grid.setModel (&model);
    auto& viewport = *grid.getViewport();
    ASSERT_TRUE (viewport.getVerticalScrollBar().isVisible()); // so that the viewport itself would scroll

    using K = juce::KeyPress;
    // Returning false for the navigation keys and staying at y 0 shows the viewport passes them on
    // instead of scrolling.
    EXPECT_FALSE (viewport.keyPressed (K (K::downKey)));
    EXPECT_FALSE (viewport.keyPressed (K (K::pageDownKey)));
    EXPECT_FALSE (viewport.keyPressed (K (K::endKey)));
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    // Keys it would not scroll with get its own handling.
    EXPECT_FALSE (viewport.keyPressed (K ('x')));
}

TEST_F (GridViewSelectionTest, ReturnAndDeleteGoToTheModelWithTheItemSelectedLast)
{
    // Item 6 is both the only and the last selected item, so every forwarded key must name it.
    select (6);
    grid.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    grid.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (model.returned, std::vector<int>{6});
    // Delete and backspace both reach the model's delete callback, once each, while return reaches
    // only the return callback.
    EXPECT_EQ (model.deleted, (std::vector<int>{6, 6}));
}

TEST_F (GridViewSelectionTest, ShiftExtendsAndSelectAllTakesEverythingWithMultipleSelection)
{
    grid.multipleSelection = true;
    // Item 1 becomes the anchor that shift-extended ranges start from.
    select (1);

    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    // Down from 1 lands on 4, and every index from the anchor to it is selected, including 2 and
    // 3, which are not in that column.
    EXPECT_EQ (selectedItems(), (std::vector<int>{1, 2, 3, 4})); // a range of indices, not a column
    EXPECT_EQ (grid.getLastSelected(), 4);

    EXPECT_TRUE (grid.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (selectedItems(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ (grid.getLastSelected(), 7); // clamped to the last item
    // One entry per shift key, carrying the new last selected item.
    EXPECT_EQ (model.selectionChanges, (std::vector<int>{4, 7}));

    grid.selectItemInternal (-1, true, true);
    // select (-1) here only wipes the notice caused by the clearing line before it.
    select (-1);
    EXPECT_TRUE (grid.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (grid.getSelectedItems().size(), 8);
    // Command-A selects all eight and produces a single notice, naming the last item.
    EXPECT_EQ (model.selectionChanges, std::vector<int>{7});
}

TEST_F (GridViewSelectionTest, EverySelectionChangeRefreshesThenTellsTheModelThenAnnounces)
{
    // The accessibility event is written into the model's own log so its position relative to the
    // model's entries can be checked.
    grid.onAccessibilityEvent = [&] (juce::AccessibilityEvent e)
    {
        if (e == juce::AccessibilityEvent::rowSelectionChanged)
            model.log.add ("rowSelectionChanged");
    };

    grid.selectItemInternal (3, false, true);
    EXPECT_TRUE (model.log.contains ("refresh 3 selected"));
    // Eight entries precede the model's notice, matching the eight items, and "refresh 3 selected"
    // is among them; the model's notice comes next and the announcement last.
    EXPECT_EQ (model.log.size(), 8 + 2);
    EXPECT_EQ (model.log[8], "selectedItemsChanged 3");
    EXPECT_EQ (model.log[9], "rowSelectionChanged");

    // Selecting the same item again is no change.
    model.clearRecords();
    grid.selectItemInternal (3, false, true);
    EXPECT_TRUE (model.log.isEmpty());

    // An index outside the items only clears the selection, and the model never hears of that index.
    grid.selectItemInternal (8, false, true);
    EXPECT_EQ (model.selectionChanges, std::vector<int>{-1});
    EXPECT_FALSE (model.log.contains ("refresh 8"));
    // Position 3 for item 3's unselected refresh fits the items being refreshed in index order
    // from 0.
    EXPECT_EQ (model.log.indexOf ("refresh 3"), 3); // refreshed as unselected
}

TEST_F (GridViewSelectionTest, DeselectingTheItemSelectedLastFallsBackToTheSmallest)
{
    grid.multipleSelection = true;
    // Flipping adds each item in turn; 6 is flipped last and so becomes the last selected.
    for (int index : {5, 2, 6})
        grid.flipItemSelection (index);
    ASSERT_EQ (grid.getLastSelected(), 6);
    model.clearRecords();

    grid.flipItemSelection (6);
    // With 6 gone the last selected falls back to the smallest remaining index, 2, not to 5, the
    // one selected before 6.
    EXPECT_EQ (grid.getLastSelected(), 2);
    grid.deselectItem (4); // not selected: nothing happens
    grid.deselectItem (5);
    EXPECT_EQ (grid.getLastSelected(), 2);
    grid.deselectItem (2);
    EXPECT_EQ (grid.getLastSelected(), -1);
    // Three notices for three real changes: deselecting the unselected 4 produced none.
    EXPECT_EQ (model.selectionChanges, (std::vector<int>{2, 2, -1}));
}

//======================================================================================================================
// Mouse

juce::MouseEvent mouseEvent (juce::Component& target, juce::ModifierKeys mods, bool dragged = false, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> where{5.0f, 5.0f};
    // Both positions start at (5, 5) inside the target; a dragged event is moved 12 pixels right
    // while its press position stays put, and the press and event times are the same moment.
    return {juce::Desktop::getInstance().getMainMouseSource(),
            dragged ? where + juce::Point<float> (12.0f, 0.0f) : where,
            mods,
            juce::MouseInputSource::defaultPressure,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &target,
            &target,
            now,
            where,
            now,
            clicks,
            dragged};
}

// Button flags alone; tests add shift or command with withFlags.
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

TEST_F (GridViewSelectionTest, APressOnAnUnselectedItemSelectsAtOnce)
{
    auto& item = *itemComponentOf (grid, 3);
    // An unselected item is selected and reported as clicked on the press itself.
    item.mouseDown (mouseEvent (item, left));
    EXPECT_EQ (selectedItems(), std::vector<int>{3});
    EXPECT_EQ (model.clicked, std::vector<int>{3});

    item.mouseUp (mouseEvent (item, left));
    // The release adds no second click report.
    EXPECT_EQ (model.clicked, std::vector<int>{3});

    item.mouseDoubleClick (mouseEvent (item, left, false, 2));
    EXPECT_EQ (model.doubleClicked, std::vector<int>{3});
}

TEST_F (GridViewSelectionTest, APressOnASelectedItemWaitsForTheReleaseUnlessADragFollows)
{
    struct Case
    {
        const char* name;
        // The description the model offers for a drag: void, an empty string or real text.
        juce::var dragDescription;
        bool drag;
        bool selectsAtRelease;
    };

    // Only a non-empty description starts a drag and drop; a drag with void or empty text behaves
    // like a plain click at the release.
    const Case cases[] = {
        {"plain click", {}, false, true},
        {"a drag that starts no drag and drop", {}, true, true},
        {"a drag with an empty description", juce::String(), true, true},
        {"a drag and drop", "cards", true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        grid.multipleSelection = true;
        grid.selectItemInternal (-1, true, true);
        // Items 1 and 3 are selected together, with 1 the item pressed below.
        grid.flipItemSelection (1);
        grid.flipItemSelection (3);
        model.clearRecords();
        model.dragDescription = c.dragDescription;

        auto& item = *itemComponentOf (grid, 1);
        item.mouseDown (mouseEvent (item, left));
        // The press on an already selected item changes nothing and reports no click, so the whole
        // group can still be dragged.
        EXPECT_EQ (selectedItems(), (std::vector<int>{1, 3})); // both stay, ready to be dragged together
        EXPECT_TRUE (model.clicked.empty());

        if (c.drag)
            item.mouseDrag (mouseEvent (item, left, true));

        // The release carries the dragged flag whenever a drag happened, so the grid can tell a
        // click from a drag.
        item.mouseUp (mouseEvent (item, left, c.drag));

        if (c.selectsAtRelease)
        {
            EXPECT_EQ (selectedItems(), std::vector<int>{1});
            EXPECT_EQ (model.clicked, std::vector<int>{1});
        }
        else
        {
            EXPECT_EQ (selectedItems(), (std::vector<int>{1, 3}));
            EXPECT_TRUE (model.clicked.empty());
        }
    }
}

TEST_F (GridViewSelectionTest, TheRightButtonKeepsTheSelectionOfASelectedItem)
{
    for (bool multiple : {false, true})
    {
        SCOPED_TRACE (multiple ? "multiple selection" : "single selection");
        grid.multipleSelection = multiple;
        grid.selectItemInternal (-1, true, true);
        // Item 2 is selected without scrolling; in the multiple case item 5 is added to it.
        grid.selectItemInternal (2, true, false);
        if (multiple)
            grid.flipItemSelection (5);
        const auto before = selectedItems();
        model.clearRecords();

        auto& selected = *itemComponentOf (grid, 2);
        selected.mouseDown (mouseEvent (selected, right));
        selected.mouseUp (mouseEvent (selected, right));
        // Neither a pressed nor a released right button changes or reports the selection of a
        // selected item, in either mode.
        EXPECT_EQ (selectedItems(), before);
        EXPECT_TRUE (model.selectionChanges.empty());

        // On an unselected item the right button selects it, as a left click would.
        auto& other = *itemComponentOf (grid, 6);
        other.mouseDown (mouseEvent (other, right));
        // The right button on unselected item 6 replaces the whole selection, item 5 included.
        EXPECT_EQ (selectedItems(), std::vector<int>{6});
    }
}

TEST_F (GridViewSelectionTest, ModifiersFlipAndExtendWithMultipleSelection)
{
    grid.multipleSelection = true;
    // A full press and release on one item with the given buttons and modifiers.
    auto click = [this] (int index, juce::ModifierKeys mods)
    {
        auto& item = *itemComponentOf (grid, index);
        item.mouseDown (mouseEvent (item, mods));
        item.mouseUp (mouseEvent (item, mods));
    };

    click (1, left);
    click (4, left.withFlags (juce::ModifierKeys::shiftModifier));
    // Shift from anchor 1 to 4 selects the whole index range.
    EXPECT_EQ (selectedItems(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ (grid.getLastSelected(), 4);

    click (2, left.withFlags (juce::ModifierKeys::commandModifier));
    // Command flips item 2 off and leaves the rest.
    EXPECT_EQ (selectedItems(), (std::vector<int>{1, 3, 4}));

    click (3, left); // a plain click on one of several selected items selects it alone at the release
    EXPECT_EQ (selectedItems(), std::vector<int>{3});

    // With flipping always on, a plain click toggles: 6 is added to {3}, then clicking 3 removes
    // it, leaving {6}.
    grid.alwaysFlipSelection = true;
    click (6, left);
    click (3, left);
    EXPECT_EQ (selectedItems(), std::vector<int>{6});
}

TEST_F (GridViewSelectionTest, PressesThatMayScrollOrAreDisabledDoNotSelectAtOnce)
{
    auto& item = *itemComponentOf (grid, 4);

    // With drag-scrolling on for all input, the press could start a scroll, so selection waits for
    // the release.
    grid.getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    item.mouseDown (mouseEvent (item, left));
    EXPECT_TRUE (grid.getSelectedItems().isEmpty());
    item.mouseUp (mouseEvent (item, left));
    EXPECT_EQ (selectedItems(), std::vector<int>{4});

    // Putting the drag mode back leaves only selectOnMouseDown set to false to hold the press
    // back.
    grid.getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
    grid.selectOnMouseDown = false;
    auto& other = *itemComponentOf (grid, 5);
    other.mouseDown (mouseEvent (other, left));
    EXPECT_EQ (selectedItems(), std::vector<int>{4});
    other.mouseUp (mouseEvent (other, left));
    EXPECT_EQ (selectedItems(), std::vector<int>{5});

    grid.selectOnMouseDown = true;
    model.clearRecords();
    // A disabled grid ignores presses, releases and double clicks alike: the selection stays {5}
    // and nothing is reported.
    grid.setEnabled (false);
    auto& disabled = *itemComponentOf (grid, 6);
    disabled.mouseDown (mouseEvent (disabled, left));
    disabled.mouseUp (mouseEvent (disabled, left));
    disabled.mouseDoubleClick (mouseEvent (disabled, left, false, 2));
    EXPECT_EQ (selectedItems(), std::vector<int>{5});
    EXPECT_TRUE (model.clicked.empty() && model.doubleClicked.empty());
}

TEST_F (GridViewSelectionTest, AClickBesideTheItemsIsABackgroundClick)
{
    // getComponentAt finds nothing in a hidden component, so the grid is made visible for the hit
    // checks below.
    grid.setVisible (true);
    grid.mouseUp (mouseEvent (grid, left));
    grid.mouseUp (mouseEvent (grid, left, true)); // a drag is no click
    // Only the undragged release counts as a background click.
    EXPECT_EQ (model.backgroundClicks, 1);

    // Clicks between and below the items land on the grid itself.
    EXPECT_EQ (grid.getComponentAt (95, 5), &grid);
    EXPECT_EQ (grid.getComponentAt (10, 150), &grid);
    // Inside item 0 the hit lands on the item's first child rather than on the item component.
    EXPECT_EQ (grid.getComponentAt (10, 5), itemComponentOf (grid, 0)->getChildComponent (0));
}

//======================================================================================================================

TEST (GridViewScrolling, SelectingScrollsTheItemIntoViewVertically)
{
    GridTestModel model (std::vector<P> (30, {50, 40}));
    GridView grid;
    // With a usable width of 100, two 50-wide items fit per row; fifteen rows of 40 make content
    // 600 high.
    grid.setSize (gridWidthForUsableWidth (grid, 100), 100); // two per row, fifteen rows of 40
    grid.setModel (&model);
    auto& viewport = *grid.getViewport();

    grid.selectItemInternal (29, false, true); // bottom at 600
    // Item 29 is on the last row, 560 to 600; scrolling down aligns its bottom with the bottom of
    // the view.
    EXPECT_EQ (viewport.getViewPositionY(), 600 - viewport.getViewHeight());

    grid.selectItemInternal (10, false, true); // top at 200
    // Item 10 is on row 5, 200 to 240; scrolling up puts its top at the top of the view.
    EXPECT_EQ (viewport.getViewPositionY(), 200);

    // Item 11 shares item 10's row, so it is already fully visible.
    grid.selectItemInternal (11, false, true); // already in view: nothing moves
    EXPECT_EQ (viewport.getViewPositionY(), 200);

    grid.selectItemInternal (0, true, true); // told not to scroll
    EXPECT_EQ (viewport.getViewPositionY(), 200);
}

TEST (GridViewScrolling, OnlyTheVerticalPositionChanges)
{
    GridTestModel model ({{300, 40}, {300, 40}, {300, 40}, {300, 40}});
    model.contentSize = Talmo::GridViewModel::ContentSize{600, 160};
    // The model places the items itself in a 600-by-160 content area instead of the grid's flow.
    model.placeItemsItself = true;
    GridView grid;
    model.grid = &grid;
    grid.setSize (200, 100);
    grid.setModel (&model);
    auto& viewport = *grid.getViewport();

    // The model puts the items side by side at 5 + 7 i, y 3: item 3 reaches x 326, out of view to the right.
    grid.scrollToEnsureItemIsOnscreen (3);
    // Item 3 spans y 3 to 43, inside the view at y 0, so nothing moves even though it lies out of
    // view horizontally.
    EXPECT_EQ (viewport.getViewPosition(), P (0, 0));

    viewport.setViewPosition (50, 60);
    grid.scrollToEnsureItemIsOnscreen (3);
    // From y 60 the item's top at 3 is above the view, so y becomes 3 while x stays 50.
    EXPECT_EQ (viewport.getViewPosition(), P (50, 3));
}

TEST (GridViewDragImage, CoversTheItemsAtTwiceTheDisplayScale)
{
    GridTestModel model ({{40, 30}, {40, 30}, {40, 30}, {0, 0}});
    GridView grid;
    // With a usable width of 80, items 0 and 1 fill a row and item 2 starts the next at y 30; item
    // 3 has no size.
    grid.setSize (gridWidthForUsableWidth (grid, 80), 100); // items 0 and 1 side by side, 2 below
    grid.setModel (&model);

    struct Case
    {
        const char* name;
        std::vector<int> items;
        float transformScale;
        juce::Rectangle<int> area; // in the grid's coordinates
    };

    // The area is the union of the chosen items in the grid's coordinates; item 3 adds nothing to
    // it.
    const Case cases[] = {
        {"one item", {1}, 1.0f, {40, 0, 40, 30}},
        {"two items in a row", {0, 1}, 1.0f, {0, 0, 80, 30}},
        {"items in two rows, one without size", {0, 2, 3}, 1.0f, {0, 0, 40, 60}},
        {"a scaled grid", {0, 1}, 1.5f, {0, 0, 80, 30}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        grid.setTransform (juce::AffineTransform::scale (c.transformScale));
        // Each index is added as a one-item range.
        juce::SparseSet<int> items;
        for (int index : c.items)
            items.addRange ({index, index + 1});

        // Starting at -1 shows that the call writes both coordinates.
        int x = -1, y = -1;
        const auto snapshot = grid.createSnapshotOfItems (items, x, y);
        EXPECT_EQ (P (x, y), c.area.getPosition());
        EXPECT_EQ (snapshot.getScale(), 2.0);
        // Pixel size is area times transform scale times 2; for the scaled case 80 by 30 becomes
        // 240 by 90.
        EXPECT_EQ (snapshot.getImage().getWidth(), juce::roundToInt (c.area.getWidth() * c.transformScale * 2));
        EXPECT_EQ (snapshot.getImage().getHeight(), juce::roundToInt (c.area.getHeight() * c.transformScale * 2));
        EXPECT_EQ (snapshot.getImage().getFormat(), juce::Image::ARGB);
    }

    // Scrolled half out of view: the part outside the grid is cut off.
    grid.setTransform ({});
    // At height 50 the 60-high content can scroll, and a view position of 10 cuts item 0 (0 to 30)
    // down to its lower 20 pixels.
    grid.setSize (grid.getWidth(), 50);
    grid.getViewport()->setViewPosition (0, 10);
    ASSERT_EQ (grid.getViewport()->getViewPositionY(), 10);
    juce::SparseSet<int> first;
    first.addRange ({0, 1});
    int x = -1, y = -1;
    const auto snapshot = grid.createSnapshotOfItems (first, x, y);
    EXPECT_EQ (P (x, y), P (0, 0));
    // The remaining 20 pixels at the fixed scale of 2 give 40, and the snapshot's top is the
    // grid's top edge, y 0.
    EXPECT_EQ (snapshot.getImage().getHeight(), 40);
}

} // namespace
