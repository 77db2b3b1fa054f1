/*
 * Makes the account button: loadAvatar reads the stored picture and passes it to setPicture, which
 * keeps it and a contrast-raised copy, and paintButton draws the ring, then the copy that matches
 * the hover state, clipped to a circle inside the ring.
 */
#include "app/screens/GUI_Avatar.h"

#include "app/AppGlobals.h"
#include "core/platform/ImageEffects.h"
#include "products/Metadata.h"

GUI_Avatar::GUI_Avatar() : juce::Button ("user menu")
{
    setButtonText ("user menu");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

GUI_Avatar::~GUI_Avatar() = default;

void GUI_Avatar::loadAvatar()
{
    setPicture (Metadata::loadPicture (applicationDataFolder.getChildFile ("avatar.png")));
}

void GUI_Avatar::setPicture (const juce::Image& image)
{
    picture = image;
    // Cleared first, so an invalid picture leaves no highlighted copy of the previous one, and
    // only the ring is painted.
    highlightedPicture = {};
    if (picture.isValid())
    {
        // A separate copy, so the contrast change affects only the highlighted image.
        highlightedPicture = picture.createCopy();
        Talmo::Fx::applyContrast (highlightedPicture, 30.0);
    }
    repaint();
}

void GUI_Avatar::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (ringColour));
    // Inset by 1 pixel so the 2-pixel stroke, centred on the edge, stays inside the bounds; jmax
    // keeps tiny sizes from going negative.
    g.drawEllipse (bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (0.0f, bounds.getWidth() - 2.0f),
                   juce::jmax (0.0f, bounds.getHeight() - 2.0f), 2.0f);

    const auto& image = highlighted ? highlightedPicture : picture;
    if (!image.isValid())
        return;

    // Five pixels in from each side, which leaves a gap between the picture and the ring.
    const juce::Rectangle<float> inner (bounds.getX() + 5.0f, bounds.getY() + 5.0f,
                                        juce::jmax (0.0f, bounds.getWidth() - 10.0f),
                                        juce::jmax (0.0f, bounds.getHeight() - 10.0f));
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path circle;
    circle.addEllipse (inner);
    g.reduceClipRegion (circle);
    g.drawImage (image, inner, juce::RectanglePlacement::centred);
}
