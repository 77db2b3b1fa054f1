#pragma once

#include "app/ContentFolderRules.h"
#include "app/Controller.h"
#include "app/screens/GUI_DiskSpace.h"
#include "products/ProductManager.h"

#include "toolkit/PathLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Content Locations" panel of the settings page: a row per product family with its content folder, "Default"
    and "Move", and a usage bar per drive that holds content folders. A new folder is checked here and handed to the
    controller, which moves the content or only points the family at it. Message thread, apart from the folder
    report at the end of a move (under the message manager's lock). */
class GUI_SettingsFamilies : public juce::Component, private ProductManager::Listener
{
public:
    /** One family: its content folder and state, "Default" and "Move". */
    class GUI_Family : public juce::Component
    {
    public:
        GUI_Family (GUI_SettingsFamilies& owner, const juce::String& family);
        ~GUI_Family() override;

        void resized() override;

        /** Shows the folder, or in red why it cannot be used. */
        void updateStatus();

        /** The drive dialog "Move Content". */
        void changeFamilyPathSimple();

        /** Any folder through the chooser, or the default folder; moves the content when asked to. With
            askIfRunning, a move first asks whether a plug-in of the family is running. */
        void changeFamilyPathLegacy (bool move, bool useDefault, bool askIfRunning = true);

        /** Checks the destination and hands it to the controller, or shows why not. */
        void applyFamilyPath (bool move, const juce::File& folder);

        GUI_SettingsFamilies& owner;
        juce::String family;
        juce::Label titleLabel;
        Talmo::PathLabel statusLabel;
        juce::TextButton defaultButton { "Default" };
        juce::TextButton moveButton { "Move" };

    private:
        void moveClicked();
        void useFolder (bool move, juce::File folder);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Family)
    };

    /** The drive box of "Move Content" shows one line: each choice's folder is shortened in its middle where the
        whole choice does not fit, and the chosen one's whole text is the box's tooltip. Run once the box has the
        look-and-feel it is shown with. */
    static void fitDriveChoices (juce::ComboBox& box, const ContentFolderRules::DriveChoices& choices);

    /** The families on one drive, with the drive's usage bar. */
    class GUI_Drive : public juce::Component
    {
    public:
        explicit GUI_Drive (GUI_SettingsFamilies& owner);
        ~GUI_Drive() override;

        void resized() override;
        void addFamily (const juce::String& family);

        GUI_SettingsFamilies& owner;
        GUI_DiskSpace diskSpace;
        juce::StringArray families;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Drive)
    };

    GUI_SettingsFamilies (Controller& controller, ProductManager& productManager);
    ~GUI_SettingsFamilies() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void rebuild();
    void updateFolderSizes();
    void resetToDefaultLocation (const juce::StringArray& families);

    void familyAdded (const juce::String& family) override;
    void foldersChanged() override;
    void productsChanged() override;
    void stateUpdated (int productId) override;
    void fileListUpdated (int productId) override;
    void progressUpdated (int productId) override;

    Controller& controller;
    ProductManager& productManager;
    juce::OwnedArray<GUI_Family> familyRows;
    juce::OwnedArray<GUI_Drive> drives;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SettingsFamilies)
};
