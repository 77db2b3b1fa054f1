#include "app/screens/GUI_SettingsHeader.h"

#if __has_include("app/screens/GUI_HeaderText.h")
#include "app/screens/GUI_HeaderText.h"
using HeadingLabel = GUI_HeaderText;
#else
using HeadingLabel = juce::Label;
#endif

GUI_SettingsHeader::GUI_SettingsHeader() : label (std::make_unique<HeadingLabel> ("Settings", "Settings"))
{
    addAndMakeVisible (*label);
    setSize (0, 74);
}

GUI_SettingsHeader::~GUI_SettingsHeader() = default;

void GUI_SettingsHeader::resized()
{
    label->setBounds (getLocalBounds());
}
