#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** The menu of the account button: a catalogue reload, the user manual, the application's version notes, the log
    window, the licences and signing out. Built anew at every click; holds nothing between clicks. */
class AccountMenu
{
public:
    /** The entries, each running its own action on the main component. */
    static juce::PopupMenu create (MainComponent& main);

    /** Shows the menu under the account button; whatever the outcome, the button returns to its normal look. */
    static void show (MainComponent& main);
};
