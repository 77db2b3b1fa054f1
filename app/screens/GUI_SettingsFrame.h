#pragma once

#include "app/Controller.h"
#include "core/JsonFile.h"
#include "products/ProductManager.h"
#include "toolkit/GridView.h"
#include "toolkit/GridViewModel.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

class GUI_SettingsFamilies;

/** The settings page: a scrolling column of the heading, the file locations, the content locations and the options.
    It is built with the main window content, so that building the file locations and the options hands their stored
    values to the product manager at start-up. Message thread. */
class GUI_SettingsFrame : public juce::Component, public Talmo::GridViewModel, private ProductManager::Listener
{
public:
    GUI_SettingsFrame (Talmo::JsonFile& settings, Controller& controller, ProductManager& productManager);
    ~GUI_SettingsFrame() override;

    void resized() override;

    int getNumItems() override;
    juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) override;
    bool layoutItems() override;

    void productsChanged() override;
    void taskStateChanged (Task task, State state, float progress) override;

    /** Puts the listed families back into their default folders (the content-locations panel does it). */
    void resetToDefaultLocation (const juce::StringArray& families);

    /** The first content-locations panel among the page's descendants, or null. */
    GUI_SettingsFamilies* findFamiliesPanel() const;

    Talmo::GridView& getGrid() { return grid; }

    //==================================================================================================================
    // What the settings screens ask of the window they are in

    /** Shows the application's error dialog from a component inside the main window. Tests put their own in place. */
    static std::function<void (juce::Component*, const juce::String&)> showError;

    /** The main window content that holds the component (dialogs are shown over it), or null. */
    static juce::Component* findDialogHost (juce::Component* component);

private:
    Talmo::JsonFile& settings;
    Controller& controller;
    ProductManager& productManager;
    Talmo::GridView grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsFrame)
};
