/*
 * Sizes the heading row to 74 px and lets its text fill it.
 */
#include "app/screens/GUI_SettingsHeader.h"

GUI_SettingsHeader::GUI_SettingsHeader()
{
    addAndMakeVisible (label);
    setSize (0, 74);
}

GUI_SettingsHeader::~GUI_SettingsHeader() = default;

void GUI_SettingsHeader::resized()
{
    label.setBounds (getLocalBounds());
}
