#pragma once

#include "app/Controller.h"
#include "core/JsonFile.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The settings page: file locations, content locations and options.
class GUI_SettingsFrame : public juce::Component, private ProductManager::Listener
{
public:
    GUI_SettingsFrame (Talmo::JsonFile& settings, Controller& controller, ProductManager& productManager);
    ~GUI_SettingsFrame() override;

    void resetToDefaultLocation (const juce::StringArray& families);
    void productsChanged() override;

private:
    Talmo::JsonFile& settings;
    Controller& controller;
    ProductManager& productManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsFrame)
};
