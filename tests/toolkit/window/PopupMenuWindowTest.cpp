// Real pop-up menus with the toolkit look-and-feel: a shadow only where it can be drawn, gone with the menu.
#include <gtest/gtest.h>

#include "ToolkitWindow.h"
#include "toolkit/DesktopDropshadow.h"

namespace
{
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::ToolkitWindow;

// Counts the components that are drop shadows, by type rather than name; works on both a desktop
// snapshot and a child list.
template <typename Container> int countShadows (const Container& components)
{
    int n = 0;
    for (auto* c : components)
        n += dynamic_cast<Talmo::DesktopDropshadow*> (c) != nullptr ? 1 : 0;
    return n;
}

// Takes a fresh snapshot of the desktop's top-level windows at each call, since menus and shadows
// are added and removed asynchronously while the loop runs.
juce::Array<juce::Component*> desktopComponents()
{
    juce::Array<juce::Component*> all;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        all.add (desktop.getComponent (i));
    return all;
}

// The menu window is recognised only by its component name "menu"; returns the first match, or
// null when no menu is open.
juce::Component* findMenu (const juce::Array<juce::Component*>& components)
{
    for (auto* c : components)
        if (c->getName() == "menu")
            return c;
    return nullptr;
}

struct PopupMenuWindow : ::testing::Test
{
    Talmo::LookAndFeel lf;
    std::unique_ptr<ToolkitWindow> window;
    juce::PopupMenu menu;

    void SetUp() override
    {
        if (!Talmo::Test::hasDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<ToolkitWindow> (lf);
        ASSERT_TRUE (window->waitUntilShowing());
        menu.setLookAndFeel (&lf);
        menu.addSectionHeader ("Section");
        menu.addItem (1, "First\tcolumn");
        menu.addItem (2, "Ticked", true, true);
        menu.addSeparator();
        menu.addItem (3, "Disabled", false);
    }
    void TearDown() override
    {
        // Closing is asynchronous, so the loop runs briefly to let the menu windows go before the
        // window they may sit in is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        Talmo::Test::runMessageLoopFor (50);
        window.reset();
    }
};

TEST_F (PopupMenuWindow, MenuWindowGetsAShadowWindowOnlyWithTransparentWindows)
{
    // Without a parent component the menu becomes its own desktop window, opening at the 1×1
    // screen area at (300, 300).
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({300, 300, 1, 1}));
    ASSERT_TRUE (runMessageLoopUntil ([] { return findMenu (desktopComponents()) != nullptr; }));
    auto* menuWindow = findMenu (desktopComponents());

    // Where translucent windows work, the menu is see-through and gets exactly one separate shadow
    // window; otherwise it is opaque and gets none.
    if (juce::Desktop::canUseSemiTransparentWindows())
    {
        EXPECT_FALSE (menuWindow->isOpaque());
        EXPECT_EQ (countShadows (desktopComponents()), 1);
    }
    else
    {
        EXPECT_TRUE (menuWindow->isOpaque());
        EXPECT_EQ (countShadows (desktopComponents()), 0);
    }

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (runMessageLoopUntil ([] { return findMenu (desktopComponents()) == nullptr; }));
    // The shadow must go together with the menu, not linger on the desktop.
    EXPECT_EQ (countShadows (desktopComponents()), 0);
}

TEST_F (PopupMenuWindow, MenuInsideAComponentGetsASiblingShadowThatGoesWithIt)
{
    // With a parent, the menu and its shadow become children of the window; the window-local point
    // (50, 50) is turned into screen coordinates for the target area.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (window.get())
                            .withTargetScreenArea (window->localAreaToGlobal (juce::Rectangle<int> (50, 50, 1, 1))));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return findMenu (window->getChildren()) != nullptr; }));
    auto* menuWindow = findMenu (window->getChildren());
    EXPECT_FALSE (menuWindow->isOpaque());
    ASSERT_EQ (countShadows (window->getChildren()), 1);

    auto children = window->getChildren();
    const auto shadow = std::find_if (children.begin(), children.end(),
                                      [] (auto* c) { return dynamic_cast<Talmo::DesktopDropshadow*> (c) != nullptr; });
    // The shadow reaches 11 px beyond the menu on every side: a 100×80 menu at (50, 50) gives a
    // shadow at (39, 39) sized 122×102.
    EXPECT_EQ ((*shadow)->getBounds(), menuWindow->getBounds().expanded (11));
    // A lower child index means the shadow is painted behind the menu.
    EXPECT_LT (window->getIndexOfChildComponent (*shadow), window->getIndexOfChildComponent (menuWindow));

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (runMessageLoopUntil ([this] { return findMenu (window->getChildren()) == nullptr; }));
    EXPECT_EQ (countShadows (window->getChildren()), 0);
}
} // namespace
