#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** The colour a disabled control draws in place of c: same hue and alpha, saturation times saturationFactor,
    brightness times brightnessFactor (by default grey at 0.375 of the brightness). */
juce::Colour disabledForm (juce::Colour c, float saturationFactor = 0.0f, float brightnessFactor = 0.375f);

/** c while the component (with its parents) is enabled, its disabled form otherwise. */
juce::Colour formForEnablement (juce::Colour c, const juce::Component& component);

/** Whether the colour is set on the component itself, on one of its parents or on its look-and-feel: the framework's
    own test only looks at the component. */
bool isColourSpecifiedInHierarchy (const juce::Component& component, int colourId);

} // namespace Talmo
