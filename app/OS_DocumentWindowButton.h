#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A title-bar button of the main window (minimise, maximise, close): a shape in white, and a fill of its colour
    under the mouse. The toggled shape shows while the button is on (the maximise button of a maximised window). */
class OS_DocumentWindowButton : public juce::Button
{
public:
    OS_DocumentWindowButton (const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                             const juce::Path& toggledShape);
    ~OS_DocumentWindowButton() override;

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    juce::Colour colour;
    juce::Path normalShape, toggledShape;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OS_DocumentWindowButton)
};
