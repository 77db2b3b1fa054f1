#pragma once

#include "core/JsonFile.h"
#include "products/ProductManager.h"
#include "toolkit/PathLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "File Locations" panel of the settings page: the folder of the users' own content and the VST2 plug-in
    folder, each with "Move" and "Default". Building it hands both stored folders (or their defaults) to the product
    manager without moving anything. Message thread. */
class GUI_SettingsPaths : public juce::Component
{
public:
    /** One folder row: title, the folder, and the two buttons whose actions the panel sets. The texts end left of
        the buttons; a folder too long for its line is shortened in its middle, the whole of it in the tooltip. */
    class GUI_Path : public juce::Component
    {
    public:
        GUI_Path (GUI_SettingsPaths& owner, const juce::String& title);
        ~GUI_Path() override;

        void resized() override;

        GUI_SettingsPaths& owner;
        juce::String title;
        juce::Label titleLabel;
        Talmo::PathLabel pathLabel;
        juce::TextButton moveButton { "Move" };
        juce::TextButton defaultButton { "Default" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Path)
    };

    GUI_SettingsPaths (Talmo::JsonFile& settings, ProductManager& productManager);
    ~GUI_SettingsPaths() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the product manager's folders and gives the panel its height. */
    void update();

    static juce::File getDefaultUserFolder();
    static juce::File getDefaultVst2Folder();

    /** The look the settings panels share: a rounded shade and the title at the top left. */
    static void paintPanel (juce::Graphics& g, juce::Component& panel, const juce::String& title);

private:
    Talmo::JsonFile& settings;
    ProductManager& productManager;

public:
    GUI_Path userRow;
    GUI_Path vst2Row;

private:
    void moveUserFolder();
    void useUserFolder (const juce::File& chosen);
    void resetUserFolder();
    void moveVst2Folder();
    void useVst2Folder (const juce::File& chosen);
    void resetVst2Folder();
    void showError (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsPaths)
};
