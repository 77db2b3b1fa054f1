#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

/** The wide install/update button of the plug-in page header: its text and icon, filled from the left with the
    download progress while 0 < progress < 1. A click toggles its state, which its painting ignores. Owners write the
    members and repaint. */
class GUI_DownloadButton : public juce::TextButton
{
public:
    /** The name is also the button's text. */
    GUI_DownloadButton (const juce::String& name, const juce::Path& icon);
    ~GUI_DownloadButton() override;

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    juce::Path icon;
    double progress = 0.0;

    /** The icon's colour; the text colour when not set. */
    std::optional<juce::Colour> iconColour;

    static const juce::Colour background;
    static const juce::Colour progressColour;
    static const juce::Colour textColour;

    /** What a disabled button draws in place of c: same hue, saturation and alpha, 0.375 of the brightness. */
    static juce::Colour darkened (juce::Colour c);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_DownloadButton)
};
