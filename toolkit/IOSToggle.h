#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** An on/off switch whose knob slides to the other end in five steps (60 a second) when its state changes. Only
    while it is showing: a hidden switch is simply at its end already. The look-and-feel draws it from `position`. */
class IOSToggle : public juce::ToggleButton, private juce::Timer
{
public:
    explicit IOSToggle (const juce::String& name = {});
    ~IOSToggle() override;

    /** Colours the look-and-feel draws every toggle button with, beside the framework's tick colour (the on track). */
    enum ColourIds
    {
        trackOffColourId = 0x2000300,
        knobOutlineOnColourId = 0x2000301,
        knobOutlineOffColourId = 0x2000302,
    };

    /** 0: the knob at the off end; 1: at the on end. */
    float position = 0.0f;

    bool isSliding() const { return isTimerRunning(); }

    void buttonStateChanged() override;
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOSToggle)
};

} // namespace Talmo
