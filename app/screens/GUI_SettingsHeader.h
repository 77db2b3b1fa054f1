#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** The heading row of the settings page. */
class GUI_SettingsHeader : public juce::Component
{
public:
    GUI_SettingsHeader();
    ~GUI_SettingsHeader() override;

    void resized() override;

    std::unique_ptr<juce::Label> label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsHeader)
};
