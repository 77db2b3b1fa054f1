/*
 * Draws rectangles with a chosen set of rounded corners. It falls back to a plain rectangle when
 * no corner is flagged or the radius is tiny, and to an ellipse when all four corners take half
 * the width and half the height. It also sets a component's alpha from its enablement.
 */
#include "Shapes.h"

#include "LookAndFeel.h"

namespace Talmo
{
namespace
{
bool isEllipse (juce::Rectangle<float> r, float cornerSize, int corners)
{
    // All four flags are needed; a square r with cornerSize half its side becomes a circle.
    return (corners & allCorners) == allCorners && juce::approximatelyEqual (cornerSize, r.getWidth() / 2.0f) &&
           juce::approximatelyEqual (cornerSize, r.getHeight() / 2.0f);
}

juce::Path roundedPath (juce::Rectangle<float> r, float cornerSize, int corners)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), cornerSize, cornerSize,
                           (corners & topLeftCorner) != 0, (corners & topRightCorner) != 0,
                           (corners & bottomLeftCorner) != 0, (corners & bottomRightCorner) != 0);
    return p;
}
} // namespace

void fillRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, float cornerSize,
                           int corners, juce::Colour outline, float thickness)
{
    if (!fill.isTransparent())
    {
        g.setColour (fill);
        if (cornerSize <= 0.1f || (corners & allCorners) == 0)
            g.fillRect (r);
        else if (isEllipse (r, cornerSize, corners))
            g.fillEllipse (r);
        else
            g.fillPath (roundedPath (r, cornerSize, corners));
    }

    // The outline's radius is shrunk by half the thickness because its stroke runs inset by that
    // much, which keeps it concentric with the fill's edge.
    drawRoundedRectangle (g, r, cornerSize - thickness / 2.0f, outline, thickness, corners);
}

void drawRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, juce::Colour colour,
                           float thickness, int corners)
{
    if (colour.isTransparent() || thickness < 0.01f)
        return;

    g.setColour (colour);
    if (cornerSize < 0.1f || (corners & allCorners) == 0)
        g.drawRect (r, thickness);
    else if (isEllipse (r, cornerSize, corners))
        g.drawEllipse (r.reduced (thickness / 2.0f), thickness);
    else
        g.strokePath (roundedPath (r.reduced (thickness / 2.0f), cornerSize, corners),
                      juce::PathStrokeType (thickness));
}

void updateAlphaForEnablement (juce::Component& c)
{
    if (c.isEnabled())
    {
        c.setAlpha (1.0f);
        return;
    }
    auto* lf = dynamic_cast<LookAndFeel*> (&c.getLookAndFeel());
    c.setAlpha (lf != nullptr ? lf->disabledAlpha : 0.5f);
}

} // namespace Talmo
