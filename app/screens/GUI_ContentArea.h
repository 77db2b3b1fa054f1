#pragma once

#include "app/Controller.h"
#include "app/ProgressFormatter.h"
#include "products/Metadata.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One catalogue page: a family's products, or (in queue mode) the download queue.
class GUI_ContentArea : public juce::Component, private ProductManager::Listener
{
public:
    GUI_ContentArea (ProductManager& productManager, ProgressFormatter& progressFormatter, Controller& controller,
                     Metadata& metadata, const juce::String& family);
    ~GUI_ContentArea() override;

    void setQueueMode (bool on);
    void rebuildList();

    int filter = 0;
    int sortMode = 0;

private:
    ProductManager& productManager;
    ProgressFormatter& progressFormatter;
    Controller& controller;
    Metadata& metadata;
    juce::String family;
    bool queueMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_ContentArea)
};
