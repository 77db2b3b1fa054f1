/*
 * Draws an icon button in three steps. First it picks the outline: the on-state icon, the normal
 * icon, or its own unit path scaled into the inset area. Then it fills a rounded background whose
 * corners stay square where the button connects to a neighbour. Last it fills or strokes the
 * outline in a colour chosen by toggle state and mouse-over. Keyboard focus follows the toolkit
 * look-and-feel's wish whenever the parent or look-and-feel changes, and enablement changes set
 * the alpha.
 */
#include "PathButton.h"

#include "IconPath.h"
#include "LookAndFeel.h"
#include "Shapes.h"
#include "ToolkitColours.h"

namespace Talmo
{

PathButton::PathButton (const juce::String& iconToUse, float insetToUse, bool squareToUse)
    : juce::Button ({}), icon (iconToUse), inset (insetToUse), square (squareToUse)
{
    // Off until a toolkit look-and-feel says otherwise in updateKeyboardFocusWish.
    setWantsKeyboardFocus (false);
}

PathButton::~PathButton() = default;

void PathButton::updateKeyboardFocusWish()
{
    // Any other look-and-feel leaves the focus wish as it stands.
    if (auto* lf = dynamic_cast<LookAndFeel*> (&getLookAndFeel()))
        setWantsKeyboardFocus (lf->wantsKeyboardFocus());
}

void PathButton::parentHierarchyChanged()
{
    juce::Button::parentHierarchyChanged();
    updateKeyboardFocusWish();
}

void PathButton::lookAndFeelChanged()
{
    updateKeyboardFocusWish();
}

void PathButton::enablementChanged()
{
    juce::Button::enablementChanged();
    updateAlphaForEnablement (*this);
}

void PathButton::clicked (const juce::ModifierKeys& modifiers)
{
    if (onClickWithModifiers != nullptr)
        onClickWithModifiers (modifiers);
}

void PathButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const auto h = (float) getHeight();
    const auto w = square ? h : (float) getWidth();
    const bool on = getToggleState();
    const bool enabled = isEnabled();

    auto stateColour = [&] (int offId, int offHighlightedId, int onId, int onHighlightedId)
    {
        const auto colour =
            findColour (on ? (isHighlighted ? onHighlightedId : onId) : (isHighlighted ? offHighlightedId : offId));
        return enabled ? colour : disabledForm (colour, disabledSaturation, disabledBrightness);
    };

    // Copied, so that a later icon call with the same key cannot change it underneath.
    juce::Path outline;
    const auto margin = h * inset;
    const auto iconArea = juce::Rectangle<float> (w, h).reduced (margin);
    if (on && iconOn.isNotEmpty())
        outline = getIconPath (iconOn, iconArea, iconPlacement, 0.0f);
    else if (icon.isNotEmpty())
        outline = getIconPath (icon, iconArea, iconPlacement, 0.0f);
    else
    {
        outline = path;
        // The unit path is scaled to the area inside the inset: with inset 0.25 on a 40 x 40
        // button it spans 20 x 20, starting at (10, 10).
        outline.applyTransform (juce::AffineTransform::scale ((1.0f - 2.0f * inset) * w, (1.0f - 2.0f * inset) * h)
                                    .translated (inset * w, inset * h));
    }

    const auto background = stateColour (backgroundColourId, backgroundHighlightedColourId, backgroundOnColourId,
                                         backgroundOnHighlightedColourId);
    if (!background.isTransparent())
    {
        // Negative values are pixels; otherwise the value is a fraction of half the height, so 1
        // on a 24-pixel-high button gives radius 12.
        const auto radius = cornerRadius < 0.0f ? -cornerRadius : h / 2.0f * cornerRadius;
        const bool left = !isConnectedOnLeft(), right = !isConnectedOnRight();
        const bool top = !isConnectedOnTop(), bottom = !isConnectedOnBottom();
        // Only a corner that is free on both of its sides is rounded; the bit values match the
        // Corners flags.
        const int corners =
            (left && top ? 1 : 0) | (right && top ? 2 : 0) | (right && bottom ? 4 : 0) | (left && bottom ? 8 : 0);
        fillRoundedRectangle (g, {0.0f, 0.0f, w, h}, background, radius, corners, juce::Colours::transparentBlack,
                              0.0f);
    }

    g.setColour (stateColour (iconColourId, iconHighlightedColourId, iconOnColourId, iconOnHighlightedColourId));
    if (strokeIcon)
        g.strokePath (outline, juce::PathStrokeType (strokeThickness));
    else
        g.fillPath (outline);
}

} // namespace Talmo
