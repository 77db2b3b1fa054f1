#include "app/screens/GUI_SettingsHeader.h"

// The page heading widget comes with the application's look; a plain label stands in until then.
using HeadingLabel = juce::Label;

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
