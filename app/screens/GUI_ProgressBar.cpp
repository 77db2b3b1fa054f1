/*
 * Paints the bar as a pill: the clip keeps both parts inside round ends, and the rounded fill sits
 * over the left share.
 */
#include "app/screens/GUI_ProgressBar.h"

const juce::Colour GUI_ProgressBar::fillColour{0xff00e789};

GUI_ProgressBar::GUI_ProgressBar() = default;
GUI_ProgressBar::~GUI_ProgressBar() = default;

void GUI_ProgressBar::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // Progress 0.25 on a 200 px bar fills 50 px; the jmax calls keep either width from going
    // negative.
    const auto filled = (float) progress * w;

    juce::Graphics::ScopedSaveState state (g);
    juce::Path shape;
    shape.addRoundedRectangle (b, h / 2.0f);
    g.reduceClipRegion (shape);

    g.setColour (backgroundColour);
    g.fillRect (x + filled, y, juce::jmax (0.0f, w - filled), h);
    g.setColour (fillColour);
    g.fillRoundedRectangle (x, y, juce::jmax (0.0f, filled), h, h / 2.0f);
}
