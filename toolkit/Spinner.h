#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** A busy indicator: a ring with a moving arc, or, when it is at least twice as wide as high (inside its stroke), a
    line that fills from left to right. It animates exactly while it is visible; the phase comes from the system's
    millisecond counter, so every spinner on screen turns in step. */
class Spinner : public juce::Component, private juce::Timer
{
public:
    enum ColourIds
    {
        foregroundColourId = 0x3005400, // the moving part
        backgroundColourId = 0x3005401, // the track
    };

    Spinner();
    ~Spinner() override;

    float thickness = 10.0f;

    /** The start and end angles of the moving arc, in degrees, at phase p (0 to 360; one cycle is 3.6 s). The arc
        keeps 22.5 degrees for the first quarter, grows to 337.5 by the half and shrinks back to 22.5 at the end. */
    static juce::Range<float> getArcAngles (float phase);

    /** The current phase, 0 to 359: a hundredth of the millisecond counter, modulo 360. */
    static float getPhase();

    /** The arc of the given phase on the ellipse of `area`, rotated about its centre by 1.125 x the phase. */
    static juce::Path makeArc (juce::Rectangle<float> area, float phase);

    /** The rectangle the stroke runs along: bounds less half the thickness on every side. */
    static juce::Rectangle<float> getInnerArea (juce::Rectangle<float> bounds, float thickness);

    static bool isBarForm (juce::Rectangle<float> innerArea);

    bool isAnimating() const { return isTimerRunning(); }

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spinner)
};

} // namespace Talmo
