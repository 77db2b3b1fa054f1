/*
 * Draws a translucent panel, rounded only at its bottom corners, with wrapped text whose baseline
 * sits 80 pixels above the bottom, and hosts a square child that strokes an arc at the phase
 * Talmo::Spinner::getPhase returns. resized places that child through getSpinnerBounds, and the
 * timer only repaints the child, so the arc is redrawn at a new phase only while the owner keeps
 * the timer running.
 */
#include "Cover.h"

#include "LookAndFeel.h"
#include "Shapes.h"
#include "Spinner.h"

namespace Talmo
{

Cover::Cover()
{
    addAndMakeVisible (spinner);
}

Cover::~Cover()
{
    stopTimer();
    removeChildComponent (&spinner);
}

juce::Rectangle<int> Cover::getSpinnerBounds (juce::Rectangle<int> r)
{
    // Example: a 600 by 400 cover leaves 360 and 160 past the 240-pixel margin, so the square is
    // 160 wide at (220, 80), centred on x 300 with its centre 40 above the cover's centre at y
    // 200; a side under 240 gives size 0.
    const int a = juce::jmax (0, r.getWidth() - 240), b = juce::jmax (0, r.getHeight() - 240);
    const int s = juce::jmin (a, b);
    return {r.getX() + a / 2 - s / 2 + 120, r.getY() + b / 2 - s / 2 + 80, s, s};
}

void Cover::resized()
{
    spinner.setBounds (getSpinnerBounds (getLocalBounds()));
}

void Cover::paint (juce::Graphics& g)
{
    fillRoundedRectangle (g, getLocalBounds().toFloat(), backgroundColour, cornerRadius,
                          bottomLeftCorner | bottomRightCorner, juce::Colours::transparentBlack, 0.0f);

    g.setColour (textColour);
    g.setFont (getDefaultWeightFont (getLookAndFeel(), 24.0f));
    g.drawMultiLineText (text, 80, getHeight() - 80, juce::jmax (1, getWidth() - 160), juce::Justification::centred,
                         0.0f);
}

void Cover::timerCallback()
{
    spinner.repaint();
}

void Cover::Spinner::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // Inset by the stroke width, so the stroke, which is centred on the path, stays inside the
    // square.
    const auto ring = b.reduced (15.0f);
    g.setColour (cover.textColour);
    g.strokePath (Talmo::Spinner::makeArc (ring, Talmo::Spinner::getPhase()), juce::PathStrokeType (15.0f));
}

} // namespace Talmo
