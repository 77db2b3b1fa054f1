#pragma once

#include "app/ProgressFormatter.h"
#include "core/JsonFile.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The left strip: one button per family, the queue button and the settings button.
class GUI_Sidebar : public juce::Component, private ProductManager::Listener, private juce::AsyncUpdater
{
public:
    GUI_Sidebar (Talmo::JsonFile& settings, ProductManager& productManager, ProgressFormatter& progressFormatter,
                 std::function<void (int)> onSelect);
    ~GUI_Sidebar() override;

    void build();
    void select (int index);

private:
    void productsChanged() override;
    void handleAsyncUpdate() override;

    Talmo::JsonFile& settings;
    ProductManager& productManager;
    ProgressFormatter& progressFormatter;
    std::function<void (int)> onSelect;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Sidebar)
};
