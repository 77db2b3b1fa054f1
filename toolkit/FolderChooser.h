#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** Lets the user pick a folder without blocking: the dialog opens with the title and in the start folder, and
    `onChosen` is called once on the message thread, with the chosen folder or, when the user cancels, the empty
    juce::File. Replaceable, so that tests answer in place of a person; chooseFolderWithDialog is the default.
    Message thread only. */
using FolderChosenCallback = std::function<void (const juce::File& chosen)>;
extern std::function<void (const juce::String& title, const juce::File& startFolder, FolderChosenCallback onChosen)>
    chooseFolder;

/** The default: juce::FileChooser opened asynchronously for one folder (the desktop's own dialog where a portal
    program is installed, else the framework's). Several may be open at once; each reports once. */
void chooseFolderWithDialog (const juce::String& title, const juce::File& startFolder, FolderChosenCallback onChosen);

} // namespace Talmo
