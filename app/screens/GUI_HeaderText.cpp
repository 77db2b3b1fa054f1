/*
 * Paints the label's text as a heading in one fixed colour, medium weight at 40, left-aligned and
 * ellipsised when too long.
 */
#include "app/screens/GUI_HeaderText.h"

#include "app/GUI_LookAndFeel.h"

const juce::Colour GUI_HeaderText::textColour{0xff94aac2};

GUI_HeaderText::~GUI_HeaderText() = default;

void GUI_HeaderText::paint (juce::Graphics& g)
{
    g.setColour (textColour);
    g.setFont (GUI_LookAndFeel::getFontFor (*this, 500, 40.0f));
    g.drawText (getText(), getLocalBounds(), juce::Justification::centredLeft, true);
}
