/*
 * Paints a title-bar button: under the mouse, a fill of its colour; over it, the normal or toggled
 * shape in white, both at 0.6 alpha while disabled or pressed.
 */
#include "app/OS_DocumentWindowButton.h"

OS_DocumentWindowButton::OS_DocumentWindowButton (const juce::String& name, juce::Colour c, const juce::Path& normal,
                                                  const juce::Path& toggled)
    : juce::Button (name), colour (c), normalShape (normal), toggledShape (toggled)
{
}

OS_DocumentWindowButton::~OS_DocumentWindowButton() = default;

void OS_DocumentWindowButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const float alpha = isEnabled() && !isButtonDown ? 1.0f : 0.6f;
    if (isMouseOver)
    {
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillAll();
    }

    // The shape fills the middle 0.34 of a height x height square centred in the button.
    const auto h = (float) getHeight();
    // For a 46 by 30 button the square starts at x 8 and is reduced by 9.9 on each side, leaving a
    // 10.2-pixel shape area.
    const auto square = juce::Rectangle<float> (((float) getWidth() - h) / 2.0f, 0.0f, h, h).reduced (0.33f * h);
    const auto& shape = getToggleState() ? toggledShape : normalShape;
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillPath (shape, shape.getTransformToScaleToFit (square, true));
}
