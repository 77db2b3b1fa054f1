#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** A soft shadow kept directly behind another component: beside it in its parent, or as a window of its own when
    the target is a window. It follows the target's moves and visibility and deletes itself with the target; no one
    else owns it, so create it with new and forget it. A shadow window needs semi-transparent windows
    (juce::Desktop::canUseSemiTransparentWindows); without them only give shadows to child components. */
class DesktopDropshadow : public juce::Component, private juce::ComponentListener
{
public:
    explicit DesktopDropshadow (juce::Component& target);
    ~DesktopDropshadow() override;

    void paint (juce::Graphics&) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    void followTarget();

    juce::Component* target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopDropshadow)
};

} // namespace Talmo
