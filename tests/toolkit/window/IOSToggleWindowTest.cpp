// The sliding toggle on screen: five ticks to either end, reversal mid-slide.
#include <gtest/gtest.h>

#include "ToolkitWindow.h"
#include "toolkit/IOSToggle.h"

namespace
{
using Talmo::IOSToggle;

struct IOSToggleWindow : ::testing::Test
{
    Talmo::LookAndFeel lf;
    std::unique_ptr<Talmo::Test::ToolkitWindow> window;
    // A fixture member rather than a child owned by the window, so TearDown removes it before the
    // window is destroyed.
    IOSToggle toggle{"Switch"};

    void SetUp() override
    {
        if (!Talmo::Test::hasDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<Talmo::Test::ToolkitWindow> (lf);
        window->addAndMakeVisible (toggle);
        toggle.setBounds (20, 20, 120, 24);
        ASSERT_TRUE (window->waitUntilShowing());
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->removeChildComponent (&toggle);
        window.reset();
    }
};

TEST_F (IOSToggleWindow, SlidesInFiveTicksEachWayAndStopsExactlyAtTheEnds)
{
    // Changing the state starts the slide at position 0 before any tick has run.
    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (toggle.isSliding());
    EXPECT_FLOAT_EQ (toggle.position, 0.0f);

    for (float expected : {0.2f, 0.4f, 0.6f, 0.8f})
    {
        // The callback is called directly, so each call is one 0.2 step whatever the real timer
        // does.
        toggle.timerCallback();
        EXPECT_NEAR (toggle.position, expected, 1.0e-5f);
        EXPECT_TRUE (toggle.isSliding());
    }
    toggle.timerCallback();
    // An exact comparison: the last tick lands on the end itself, not a float near it.
    EXPECT_EQ (toggle.position, 1.0f);
    EXPECT_FALSE (toggle.isSliding());

    // Back: float steps of 0.2 leave a remainder near 0 after five ticks; the slide must still end on the fifth.
    toggle.setToggleState (false, juce::dontSendNotification);
    for (int tick = 1; tick <= 4; ++tick)
    {
        toggle.timerCallback();
        EXPECT_NEAR (toggle.position, 1.0f - 0.2f * (float) tick, 1.0e-5f);
        EXPECT_TRUE (toggle.isSliding());
    }
    toggle.timerCallback();
    EXPECT_EQ (toggle.position, 0.0f);
    EXPECT_FALSE (toggle.isSliding());
}

TEST_F (IOSToggleWindow, ReversesFromWhereItIs)
{
    // Two ticks forward leave the thumb at 0.4.
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.timerCallback();
    toggle.timerCallback();
    EXPECT_NEAR (toggle.position, 0.4f, 1.0e-5f);

    toggle.setToggleState (false, juce::dontSendNotification);
    // Reversing starts from 0.4 rather than from the far end, so two steps back reach 0 where a
    // full slide would take five.
    toggle.timerCallback();
    EXPECT_NEAR (toggle.position, 0.2f, 1.0e-5f);
    toggle.timerCallback();
    EXPECT_EQ (toggle.position, 0.0f);
    EXPECT_FALSE (toggle.isSliding());
}

TEST_F (IOSToggleWindow, TimerDrivesTheSlideToTheEnd)
{
    // Here the real timer drives the slide, and the message loop runs until the slide has stopped.
    toggle.setToggleState (true, juce::sendNotification);
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([this] { return !toggle.isSliding(); }));
    EXPECT_EQ (toggle.position, 1.0f);
}
} // namespace
