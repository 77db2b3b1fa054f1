#include "IOSToggle.h"

namespace Talmo
{

IOSToggle::IOSToggle (const juce::String& name) : juce::ToggleButton (name) {}

IOSToggle::~IOSToggle()
{
    stopTimer();
}

void IOSToggle::buttonStateChanged()
{
    const float target = getToggleState() ? 1.0f : 0.0f;
    if (position == target)
        return;

    if (isShowing())
    {
        startTimerHz (60);
    }
    else
    {
        stopTimer();
        position = target;
        repaint();
    }
}

void IOSToggle::timerCallback()
{
    const float target = getToggleState() ? 1.0f : 0.0f;
    position = juce::jlimit (0.0f, 1.0f, position + (getToggleState() ? 0.2f : -0.2f));

    // Steps of 0.2 in float do not add up to exactly 0 on the way back; without this the slide takes a sixth tick.
    if (std::abs (position - target) < 1.0e-4f)
        position = target;

    if (position == 0.0f || position == 1.0f)
        stopTimer();
    repaint();
}

} // namespace Talmo
