#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The glow behind the main window's content; places itself in its parent.
class GUI_Background : public juce::Component
{
public:
    GUI_Background();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Background)
};
