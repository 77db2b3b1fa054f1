// A shadow for a window of its own: a window behind it, following it and going with it.
#include <gtest/gtest.h>

#include "ToolkitWindow.h"
#include "toolkit/DesktopDropshadow.h"

namespace
{
TEST (DesktopDropshadowWindow, ShadowWindowFollowsAndDiesWithItsTarget)
{
    if (!Talmo::Test::hasDisplay())
        GTEST_SKIP() << "no display";

    Talmo::LookAndFeel lf;
    auto popup = std::make_unique<juce::Component>();
    popup->setLookAndFeel (&lf);
    popup->setBounds (200, 300, 100, 50);
    popup->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    popup->setVisible (true);

    // The shadow is held through a SafePointer so the test can see it become null once the popup
    // is destroyed at the end, without touching a deleted object.
    juce::Component::SafePointer<Talmo::DesktopDropshadow> shadow (new Talmo::DesktopDropshadow (*popup));
    ASSERT_NE (shadow, nullptr);
    EXPECT_TRUE (shadow->isOnDesktop());
    EXPECT_EQ (shadow->getParentComponent(), nullptr);
    // The shadow extends 11 px past the popup on every side: 200 - 11 = 189, 300 - 11 = 289, 100 +
    // 22 = 122, 50 + 22 = 72.
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (189, 289, 122, 72));
    EXPECT_TRUE (shadow->isVisible());
    ASSERT_NE (shadow->getPeer(), nullptr);
    const auto flags = shadow->getPeer()->getStyleFlags();
    // Besides being temporary, the shadow's window must let clicks and key presses through to what
    // lies beneath.
    EXPECT_NE (flags & juce::ComponentPeer::windowIsTemporary, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresMouseClicks, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_TRUE (shadow->isAlwaysOnTop());

    popup->setTopLeftPosition (50, 60);
    // Moving the popup to (50, 60) moves the shadow with it, keeping the 11 px margin: 39, 49.
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (39, 49, 122, 72));
    popup->setVisible (false);
    EXPECT_FALSE (shadow->isVisible());
    popup->setVisible (true);
    EXPECT_TRUE (shadow->isVisible());
    Talmo::Test::runMessageLoopFor (50);

    popup.reset();
    EXPECT_EQ (shadow, nullptr);
}
} // namespace
