#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shown in place of a family page while the catalogue is loading, or when the account holds no products.
class GUI_LoadingScreen : public juce::Component
{
public:
    GUI_LoadingScreen();

    bool noProducts = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_LoadingScreen)
};
