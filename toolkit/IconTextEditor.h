#pragma once

#include "TextEditorEx.h"

namespace Talmo
{

/** A text editor in a frame of its own: a rounded background, an icon in a square box at the left end and room for
    one more child (a button) at the right end, which the owner may add. */
class IconTextEditor : public juce::Component, public juce::TextEditor::Listener
{
public:
    explicit IconTextEditor (juce::String icon);
    ~IconTextEditor() override;

    TextEditorEx editor;

    /** Below 0: minus the radius in pixels; 0 or more: a fraction of half the icon box (1 gives round ends). */
    float cornerRadius = 0.0f;
    juce::String icon;

    /** The side of the icon's square box: the component's height. */
    virtual int getIconBoxSize();

    /** The background's corner radius in pixels. */
    float getCornerRadiusInPixels();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconTextEditor)
};

} // namespace Talmo
