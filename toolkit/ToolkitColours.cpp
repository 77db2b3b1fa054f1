/*
 * Derives the muted colours of disabled controls, with formForEnablement choosing them by the
 * component's enabled state, and tests whether a colour is set on a component, its parents or its
 * look-and-feel.
 */
#include "ToolkitColours.h"

namespace Talmo
{

juce::Colour disabledForm (juce::Colour c, float saturationFactor, float brightnessFactor)
{
    // Clamping keeps factors above one in range: brightness 0.8 times 1.5 gives 1, not 1.2.
    return juce::Colour (c.getHue(), juce::jlimit (0.0f, 1.0f, c.getSaturation() * saturationFactor),
                         juce::jlimit (0.0f, 1.0f, c.getBrightness() * brightnessFactor), c.getAlpha());
}

juce::Colour formForEnablement (juce::Colour c, const juce::Component& component)
{
    return component.isEnabled() ? c : disabledForm (c);
}

bool isColourSpecifiedInHierarchy (const juce::Component& component, int colourId)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->isColourSpecified (colourId))
            return true;
    return component.getLookAndFeel().isColourSpecified (colourId);
}

} // namespace Talmo
