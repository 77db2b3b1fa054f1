#pragma once

#include "app/ProgressFormatter.h"
#include "app/screens/GUI_QueueButton.h"
#include "app/screens/GUI_SettingsButton.h"
#include "core/JsonFile.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The navigation column: the maker's logo, one button per family, the queue button and the settings button.
// Choosing one selects the page the main component shows (a family's index, -1 the queue, -2 the settings); the
// chosen family is remembered in the settings and chosen again after every catalogue load. Message thread only.
class GUI_Sidebar : public juce::Component, public juce::AsyncUpdater, public ProductManager::Listener
{
public:
    class GUI_SidebarButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    /** onSelect must not be empty. */
    GUI_Sidebar (Talmo::JsonFile& settings, ProductManager& productManager, ProgressFormatter& progressFormatter,
                 std::function<void (int)> onSelect);
    ~GUI_Sidebar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One family button per family of the product manager, the first lit. */
    void build();

    /** Tells the owner first, then lights the chosen button and, for a family, stores it. */
    void select (int index);

    void productsChanged() override;

    /** Rebuilds and selects the stored family again (the first one when it is gone). */
    void handleAsyncUpdate() override;

    static constexpr const char* selectedFamilyKey = "/ui/selectedFamily";

    /** Where the family list starts, below the logo, and the space it keeps above the queue button. */
    static constexpr int familyListTop = 145;
    static constexpr int familyListGap = 5;

    Talmo::JsonFile& settings;
    ProductManager& productManager;
    ProgressFormatter& progressFormatter;
    juce::OwnedArray<GUI_SidebarButton> familyButtons;
    /** The family buttons scroll in a list of their own between the logo and the queue button, so that any number
        of families leaves the queue and the settings button free. */
    juce::Component familyListContent;
    juce::Viewport familyList;
    GUI_QueueButton queueButton;
    GUI_SettingsButton settingsButton{"Settings"};
    std::function<void (int)> onSelect;

private:
    void selectIfOn (juce::Button& button, int index);
    /** Scrolls the family list as little as it takes to show the family's button whole. */
    void scrollToFamily (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Sidebar)
};
