#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** Corner flags of the rounded-rectangle functions: which corners are rounded. */
enum Corners
{
    topLeftCorner = 1,
    topRightCorner = 2,
    bottomRightCorner = 4,
    bottomLeftCorner = 8,
    allCorners = 15,
};

/** Fills r (unless fill is transparent) with the flagged corners rounded by cornerSize, then outlines it inside r
    with the given thickness (unless outline is transparent). All four corners at half the width and half the
    height make an ellipse. */
void fillRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, float cornerSize,
                           int corners, juce::Colour outline, float thickness);

/** Outlines r, the stroke lying inside it, with the flagged corners rounded by cornerSize. */
void drawRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, juce::Colour colour,
                           float thickness, int corners);

/** Alpha 1 while the component (with its parents) is enabled; otherwise the toolkit look-and-feel's disabled
    alpha, 0.5 with any other look-and-feel. */
void updateAlphaForEnablement (juce::Component& c);

} // namespace Talmo
