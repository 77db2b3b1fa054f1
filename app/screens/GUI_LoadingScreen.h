#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "toolkit/Spinner.h"

/** Covers the page area while the catalogue loads (a line of text over a bar-shaped spinner), and stays with
    another text when the account holds no products. Every time it is hidden it logs the time since it was made
    as the start-up time. The owner sets noProducts, shows or hides the spinner to match, and repaints.
    Message thread only. */
class GUI_LoadingScreen : public juce::Component
{
public:
    GUI_LoadingScreen();
    ~GUI_LoadingScreen() override;

    /** The line the screen shows for the current flag. */
    juce::String getText() const;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    Talmo::Spinner spinner;

    /** juce::Time::getMillisecondCounterHiRes() when construction ended. */
    double createdAt = 0.0;
    bool noProducts = false;
    /** The last catalogue request failed: no catalogue is on its way. */
    bool loadFailed = false;

    static const juce::Colour textColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_LoadingScreen)
};
