#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The account button: the signed-in user's picture in a ring; a click shows the account menu.
class GUI_Avatar : public juce::Button
{
public:
    GUI_Avatar();

    void loadAvatar();
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Avatar)
};
