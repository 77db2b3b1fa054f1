// Input that a round trip has read off the display connection, on a real (virtual) display.
#include <gtest/gtest.h>

#include "core/platform/QueuedInputPump.h"
#include "support/TestSandbox.h"

// Last: the X headers' macros (None, Bool) break the test framework's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

struct ClickTarget : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess child;
    return child.start (command, 0) && child.waitForProcessToFinish (20000) && child.getExitCode() == 0;
}

int eventsInXlibQueue()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

// The click comes while the message thread is busy elsewhere; a pointer query (as a tooltip's timer makes) then
// reads it into Xlib's queue, and the display connection has nothing left to read. With the pump the click is
// handled with no further input; without it, it waited for the next pointer movement.
TEST (QueuedInputPump, AClickThatARoundTripReadIsHandledWithoutFurtherInput)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    ClickTarget target;
    target.setBounds (100, 100, 200, 200);
    target.addToDesktop (0);
    target.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return target.isShowing() && target.getPeer() != nullptr; }));
    const auto windowId = juce::String ((juce::uint64) (juce::pointer_sized_uint) target.getPeer()->getNativeHandle());

    // The pointer comes over the window while the loop runs, as a hand's would.
    ASSERT_TRUE (xdotool ({ "mousemove", "--window", windowId, "50", "50" }));
    runMessageLoopFor (300);
    ASSERT_EQ (target.presses, 0);

    ASSERT_TRUE (xdotool ({ "click", "1" }));
    juce::Desktop::getMousePosition();
    ASSERT_GT (eventsInXlibQueue(), 0) << "the round trip read the click";

    Talmo::QueuedInputPump pump;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return target.presses == 1; }, 3000));
    EXPECT_EQ (eventsInXlibQueue(), 0);
}
} // namespace
