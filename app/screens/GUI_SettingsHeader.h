/*
 * The 74 px heading row at the top of the settings page; its width is set by the page.
 */
#pragma once

#include "app/screens/GUI_HeaderText.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The heading row of the settings page. */
class GUI_SettingsHeader : public juce::Component
{
public:
    GUI_SettingsHeader();
    ~GUI_SettingsHeader() override;

    void resized() override;

    GUI_HeaderText label { "Settings", "Settings" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsHeader)
};
