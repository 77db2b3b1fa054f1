/*
 * Paints a rounded button: the background, a second background fill on hover or press, and then
 * either the icon scaled into a centred square or the text.
 */
#include "app/screens/GUI_Button.h"

#include "app/GUI_LookAndFeel.h"

GUI_Button::GUI_Button (const juce::String& name) : juce::Button (name) {}

GUI_Button::~GUI_Button() = default;

void GUI_Button::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (b, 4.0f);
    if (isMouseOver || isButtonDown)
        g.fillRoundedRectangle (b, 4.0f);

    g.setColour (foregroundColour);
    if (icon.isEmpty())
    {
        g.setFont (GUI_LookAndFeel::getFontFor (*this, 500, 15.0f));
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    // The icon square is at most 20 pixels and never larger than the button. In a 30 x 16 button
    // it is 16 pixels, offset 7 across and 0 down.
    const auto s = juce::jmin (20.0f, b.getWidth(), b.getHeight());
    const juce::Rectangle<float> square ((b.getWidth() - s) / 2.0f, (b.getHeight() - s) / 2.0f, s, s);
    g.fillPath (icon, icon.getTransformToScaleToFit (square, true));
}
