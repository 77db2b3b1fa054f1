/*
 * Frames a TextEditorEx with a rounded background, an icon box at the left and room for one more
 * child at the right. The constructor stops the editor drawing its own background and adds the
 * editor as the first child. resized lays out both children, and paint draws the background, a
 * focus outline and the icon. Clicks on the frame move focus into the editor, and text changes
 * repaint the right-hand child.
 */
#include "IconTextEditor.h"

#include "IconPath.h"

namespace Talmo
{

IconTextEditor::IconTextEditor (juce::String iconToUse) : icon (std::move (iconToUse))
{
    // With hideBackground set, the look-and-feel skips the editor's own background and outline, so
    // only this frame's paint shows.
    editor.clickFocusesOnce = false;
    editor.hideBackground = true;
    editor.setWantsKeyboardFocus (true);
    // paint reads this property, so no focus outline appears unless the owner later sets a
    // positive borderWidth.
    editor.getProperties().set ("borderWidth", 0);
    // A click on the icon or the frame hands the focus to the editor: it must not count as a click outside.
    editor.clickOutsideBounds = [this] { return getScreenBounds(); };
    editor.addListener (this);
    addAndMakeVisible (editor);
}

IconTextEditor::~IconTextEditor()
{
    editor.removeListener (this);
}

int IconTextEditor::getIconBoxSize()
{
    return getHeight();
}

float IconTextEditor::getCornerRadiusInPixels()
{
    // A height of 30 with cornerRadius 1 gives 15 (round ends). A cornerRadius of -4 gives 4 px.
    return cornerRadius < 0.0f ? -cornerRadius : (float) getIconBoxSize() * 0.5f * cornerRadius;
}

void IconTextEditor::resized()
{
    const int b = getIconBoxSize();
    const auto r = getLocalBounds();
    const int editorHeight = b < 5 ? 0 : b - 4;

    // Child 0 is the editor. With a height of 30 and a width of 200, the editor gets x 30 and
    // width 140, and the button gets a 26 px square at x 170.
    if (getNumChildComponents() > 1)
    {
        editor.setBounds (r.getX() + b, r.getY() + 2, juce::jmax (0, r.getWidth() - 2 * b), editorHeight);
        getChildComponent (1)->setBounds (r.getWidth() - b, 2, juce::jmax (0, b - 4), juce::jmax (0, b - 4));
    }
    else
    {
        editor.setBounds (r.getX() + b, r.getY() + 2, juce::jmax (0, r.getWidth() - b), editorHeight);
    }
}

void IconTextEditor::paint (juce::Graphics& g)
{
    const float r = getCornerRadiusInPixels();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId, false));
    g.fillRoundedRectangle (bounds, r);

    if (editor.isEnabled() && editor.hasKeyboardFocus (true) && !editor.isReadOnly())
    {
        // The stroke is inset by half its width so it stays inside the bounds.
        const auto t = (float) (double) editor.getProperties().getWithDefault ("borderWidth", 1.0);
        if (t > 0.0f)
        {
            g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
            g.drawRoundedRectangle (bounds.reduced (t / 2.0f), juce::jmax (0.0f, r - t / 2.0f), t);
        }
    }

    const float b = (float) getIconBoxSize();
    const float s = 0.8f * editor.getFont().getHeight();
    // Example: a box of 30 with a 15 px font gives a 12 px icon at y 9, pushed right by a third of
    // the radius so round ends don't crowd it.
    const juce::Rectangle<float> box ((b - s) / 2.0f + 0.33f * r, (b - s) / 2.0f, s, s);
    g.setColour (editor.findColour (juce::TextEditor::textColourId));
    g.fillPath (getIconPath (icon, box, juce::RectanglePlacement (0), 0.0f));
}

void IconTextEditor::mouseDown (const juce::MouseEvent&)
{
    // A click on the icon box or the padding hands focus to the editor.
    editor.grabKeyboardFocus();
}

void IconTextEditor::focusGained (FocusChangeType)
{
    repaint();
}

void IconTextEditor::focusLost (FocusChangeType)
{
    repaint();
}

void IconTextEditor::textEditorTextChanged (juce::TextEditor&)
{
    if (auto* second = getChildComponent (1))
        second->repaint();
}

} // namespace Talmo
