/*
 * Lays out the search field: a rounded background with a magnifier painted at a fixed spot, the
 * editor placed once in the constructor, and a clear button kept at the right edge. Each text
 * change shows the clear button only while there is text, then passes the text on.
 */
#include "app/screens/GUI_SearchBox.h"

#include "app/AppIcons.h"
#include "app/Palette.h"

void GUI_SearchBox::ClearButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // Brightens by 0.2 while hovered or pressed.
    g.setColour (Palette::controlForeground.brighter (isHighlighted || isDown ? 0.2f : 0.0f));
    g.fillPath (AppIcons::cancel, AppIcons::cancel.getTransformToScaleToFit (getLocalBounds().toFloat(), true));
}

GUI_SearchBox::GUI_SearchBox()
{
    addAndMakeVisible (editor);
    editor.setName ("search");
    editor.setDescription ("search");
    editor.setJustification (juce::Justification::centredLeft);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, Palette::text);
    editor.setTextToShowWhenEmpty ("search all expansions", Palette::text.withAlpha (0.5f));
    editor.addListener (this);
    editor.setBounds (62, 10, 409, 27);

    addChildComponent (clearButton);
    clearButton.setName ("clear search");
    clearButton.setButtonText ("search search");
    clearButton.setDescription ("search search");
    clearButton.setSize (20, 20);
    // Clearing with notification runs textEditorTextChanged, which hides this button and reports
    // the empty text.
    clearButton.onClick = [this] { editor.setText ({}, true); };
}

GUI_SearchBox::~GUI_SearchBox()
{
    editor.removeListener (this);
}

void GUI_SearchBox::paint (juce::Graphics& g)
{
    g.setColour (Palette::controlBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (Palette::controlForeground);
    g.fillPath (AppIcons::search, AppIcons::search.getTransformToScaleToFit ({30.0f, 15.5f, 16.0f, 16.0f}, true));
}

void GUI_SearchBox::resized()
{
    clearButton.setTopRightPosition (getWidth() - 20, 15);
}

void GUI_SearchBox::textEditorTextChanged (juce::TextEditor&)
{
    clearButton.setVisible (editor.getText().isNotEmpty());
    // The callback is optional and is skipped while unset.
    if (onTextChanged)
        onTextChanged (editor.getText());
}
