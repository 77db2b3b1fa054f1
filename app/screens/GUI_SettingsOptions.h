#pragma once

#include "core/JsonFile.h"
#include "products/ProductManager.h"
#include "toolkit/IOSToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Advanced" panel of the settings page: three switches kept in the settings file. Building it hands the
    stored notification and automatic-update choices to the product manager. Message thread. */
class GUI_SettingsOptions : public juce::Component
{
public:
    GUI_SettingsOptions (Talmo::JsonFile& settings, ProductManager& productManager);
    ~GUI_SettingsOptions() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    Talmo::IOSToggle confirmDestructive;
    Talmo::IOSToggle notifications;
    Talmo::IOSToggle autoUpdate;

private:
    void apply (const char* key, bool value);

    Talmo::JsonFile& settings;
    ProductManager& productManager;
    juce::Array<juce::Component*> toggles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsOptions)
};
