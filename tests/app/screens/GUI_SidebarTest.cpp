/*
 * Tests the sidebar that lists the catalogue's families above a queue button and a settings
 * button. The fixture builds a GUI_Sidebar over the catalogue page's settings, manager and
 * formatter, and records every index the sidebar reports: a family's index, -1 for the queue and
 * -2 for settings. loadFamilies adds families and signals the change, then runs the message loop
 * so the sidebar can rebuild its buttons. The tests check which button is lit, the family stored
 * under "/ui/selectedFamily" and written to the settings file, the pixel layout, the scrolling of
 * a long list and the shape of the queue badge.
 */
#include "app/screens/GUI_Sidebar.h"
#include "CataloguePageFixture.h"
#include "toolkit/ToolkitTestSupport.h"

namespace Talmo::Test
{
namespace
{

class SidebarTest : public CataloguePageTest
{
protected:
    void SetUp() override
    {
        CataloguePageTest::SetUp();
        // The callback only appends, so a test can clear selections and then compare the exact
        // sequence reported after that.
        sidebar = std::make_unique<GUI_Sidebar> (*settings, *manager, *formatter,
                                                 [this] (int index) { selections.add (index); });
        sidebar->setSize (168, 700);
        sidebar->setVisible (true); // so that it finds what lies under a point
    }

    void TearDown() override
    {
        // The sidebar is destroyed before the base fixture tears down the settings, manager and
        // formatter it was given.
        sidebar.reset();
        CataloguePageTest::TearDown();
    }

    void loadFamilies (const juce::StringArray& names)
    {
        for (const auto& name : names)
            manager->addFamily (name);
        // productsChanged is called by hand after the adds, and the 20 ms loop lets the rebuild
        // run before a caller reads familyButtons.
        sidebar->productsChanged();
        runMessageLoopFor (20);
    }

    // Families come first, then "queue", then "settings", joined by commas. An empty string means
    // nothing is lit, and two names mean two buttons are lit.
    juce::String lit() const
    {
        juce::StringArray names;
        for (auto* button : sidebar->familyButtons)
            if (button->getToggleState())
                names.add (button->getButtonText());
        if (sidebar->queueButton.getToggleState())
            names.add ("queue");
        if (sidebar->settingsButton.getToggleState())
            names.add ("settings");
        return names.joinIntoString (",");
    }

    // "(none)" comes back when the key is absent, so a missing value can't be mistaken for any
    // family name.
    juce::String stored() const { return settings->get<juce::String> ("/ui/selectedFamily", "(none)"); }

    std::unique_ptr<GUI_Sidebar> sidebar;
    juce::Array<int> selections;
};

TEST_F (SidebarTest, RestoresTheStoredFamilyAfterEachLoad)
{
    struct Case
    {
        juce::String stored;
        int selected;
        juce::String lit;
    };
    // The families are loaded out of order, but the expected indexes are sorted: Alpha 0, Beta 1,
    // Gamma 2. So a name that is unknown, or differs only in case, falls back to index 0
    // ("Alpha"), and "Alpha" then replaces the stored name.
    const Case cases[] = {
        {"Beta", 1, "Beta"},
        {"Gone", 0, "Alpha"}, // a family no longer in the catalogue gives the first, which is stored
        {"beta", 0, "Alpha"}, // compared exactly
    };
    loadFamilies ({"Beta", "Alpha", "Gamma"});
    for (const auto& c : cases)
    {
        settings->setValue ("/ui/selectedFamily", c.stored);
        selections.clear();
        // Calling handleAsyncUpdate directly runs the restore at once, inside this loop step.
        sidebar->handleAsyncUpdate();
        EXPECT_EQ (selections, juce::Array<int> ({c.selected})) << c.stored;
        EXPECT_EQ (lit(), c.lit) << c.stored;
        EXPECT_EQ (stored(), c.lit) << c.stored;
        // Reading the file afresh shows that the choice reached the disk at once and is not only
        // held in memory.
        EXPECT_EQ (Talmo::JsonFile (settings->getFile()).get<juce::String> ("/ui/selectedFamily", {}), c.lit)
            << "saved at once";
    }

    ASSERT_EQ (sidebar->familyButtons.size(), 3);
    auto* third = sidebar->familyButtons[2];
    // Family buttons start at y 145 and step 44 pixels, so the third is at 145 + 2 x 44 = 233.
    // Each button is 146 wide with 11 pixels on both sides of the 168-wide sidebar. The queue
    // button ends 62 above the bottom, 5 pixels above the settings button, which ends 18 above the
    // bottom.
    EXPECT_EQ (sidebar->getLocalArea (third, third->getLocalBounds()), juce::Rectangle<int> (11, 145 + 88, 146, 39));
    EXPECT_EQ (sidebar->queueButton.getBounds(), juce::Rectangle<int> (11, 700 - 129, 146, 67));
    EXPECT_EQ (sidebar->settingsButton.getBounds(), juce::Rectangle<int> (11, 700 - 57, 146, 39));
}

TEST_F (SidebarTest, EmptyCatalogueAfterAResetSelectsZeroAndStoresNothing)
{
    loadFamilies ({"Alpha"});
    settings->setValue ("/ui/selectedFamily", "Alpha");
    // Storing "Alpha" first shows that an empty catalogue reports index 0 but leaves the stored
    // name alone.
    manager->reset(); // sends productsChanged
    selections.clear();
    runMessageLoopFor (20);
    EXPECT_EQ (sidebar->familyButtons.size(), 0);
    EXPECT_EQ (selections, juce::Array<int> ({0}));
    EXPECT_EQ (stored(), "Alpha");
}

TEST_F (SidebarTest, QueueAndSettingsKeepTheStoredFamily)
{
    loadFamilies ({"Alpha", "Beta"});
    selections.clear();
    sidebar->familyButtons[1]->triggerClick();
    runMessageLoopFor (20);
    EXPECT_EQ (lit(), "Beta");

    sidebar->queueButton.triggerClick();
    runMessageLoopFor (20);
    EXPECT_EQ (lit(), "queue");
    sidebar->settingsButton.triggerClick();
    runMessageLoopFor (20);
    EXPECT_EQ (lit(), "settings");
    // Queue and settings report -1 and -2 and light only themselves, while the stored family stays
    // "Beta", the last family chosen.
    EXPECT_EQ (selections, juce::Array<int> ({1, -1, -2}));
    EXPECT_EQ (stored(), "Beta");
}

TEST_F (SidebarTest, ARefusedPageStillLightsAndStoresItsFamily)
{
    loadFamilies ({"Alpha", "Beta"});
    // The owner refuses every family page and stays on the settings page.
    sidebar->onSelect = [this] (int index) { selections.add (index); };
    // select is called with no message loop, so the family must light and be stored right after
    // the settings page was chosen.
    sidebar->select (-2);
    sidebar->select (1);
    EXPECT_EQ (lit(), "Beta");
    EXPECT_EQ (stored(), "Beta");
}

TEST_F (SidebarTest, AnyNumberOfFamiliesScrollBetweenTheLogoAndTheQueueButton)
{
    juce::StringArray names;
    // Two-digit names sort in number order, so "Family 49" is button 49 and reports index 49.
    for (int i = 0; i < 50; ++i)
        names.add ("Family " + juce::String (i).paddedLeft ('0', 2));
    loadFamilies (names);

    // What a click at a point of the sidebar reaches: a family, the queue or the settings.
    const auto hit = [this] (juce::Point<int> at) -> juce::String
    {
        // Walks up from the deepest component under the point to the sidebar, so a click on a
        // child inside a button still counts. A point over no button gives an empty string.
        for (auto* c = sidebar->getComponentAt (at); c != nullptr && c != sidebar.get(); c = c->getParentComponent())
        {
            if (auto* button = dynamic_cast<GUI_Sidebar::GUI_SidebarButton*> (c))
                return button->getButtonText();
            if (c == &sidebar->queueButton)
                return "queue";
            if (c == &sidebar->settingsButton)
                return "settings";
        }
        return {};
    };
    const auto visibleFamilies = [&]
    {
        juce::StringArray shown;
        // Samples every 4 pixels from the list top (145) to the queue button's top (571),
        // collecting each distinct family. The 4-pixel step is smaller than a button's 39-pixel
        // height, so no visible button is skipped.
        for (int y = 145; y < 700 - 129; y += 4)
            shown.addIfNotAlreadyThere (hit ({80, y}));
        shown.removeEmptyStrings();
        return shown;
    };

    // The centre and a point just inside the top-left corner of each lower button must reach that
    // button, so the list never covers them.
    for (const auto& place : {sidebar->queueButton.getBounds(), sidebar->settingsButton.getBounds()})
        for (const auto& at : {place.getCentre(), place.getTopLeft() + juce::Point<int> (5, 2)})
            EXPECT_EQ (hit (at), place == sidebar->queueButton.getBounds() ? "queue" : "settings");
    EXPECT_EQ (visibleFamilies().getReference (0), "Family 00");
    EXPECT_EQ (hit ({80, 140}), "") << "nothing above the list, over the logo";

    // The wheel over the list brings the last family up, above the queue button, where a click selects it.
    for (int i = 0; i < 100 && !visibleFamilies().contains ("Family 49"); ++i)
    {
        // Each pass sends a half-step wheel move down to whatever lies under x 80, y 300 inside
        // the list, for up to 100 passes, and stops once the last family is visible.
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = -0.5f;
        auto* under = sidebar->getComponentAt (juce::Point<int> (80, 300));
        under->mouseWheelMove (mouseEventAt (*under, {10.0f, 10.0f}), wheel);
    }
    ASSERT_TRUE (visibleFamilies().contains ("Family 49"));
    EXPECT_EQ (hit (sidebar->queueButton.getBounds().getCentre()), "queue");
    auto* last = sidebar->familyButtons[49];
    const auto lastInSidebar = sidebar->getLocalArea (last, last->getLocalBounds());
    // The last button must end at or above the queue button's top, so no part of it lies under
    // that button.
    EXPECT_LE (lastInSidebar.getBottom(), sidebar->queueButton.getY());
    EXPECT_EQ (hit (lastInSidebar.getCentre()), "Family 49");
    selections.clear();
    last->triggerClick();
    runMessageLoopFor (20);
    EXPECT_EQ (selections, juce::Array<int> ({49}));
    EXPECT_EQ (lit(), "Family 49");

    // The scroll bar is the look-and-feel's and stands right of the buttons.
    EXPECT_TRUE (sidebar->familyList.isVerticalScrollBarShown());
    // The scroll bar starts at or right of 157, the buttons' right edge (11 + 146).
    EXPECT_GE (sidebar->familyList.getVerticalScrollBar().getX(), 11 + 146);

    // A stored family far down the list is shown whole when the catalogue comes back.
    sidebar->familyList.setViewPosition (0, 0);
    // With the list scrolled back to the top, only the restore can bring "Family 40" into view.
    settings->setValue ("/ui/selectedFamily", "Family 40");
    sidebar->handleAsyncUpdate();
    EXPECT_TRUE (visibleFamilies().contains ("Family 40"));
}

TEST (QueueButtonBadge, CircleUntilTheCountIsWiderThanTenPixels)
{
    struct Case
    {
        float textWidth;
        bool circle;
        juce::Rectangle<float> bounds;
    };
    // Text up to 10 pixels wide gives a 16 by 16 circle, and wider text gives a pill 6 pixels
    // wider than the text: 16.5 for 10.5, 30 for 24. The right edge stays at 134, 12 pixels inside
    // the 146-wide button, so x is 134 minus the width, and y is 12 in every row.
    const Case cases[] = {
        {7.0f, true, {146 - 20 - 8, 12, 16, 16}},
        {10.0f, true, {146 - 20 - 8, 12, 16, 16}},
        {10.5f, false, {146 - 20.5f - 8, 12, 16.5f, 16}},
        {24.0f, false, {146 - 34 - 8, 12, 30, 16}},
    };
    for (const auto& c : cases)
    {
        const auto badge = GUI_QueueButton::getBadge (c.textWidth, 146);
        EXPECT_EQ (badge.circle, c.circle) << c.textWidth;
        EXPECT_EQ (badge.bounds, c.bounds) << c.textWidth;
    }
}

} // namespace
} // namespace Talmo::Test
