/*
 * Moves one ring component to whichever component has the keyboard focus. globalFocusChanged and
 * the listener callbacks all go through placeRing, which reparents the ring into the focused
 * component's nearest Viewport ancestor or else its top-level component, sizes it around the
 * focused component, and shows it only when shouldShowRingFor allows. The ring also listens to the
 * focused component and every ancestor, so a move, hide or disable anywhere up that chain places
 * it again; stopWatching drops those listeners before a new chain is watched. While the ring is
 * disabled, placeRing does nothing.
 */
#include "FocusHighlighter.h"

#include "LookAndFeel.h"
#include "Shapes.h"
#include "ToolkitColours.h"

namespace Talmo
{
namespace
{
bool isVisibleWithParents (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (!p->isVisible())
            return false;
    return true;
}
} // namespace

FocusHighlighter::FocusHighlighter()
{
    setInterceptsMouseClicks (false, false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusHighlighter::~FocusHighlighter()
{
    stopWatching();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusHighlighter::enablementChanged()
{
    // Focus changes made while disabled were ignored, so on re-enabling the ring catches up with
    // the current focus.
    if (isEnabled())
        placeRing (juce::Component::getCurrentlyFocusedComponent());
}

void FocusHighlighter::globalFocusChanged (juce::Component* focused)
{
    placeRing (focused);
}

void FocusHighlighter::componentMovedOrResized (juce::Component&, bool, bool)
{
    placeRing (trackedComponent.get());
}

void FocusHighlighter::componentVisibilityChanged (juce::Component&)
{
    placeRing (trackedComponent.get());
}

void FocusHighlighter::componentEnablementChanged (juce::Component&)
{
    placeRing (trackedComponent.get());
}

void FocusHighlighter::placeRing (juce::Component* focused)
{
    if (!isEnabled())
        return;

    if (focused != nullptr)
    {
        juce::Component* container = nullptr;
        for (auto* p = focused->getParentComponent(); p != nullptr && container == nullptr; p = p->getParentComponent())
            if (dynamic_cast<juce::Viewport*> (p) != nullptr)
                container = p;
        // A focused component without a parent gets no container, and the ring then leaves
        // whatever parent it had.
        if (container == nullptr && focused->getParentComponent() != nullptr)
            container = focused->getTopLevelComponent();

        if (container == nullptr)
        {
            if (auto* parent = getParentComponent())
                parent->removeChildComponent (this);
        }
        else
        {
            if (getParentComponent() != container)
                container->addChildComponent (this);
            toFront (false);

            const auto& props = focused->getProperties();
            // With the default margin of 3, every side grows by 11: a 100 by 30 component at (50,
            // 40) in the container gives a ring at (39, 29, 122, 52), and "focusLeft" 4 would make
            // it (35, 29, 126, 52).
            const int margin = props.getWithDefault ("focus", 3);
            const int left = margin + 8 + (int) props.getWithDefault ("focusLeft", 0);
            const int right = margin + 8 + (int) props.getWithDefault ("focusRight", 0);
            const int top = margin + 8 + (int) props.getWithDefault ("focusTop", 0);
            const int bottom = margin + 8 + (int) props.getWithDefault ("focusBottom", 0);
            const auto area = container->getLocalArea (focused, focused->getLocalBounds());
            setBounds (area.getX() - left, area.getY() - top, juce::jmax (0, area.getWidth() + left + right),
                       juce::jmax (0, area.getHeight() + top + bottom));
        }
    }

    setVisible (focused != nullptr && shouldShowRingFor (*focused));

    if (focused != trackedComponent.get())
    {
        stopWatching();
        trackedComponent = focused;
        // Held by weak references, so an ancestor deleted in the meantime is skipped by
        // stopWatching.
        for (auto* c = focused; c != nullptr; c = c->getParentComponent())
        {
            c->addComponentListener (this);
            watchedComponents.add (c);
        }
    }
}

bool FocusHighlighter::shouldShowRingFor (juce::Component& focused) const
{
    // No ring while a drag and drop from an enclosing container is in progress.
    if (auto* dragContainer = juce::DragAndDropContainer::findParentDragContainerFor (&focused))
        if (dragContainer->isDragAndDropActive())
            return false;

    // The ring must share the focused component's top-level component; a component on the desktop
    // as a window of its own gets none.
    return isVisibleWithParents (focused) && focused.isEnabled() && !focused.isOnDesktop() &&
           focused.getTopLevelComponent() == getTopLevelComponent() && focused.getName() != "Options" &&
           (bool) focused.getProperties().getWithDefault ("enableFocusHighlighter", true) &&
           dynamic_cast<juce::TextEditor*> (&focused) == nullptr;
}

void FocusHighlighter::stopWatching()
{
    for (auto& watched : watchedComponents)
        if (auto* c = watched.get())
            c->removeComponentListener (this);
    watchedComponents.clear();
}

void FocusHighlighter::paint (juce::Graphics& g)
{
    if (dynamic_cast<LookAndFeel*> (&getLookAndFeel()) == nullptr || !isEnabled() ||
        !isColourSpecifiedInHierarchy (*this, outerRingColourId))
        return;

    const auto bounds = getLocalBounds().toFloat();
    // Insets of 4, 10 and 8 against the 8 extra pixels placeRing adds: the middle ring, drawn last
    // over the other two, lies "focus" pixels outside the component.
    drawRoundedRectangle (g, bounds.reduced (4.0f), 8.5f, findColour (outerRingColourId), 4.0f, allCorners);
    drawRoundedRectangle (g, bounds.reduced (10.0f), 3.0f, findColour (innerRingColourId), 2.0f, allCorners);
    drawRoundedRectangle (g, bounds.reduced (8.0f), 5.0f, findColour (ringColourId), 2.0f, allCorners);
}

} // namespace Talmo
