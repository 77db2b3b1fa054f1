/*
 * Paints the download button. It draws a rounded background that is more transparent on hover or
 * press when enabled, and during a download a faint progress-coloured fill with a stronger one
 * clipped to the progress fraction. Then come the left-aligned text and the icon in a 20-pixel
 * square at the right. When disabled, the resting background and the text are drawn through
 * darkened.
 */
#include "app/screens/GUI_DownloadButton.h"

#include "app/GUI_LookAndFeel.h"
#include "toolkit/ToolkitColours.h"

const juce::Colour GUI_DownloadButton::background{0xff252f3a};
const juce::Colour GUI_DownloadButton::progressColour{0xff01e789};
const juce::Colour GUI_DownloadButton::textColour{0xff94aac2};

GUI_DownloadButton::GUI_DownloadButton (const juce::String& name, const juce::Path& iconPath)
    : juce::TextButton (name), icon (iconPath)
{
    setClickingTogglesState (true);
}

GUI_DownloadButton::~GUI_DownloadButton() = default;

juce::Colour GUI_DownloadButton::darkened (juce::Colour c)
{
    return Talmo::disabledForm (c, 1.0f, 0.375f);
}

void GUI_DownloadButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const bool enabled = isEnabled();
    auto form = [enabled] (juce::Colour c) { return enabled ? c : darkened (c); };
    const auto b = getLocalBounds().toFloat();
    const auto w = b.getWidth(), h = b.getHeight();

    const bool hot = enabled && (isMouseOver || isButtonDown);
    g.setColour (hot ? background.withAlpha (0.2f) : form (background.withAlpha (0.5f)));
    g.fillRoundedRectangle (b, 6.0f);

    auto text = textColour;
    // Drawn only strictly between 0 and 1, so neither an unstarted nor a finished download shows a
    // bar. At 0.25 on a 200-wide button, the stronger fill is clipped to 50 pixels.
    if (progress > 0.0 && progress < 1.0)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setColour (progressColour.withAlpha (0.1f));
        g.fillRoundedRectangle (b, 6.0f);
        g.reduceClipRegion (0, 0, juce::jmax (0, (int) (w * progress)), getHeight());
        g.setColour (progressColour.withAlpha (0.3f));
        g.fillRoundedRectangle (b, 6.0f);
        // While downloading, the text takes the progress colour, and so does the icon unless
        // iconColour is set.
        text = progressColour;
    }
    text = form (text);

    g.setColour (text);
    g.setFont (GUI_LookAndFeel::getFontFor (*this, 500, 14.0f));
    // The text starts 10 pixels in and ends at w - 30, where the icon's square begins.
    g.drawText (getButtonText(), juce::Rectangle<float> (10.0f, h / 2.0f - 10.0f, w - 40.0f, 20.0f),
                juce::Justification::centredLeft, false);

    g.setColour (iconColour.value_or (text));
    g.fillPath (icon, icon.getTransformToScaleToFit ({w - 30.0f, h / 2.0f - 10.0f, 20.0f, 20.0f}, true));
}
