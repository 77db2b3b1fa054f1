/*
 * Paints a fixed, opaque glow panel: first the page colour, then a radial gradient centred on the
 * top-left corner that fades to the page colour at a radius equal to the height.
 */
#include "app/screens/GUI_Background.h"

#include "app/Palette.h"

GUI_Background::GUI_Background()
{
    setOpaque (true);
    setBufferedToImage (true);
    setBounds (168, 0, 548, 548);
}

GUI_Background::~GUI_Background() = default;

void GUI_Background::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.fillAll (Palette::contentBackground);
    g.setGradientFill (juce::ColourGradient (Palette::glow, b.getX(), b.getY(), Palette::contentBackground, b.getX(),
                                             b.getBottom(), true));
    g.fillRect (b);
}
