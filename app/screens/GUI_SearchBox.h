#pragma once

#include "toolkit/TextEditorEx.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The search field of the expansions header: a magnifier, a one-line editor and a clear button that shows while
// there is text. Message thread only.
class GUI_SearchBox : public juce::Component, public juce::TextEditor::Listener
{
public:
    class ClearButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    GUI_SearchBox();
    ~GUI_SearchBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;

    std::function<void (const juce::String&)> onTextChanged;
    Talmo::TextEditorEx editor{{}, 0};
    ClearButton clearButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_SearchBox)
};
