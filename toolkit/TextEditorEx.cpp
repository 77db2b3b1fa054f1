/*
 * Extends the text editor so that focus is given away by a click anywhere outside it, caught by a
 * desktop-wide mouse listener, by Return on a single line, or by Escape, passing to nextFocus when
 * one is set. It refuses focus until clicked or double-clicked and takes its font from the toolkit
 * look-and-feel. With autoSize on, it scales its indents and font with its height. It also tells a
 * parent IconTextEditor when it gains or loses focus.
 */
#include "TextEditorEx.h"

#include "IconTextEditor.h"
#include "LookAndFeel.h"

namespace Talmo
{

void TextEditorEx::ClickoutSideListener::mouseDown (const juce::MouseEvent& e)
{
    // The area that counts as inside comes from clickOutsideBounds when set, else the editor's own
    // screen bounds; a press inside it keeps focus.
    const auto bounds = editor.clickOutsideBounds != nullptr ? editor.clickOutsideBounds() : editor.getScreenBounds();
    if (bounds.contains (e.getScreenPosition()))
        return;
    if (editor.hasKeyboardFocus (true))
        editor.giveAwayKeyboardFocus();
}

//==============================================================================
TextEditorEx::TextEditorEx (const juce::String& name, juce::juce_wchar passwordCharacter)
    : juce::TextEditor (name, passwordCharacter)
{
    clickOutsideBounds = [this] { return getScreenBounds(); };
    juce::Desktop::getInstance().addGlobalMouseListener (&clickOutsideListener);
    setSelectAllWhenFocused (true);
    setWantsKeyboardFocus (false);
    setJustification (juce::Justification::centredLeft);
    setBorder ({0, 0, 0, 0});
    setIndents (6, 4);
}

TextEditorEx::~TextEditorEx()
{
    // Must be removed here, since the desktop keeps a pointer to the listener.
    juce::Desktop::getInstance().removeGlobalMouseListener (&clickOutsideListener);
}

juce::Point<int> TextEditorEx::getIndentsForHeight (int height)
{
    const int a = (int) ((float) height * 0.125f);
    // The vertical indent is an eighth of the height and the horizontal one is one and a half
    // times that: a 32-pixel editor gets indents (6, 4).
    return {a + a / 2, a};
}

juce::Rectangle<int> TextEditorEx::getCaretRectangleForCharIndex (int index) const
{
    auto r = juce::TextEditor::getCaretRectangleForCharIndex (index);
    return r.withHeight (juce::jmax (0, r.getHeight() - r.getHeight() / 15));
}

void TextEditorEx::returnPressed()
{
    juce::TextEditor::returnPressed();
    if (isMultiLine())
        return;
    if (nextFocus != nullptr)
        nextFocus->grabKeyboardFocus();
    else
        giveAwayKeyboardFocus();
}

void TextEditorEx::escapePressed()
{
    juce::TextEditor::escapePressed();
    if (nextFocus != nullptr)
        nextFocus->grabKeyboardFocus();
    else
        giveAwayKeyboardFocus();
}

void TextEditorEx::takeFocusOnce (bool wantsFocusAfterwards)
{
    // The focus wish is switched on only for the grab, so an editor that normally refuses focus
    // can still be entered by a click.
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
    setWantsKeyboardFocus (wantsFocusAfterwards);
}

void TextEditorEx::mouseDown (const juce::MouseEvent& e)
{
    // Remembered so that a mouse-up or double-click whose press began on another component is
    // ignored.
    mouseDownOnEditor = e.originalComponent == this;
    juce::TextEditor::mouseDown (e);
}

void TextEditorEx::mouseUp (const juce::MouseEvent& e)
{
    if (!mouseDownOnEditor)
        return;

    if (doubleClickFocuses)
    {
        juce::TextEditor::mouseUp (e);
        return;
    }

    // A single click takes focus only when the editor would not otherwise get it, and only if the
    // mouse is released inside it.
    if (clickFocusesOnce && (!getWantsKeyboardFocus() || !isEnabled()) && getLocalBounds().contains (e.getPosition()))
        takeFocusOnce (false);
}

void TextEditorEx::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!mouseDownOnEditor)
        return;

    // Afterwards the editor keeps wanting focus unless clickFocusesOnce asks for a click each
    // time.
    if (doubleClickFocuses && !focused)
        takeFocusOnce (!clickFocusesOnce);
    else
        juce::TextEditor::mouseDoubleClick (e);
}

void TextEditorEx::updateFocusWish()
{
    if (auto* lf = dynamic_cast<LookAndFeel*> (&getLookAndFeel()))
    {
        if (!initialWantsFocusKnown)
        {
            // The wish held before the first toolkit look-and-feel is kept, so a look-and-feel
            // that wants no focus cannot take it from an editor that asked for it.
            initialWantsFocus = getWantsKeyboardFocus() && isEnabled();
            initialWantsFocusKnown = true;
        }
        setWantsKeyboardFocus (lf->wantsKeyboardFocus() || initialWantsFocus);
    }
    applyLookAndFeelFont();
}

void TextEditorEx::parentHierarchyChanged()
{
    juce::TextEditor::parentHierarchyChanged();
    updateFocusWish();
}

void TextEditorEx::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();

    if (!isMultiLine() && autoSize)
        applyFontToAllText (getDefaultWeightFont (getLookAndFeel(), 0.75f * (float) getHeight(), getFont()));
    updateFocusWish();
}

void TextEditorEx::applyLookAndFeelFont()
{
    if (!useLookAndFeelFont)
        return;
    if (auto* lf = dynamic_cast<LookAndFeel*> (&getLookAndFeel()))
        applyFontToAllText (lf->auxFonts[juce::jlimit (0, (int) std::size (lf->auxFonts) - 1, fontIndex)]);
}

bool TextEditorEx::keyPressed (const juce::KeyPress& key)
{
    // onKey sees every key first and swallows it by returning true.
    if (onKey != nullptr && onKey (key))
        return true;
    return juce::TextEditor::keyPressed (key);
}

void TextEditorEx::reapplyFontAndColour()
{
    applyFontToAllText (getFont());
    applyColourToAllText (findColour (juce::TextEditor::textColourId));
}

void TextEditorEx::focusGained (FocusChangeType cause)
{
    reapplyFontAndColour();
    juce::TextEditor::focusGained (cause);
    focused = true;
    if (auto* frame = dynamic_cast<IconTextEditor*> (getParentComponent()))
        frame->focusGained (cause);
}

void TextEditorEx::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    focused = false;
    setHighlightedRegion ({});
    reapplyFontAndColour();
    if (auto* frame = dynamic_cast<IconTextEditor*> (getParentComponent()))
        frame->focusLost (cause);
}

void TextEditorEx::resized()
{
    juce::TextEditor::resized();
    // setIndents calls back here: an editor not sized yet keeps the indents it was given.
    if (!autoSize || getHeight() <= 0)
        return;

    const auto indents = getIndentsForHeight (getHeight());
    setIndents (indents.x, indents.y);
    if (!isMultiLine())
        applyFontToAllText (getFont().withHeight (0.75f * (float) getHeight()));
}

} // namespace Talmo
