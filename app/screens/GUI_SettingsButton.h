#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The sidebar's settings button: a gear and its text, lit while the settings page shows.
class GUI_SettingsButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~GUI_SettingsButton() override;

    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsButton)
};
