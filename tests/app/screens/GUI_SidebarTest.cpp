#include "app/screens/GUI_Sidebar.h"
#include "CataloguePageFixture.h"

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
        sidebar = std::make_unique<GUI_Sidebar> (*settings, *manager, *formatter,
                                                 [this] (int index) { selections.add (index); });
        sidebar->setSize (168, 700);
    }

    void TearDown() override
    {
        sidebar.reset();
        CataloguePageTest::TearDown();
    }

    void loadFamilies (const juce::StringArray& names)
    {
        for (const auto& name : names)
            manager->addFamily (name);
        sidebar->productsChanged();
        runMessageLoopFor (20);
    }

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
        sidebar->handleAsyncUpdate();
        EXPECT_EQ (selections, juce::Array<int> ({c.selected})) << c.stored;
        EXPECT_EQ (lit(), c.lit) << c.stored;
        EXPECT_EQ (stored(), c.lit) << c.stored;
        EXPECT_EQ (Talmo::JsonFile (settings->getFile()).get<juce::String> ("/ui/selectedFamily", {}), c.lit)
            << "saved at once";
    }

    ASSERT_EQ (sidebar->familyButtons.size(), 3);
    EXPECT_EQ (sidebar->familyButtons[2]->getBounds(), juce::Rectangle<int> (11, 145 + 88, 146, 39));
    EXPECT_EQ (sidebar->queueButton.getBounds(), juce::Rectangle<int> (11, 700 - 129, 146, 67));
    EXPECT_EQ (sidebar->settingsButton.getBounds(), juce::Rectangle<int> (11, 700 - 57, 146, 39));
}

TEST_F (SidebarTest, EmptyCatalogueAfterAResetSelectsZeroAndStoresNothing)
{
    loadFamilies ({"Alpha"});
    settings->setValue ("/ui/selectedFamily", "Alpha");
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
    EXPECT_EQ (selections, juce::Array<int> ({1, -1, -2}));
    EXPECT_EQ (stored(), "Beta");
}

TEST_F (SidebarTest, ARefusedPageStillLightsAndStoresItsFamily)
{
    loadFamilies ({"Alpha", "Beta"});
    // The owner refuses every family page and stays on the settings page.
    sidebar->onSelect = [this] (int index) { selections.add (index); };
    sidebar->select (-2);
    sidebar->select (1);
    EXPECT_EQ (lit(), "Beta");
    EXPECT_EQ (stored(), "Beta");
}

TEST (QueueButtonBadge, CircleUntilTheCountIsWiderThanTenPixels)
{
    struct Case
    {
        float textWidth;
        bool circle;
        juce::Rectangle<float> bounds;
    };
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
