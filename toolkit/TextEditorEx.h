#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** The framework's text editor with indents and font that follow its height, which gives up the keyboard focus
    when the user clicks anywhere outside it and hands it on (or drops it) after Return and Escape. Whether it takes
    part in keyboard focus is the toolkit look-and-feel's call; an editor that does not can still be entered by a
    double click (or a single click, see the flags). It carries the corner settings the look-and-feel draws its
    background with. */
class TextEditorEx : public juce::TextEditor
{
public:
    /** Sees every mouse-down of the application and takes the focus from the editor when it lands outside. */
    class ClickoutSideListener : public juce::MouseListener
    {
    public:
        explicit ClickoutSideListener (TextEditorEx& owner) : editor (owner) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        TextEditorEx& editor;
    };

    explicit TextEditorEx (const juce::String& name = {}, juce::juce_wchar passwordCharacter = 0);
    ~TextEditorEx() override;

    /** The screen area in which a mouse-down leaves the focus where it is; the editor's own bounds by default. */
    std::function<juce::Rectangle<int>()> clickOutsideBounds;

    /** Sees every key first; true consumes it. */
    std::function<bool (const juce::KeyPress&)> onKey;

    /** Which of the toolkit look-and-feel's auxiliary fonts to use when useLookAndFeelFont is set. */
    int fontIndex = 0;
    bool useLookAndFeelFont = false;

    /** Corner radius and rounded corners (1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left) of the
        background. */
    float cornerRadius = 5.0f;
    int corners = 15;

    ClickoutSideListener clickOutsideListener{*this};

    /** Indents and (single-line) font follow the height. */
    bool autoSize = true;

    /** A double click gives the focus to an editor that does not want it. */
    bool doubleClickFocuses = true;

    /** Without doubleClickFocuses: a single click gives it the focus, once. */
    bool clickFocusesOnce = true;

    /** Takes the focus after Return (single-line) or Escape; without it no component keeps the focus. */
    juce::Component* nextFocus = nullptr;

    /** When set, the look-and-feel draws neither background nor outline. */
    bool hideBackground = false;

    bool focused = false;
    bool mouseDownOnEditor = false;

    /** The editor's own wish for the focus, taken at the first look-and-feel or parent change. */
    bool initialWantsFocus = false;
    bool initialWantsFocusKnown = false;

    /** The framework's caret, a fifteenth of its height shorter. */
    juce::Rectangle<int> getCaretRectangleForCharIndex (int index) const override;

    void returnPressed() override;
    void escapePressed() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

    /** With useLookAndFeelFont, the toolkit look-and-feel's auxiliary font at fontIndex for all the text. */
    void applyLookAndFeelFont();

    /** The indents (left, top) for an editor of this height. */
    static juce::Point<int> getIndentsForHeight (int height);

private:
    void takeFocusOnce (bool wantsFocusAfterwards);
    void updateFocusWish();
    void reapplyFontAndColour();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditorEx)
};

} // namespace Talmo
