#include "app/screens/GUI_SettingsFrame.h"

GUI_SettingsFrame::GUI_SettingsFrame (Talmo::JsonFile& s, Controller& c, ProductManager& pm)
    : settings (s), controller (c), productManager (pm)
{
    productManager.addListener (this);
}

GUI_SettingsFrame::~GUI_SettingsFrame()
{
    productManager.removeListener (this);
}

void GUI_SettingsFrame::resetToDefaultLocation (const juce::StringArray&) {}

void GUI_SettingsFrame::productsChanged() {}
