#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** The toolkit's icon button: an icon string (with an optional second one for the on state), or a path of its own
    in unit coordinates, over an optional rounded background, with colours by toggle state and mouse-over. A
    disabled button draws its colours greyed and darkened and takes the look-and-feel's disabled alpha. */
class PathButton : public juce::Button
{
public:
    enum ColourIds
    {
        iconColourId = 0x3000300,
        iconHighlightedColourId = 0x3000301,
        backgroundColourId = 0x3000302,
        backgroundHighlightedColourId = 0x3000303,
        iconOnColourId = 0x3000304,
        iconOnHighlightedColourId = 0x3000305,
        backgroundOnColourId = 0x3000306,
        backgroundOnHighlightedColourId = 0x3000307,
    };

    /** inset: the icon's margin on every side as a fraction of the height; square: draw into a square of the
        height at the left rather than the full width. */
    PathButton (const juce::String& icon, float inset, bool square);
    ~PathButton() override;

    /** Called on every click, with the click's modifier keys. */
    std::function<void (const juce::ModifierKeys&)> onClickWithModifiers;

    juce::String icon;
    juce::String iconOn; // empty: icon serves both states
    float inset;
    /** Below 0: minus the corner radius in pixels; 0 or more: a fraction of half the height (1 gives round ends). */
    float cornerRadius = 1.0f;
    juce::Path path; // drawn when both icon strings are empty; unit coordinates
    bool square;
    bool strokeIcon = false;
    float strokeThickness = 1.0f;
    float disabledBrightness = 0.375f;
    float disabledSaturation = 0.0f;
    juce::RectanglePlacement iconPlacement{0};

    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void clicked (const juce::ModifierKeys& modifiers) override;
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

private:
    void updateKeyboardFocusWish();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PathButton)
};

} // namespace Talmo
