/*
 * Animates a busy indicator. A 60 Hz timer runs only while the component is visible, and each tick
 * just repaints. paint reads the phase from the shared millisecond counter and strokes a track
 * plus a moving part: either a growing line or an arc whose span and rotation follow the phase.
 */
#include "Spinner.h"

namespace Talmo
{

Spinner::Spinner()
{
    setColour (foregroundColourId, juce::Colour (0xffff8040));
    setColour (backgroundColourId, juce::Colour (0xdd000000));
}

Spinner::~Spinner()
{
    stopTimer();
}

juce::Range<float> Spinner::getArcAngles (float p)
{
    const auto f = p / 360.0f;
    if (f < 0.25f)
        return {p, p + 22.5f};
    if (f < 0.5f)
        return {p, 4.5f * p - 292.5f};
    // Here the start catches up: at p = 180 the arc spans 180 to 517.5 (337.5 degrees), and at p =
    // 360 it spans 675 to 697.5, back to 22.5.
    return {2.75f * p - 315.0f, p + 337.5f};
}

float Spinner::getPhase()
{
    return (float) ((juce::Time::getMillisecondCounter() / 10) % 360);
}

juce::Path Spinner::makeArc (juce::Rectangle<float> area, float phase)
{
    const auto angles = getArcAngles (phase);
    const auto centre = area.getCentre();
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, area.getWidth() / 2.0f, area.getHeight() / 2.0f, 0.0f,
                       juce::degreesToRadians (angles.getStart()), juce::degreesToRadians (angles.getEnd()), true);
    arc.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (phase * 1.125f), centre.x, centre.y));
    return arc;
}

juce::Rectangle<float> Spinner::getInnerArea (juce::Rectangle<float> bounds, float t)
{
    return bounds.reduced (t / 2.0f);
}

bool Spinner::isBarForm (juce::Rectangle<float> inner)
{
    return inner.getWidth() >= 2.0f * inner.getHeight();
}

void Spinner::visibilityChanged()
{
    if (isVisible())
        startTimerHz (60);
    else
        stopTimer();
}

void Spinner::paint (juce::Graphics& g)
{
    const auto inner = getInnerArea (getLocalBounds().toFloat(), thickness);
    const auto phase = getPhase();

    juce::Path track, moving;
    if (isBarForm (inner))
    {
        const auto y = inner.getCentreY();
        track.startNewSubPath (inner.getX(), y);
        track.lineTo (inner.getRight(), y);
        moving.startNewSubPath (inner.getX(), y);
        moving.lineTo (inner.getX() + phase / 360.0f * inner.getWidth(), y);
    }
    else
    {
        track.addEllipse (inner);
        moving = makeArc (inner, phase);
    }

    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (findColour (backgroundColourId));
    g.strokePath (track, stroke);
    g.setColour (findColour (foregroundColourId));
    g.strokePath (moving, stroke);
}

void Spinner::timerCallback()
{
    repaint();
}

} // namespace Talmo
