/*
 * Paints the sidebar's settings button: the shared background with corner radius 5 and no extra
 * shade, then a 20 px gear and the text, both centred on the button's height.
 */
#include "app/screens/GUI_SettingsButton.h"

#include "app/AppIcons.h"
#include "app/GUI_LookAndFeel.h"
#include "app/Palette.h"
#include "app/screens/SidebarButtonBackground.h"

GUI_SettingsButton::~GUI_SettingsButton() = default;

void GUI_SettingsButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    SidebarButtonBackground::fill (g, *this, isHighlighted, isDown, 5.0f, juce::Colours::transparentBlack);

    const auto h = (float) getHeight();
    g.setColour (Palette::sidebarText);
    g.fillPath (AppIcons::settings, AppIcons::settings.getTransformToScaleToFit ({10.0f, h / 2.0f - 10.0f, 20.0f, 20.0f},
                                                                                  true));
    g.setFont (GUI_LookAndFeel::getFontFor (*this, 500, 14.0f));
    // The text starts at 40 px, right of the gear's span from 10 to 30 px.
    g.drawText (getButtonText(), juce::Rectangle<float> (40.0f, h / 2.0f - 10.0f, (float) getWidth() - 40.0f, 20.0f),
                juce::Justification::centredLeft, false);
}
