/*
 * Keeps a shadow component stacked just behind a target. The constructor places it beside the
 * target in the target's parent, or as a separate always-on-top window when the target has no
 * parent, and then listens to the target. Moves, resizes, raises and visibility changes of the
 * target each re-run the matching step, and when the target is deleted the shadow deletes itself.
 */
#include "DesktopDropshadow.h"

#include "LookAndFeel.h"
#include "core/platform/ImageEffects.h"

namespace Talmo
{

DesktopDropshadow::DesktopDropshadow (juce::Component& targetToShadow) : target (&targetToShadow)
{
    // Borrowed so that paint's check for the toolkit's LookAndFeel follows the target; the
    // destructor clears it again.
    setLookAndFeel (&target->getLookAndFeel());
    setInterceptsMouseClicks (false, false);

    if (auto* parent = target->getParentComponent())
    {
        parent->addAndMakeVisible (this);
    }
    else
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                      juce::ComponentPeer::windowIgnoresKeyPresses);
        setAlwaysOnTop (true);
        const auto scale = target->getDesktopScaleFactor();
        if (!juce::approximatelyEqual (scale, 1.0f))
            setTransform (juce::AffineTransform::scale (scale));
    }

    target->addComponentListener (this);
    followTarget();
    // Directly behind the target in z-order; componentBroughtToFront repeats this each time the
    // target is raised.
    toBehind (target);
    setVisible (true);
}

DesktopDropshadow::~DesktopDropshadow()
{
    if (target != nullptr)
        target->removeComponentListener (this);
    setLookAndFeel (nullptr);
}

void DesktopDropshadow::followTarget()
{
    const auto b = target->getBounds();
    // Grows the target's bounds by 11 pixels on every side: a 100 by 50 target at (10, 20) gives
    // (-1, 9, 122, 72). The jmax keeps the size from going negative.
    setBounds (b.getX() - 11, b.getY() - 11, juce::jmax (b.getWidth(), -22) + 22, juce::jmax (b.getHeight(), -22) + 22);
}

void DesktopDropshadow::paint (juce::Graphics& g)
{
    if (dynamic_cast<LookAndFeel*> (&getLookAndFeel()) == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    juce::Image shadow (juce::Image::ARGB, getWidth(), getHeight(), true);
    {
        juce::Graphics sg (shadow);
        sg.setColour (juce::Colours::black.withAlpha (0.5f));
        // Inset 10 from bounds 11 larger than the target, so the dark shape reaches 1 pixel past
        // the target's edges and leaves a 10-pixel clear band inside the image.
        sg.fillRoundedRectangle (getLocalBounds().toFloat().reduced (10.0f), 4.0f);
    }
    Fx::stackBlur (shadow, 10);
    g.drawImage (shadow, getLocalBounds().toFloat());
}

void DesktopDropshadow::componentMovedOrResized (juce::Component&, bool, bool)
{
    followTarget();
}

void DesktopDropshadow::componentBroughtToFront (juce::Component&)
{
    toBehind (target);
}

void DesktopDropshadow::componentVisibilityChanged (juce::Component&)
{
    setVisible (target->isVisible());
}

void DesktopDropshadow::componentBeingDeleted (juce::Component&)
{
    // Unregister before going, though the target's listener list would cope with a removal during its callback.
    target->removeComponentListener (this);
    target = nullptr;
    // Nothing may touch members after this; target was cleared first so the destructor skips
    // removing the listener.
    delete this;
}

} // namespace Talmo
