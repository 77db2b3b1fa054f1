// A sliding toggle that is not on screen is at its end at once (the slide itself is tested on a window).
#include <gtest/gtest.h>

#include "toolkit/IOSToggle.h"

namespace
{
TEST (IOSToggle, HiddenToggleJumpsToItsEnd)
{
    Talmo::IOSToggle toggle ("Switch");
    EXPECT_EQ (toggle.getName(), "Switch");
    EXPECT_FLOAT_EQ (toggle.position, 0.0f);

    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (toggle.position, 1.0f);
    EXPECT_FALSE (toggle.isSliding());

    toggle.setToggleState (false, juce::sendNotification);
    EXPECT_FLOAT_EQ (toggle.position, 0.0f);
    EXPECT_FALSE (toggle.isSliding());
}
} // namespace
