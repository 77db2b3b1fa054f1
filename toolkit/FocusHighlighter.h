#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** An overlay that follows the keyboard focus across the application and draws a ring around the focused
    component. It puts itself into the focused component's container (the nearest viewport, else the top-level
    component), so the ring scrolls and clips with the content. The owner keeps it alive and adds it nowhere.

    A focusable component shapes its ring with the properties "focus" (margin, 3 by default), "focusLeft",
    "focusRight", "focusTop", "focusBottom" (extra pixels on one side) and "enableFocusHighlighter" (false: no ring
    while it has the focus). Text editors and a component named "Options" never get a ring. */
class FocusHighlighter : public juce::Component, private juce::FocusChangeListener, private juce::ComponentListener
{
public:
    enum ColourIds
    {
        ringColourId = 0x2130000,
        innerRingColourId = 0x2130001,
        outerRingColourId = 0x2130002,
    };

    FocusHighlighter();
    ~FocusHighlighter() override;

    void enablementChanged() override;
    void paint (juce::Graphics&) override;

    /** The component the ring currently surrounds (null when none). */
    juce::Component* getTrackedComponent() const { return trackedComponent.get(); }

private:
    void globalFocusChanged (juce::Component* focused) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentEnablementChanged (juce::Component&) override;

    void placeRing (juce::Component* focused);
    bool shouldShowRingFor (juce::Component& focused) const;
    void stopWatching();

    juce::WeakReference<juce::Component> trackedComponent;
    juce::Array<juce::WeakReference<juce::Component>> watchedComponents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusHighlighter)
};

} // namespace Talmo
