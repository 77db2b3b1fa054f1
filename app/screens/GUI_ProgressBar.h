#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A thin bar with round ends, filled from the left by `progress` (0 to 1; values outside are clamped by the
    shape). Owners write the members and repaint. */
class GUI_ProgressBar : public juce::Component
{
public:
    GUI_ProgressBar();
    ~GUI_ProgressBar() override;

    void paint (juce::Graphics&) override;

    /** The unfilled remainder. */
    juce::Colour backgroundColour{juce::Colour (0xff242a3a).withAlpha (0.2f)};
    double progress = 0.0;

    static const juce::Colour fillColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_ProgressBar)
};
