#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** The framework's text editor with the corner settings the toolkit's look-and-feel draws its background with, and
    a switch that leaves background and outline to someone else (an editor framed by another component). */
class TextEditorEx : public juce::TextEditor
{
public:
    explicit TextEditorEx (const juce::String& name = {}, juce::juce_wchar passwordCharacter = 0)
        : juce::TextEditor (name, passwordCharacter)
    {
    }

    /** Corner radius and rounded corners (1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left) of the
        background. */
    float cornerRadius = 5.0f;
    int corners = 15;

    /** When set, the look-and-feel draws neither background nor outline. */
    bool hideBackground = false;
};

} // namespace Talmo
