#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small rounded button showing either its icon (when one is set; the text is then ignored) or its text. Its
    background fills twice while the mouse is over it or it is down, so a translucent background doubles. Owners
    write the members and repaint. */
class GUI_Button : public juce::Button
{
public:
    explicit GUI_Button (const juce::String& name);
    ~GUI_Button() override;

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    juce::Colour backgroundColour{0x26000000};
    juce::Colour foregroundColour{0xff94aac2};
    juce::Path icon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Button)
};
