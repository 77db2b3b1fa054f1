#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The glow behind the top-left of the page area: a radial gradient from the glow colour at its top-left corner to
    the page colour. It places itself (168, 0, 548 x 548) and is never moved; opaque and buffered to an image. */
class GUI_Background : public juce::Component
{
public:
    GUI_Background();
    ~GUI_Background() override;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Background)
};
