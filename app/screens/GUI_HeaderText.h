#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The large heading of the page headers: the label's text, medium 40, left-aligned, with an ellipsis when too
    long. */
class GUI_HeaderText : public juce::Label
{
public:
    using juce::Label::Label;
    ~GUI_HeaderText() override;

    void paint (juce::Graphics&) override;

    static const juce::Colour textColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_HeaderText)
};
