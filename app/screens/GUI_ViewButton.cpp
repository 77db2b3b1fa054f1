/*
 * Shows two icon toggle buttons side by side on a rounded background. They share radio group 1, so
 * turning one on turns the other off, and the icon view starts on without sending a notification.
 */
#include "app/screens/GUI_ViewButton.h"

#include "app/AppIcons.h"
#include "app/Palette.h"

GUI_ViewButton::GUI_Button::GUI_Button (const juce::Path& path) : juce::Button ({}), icon (path)
{
    setClickingTogglesState (true);
    setRadioGroupId (1);
}

void GUI_ViewButton::GUI_Button::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool on = getToggleState();
    if (on)
    {
        g.setColour (Palette::contentBackground);
        g.fillRoundedRectangle (bounds, 1.1f);
    }
    // The hover shade is drawn over the lit fill, so a lit button under the mouse shows both.
    if (isMouseOver || isButtonDown)
    {
        g.setColour (Palette::contentBackground.withAlpha (0.3f));
        g.fillRoundedRectangle (bounds, 1.1f);
    }
    // An off button draws its icon at 21% opacity.
    g.setColour (juce::Colour (0xffb5b7c4).withAlpha (on ? 1.0f : 0.21f));
    g.fillPath (icon, icon.getTransformToScaleToFit (bounds.withSizeKeepingCentre (14.0f, 14.0f), true));
}

GUI_ViewButton::GUI_ViewButton() : iconViewButton (AppIcons::grid), listViewButton (AppIcons::list)
{
    setSize (75, 26);
    iconViewButton.setName ("icon view");
    iconViewButton.setDescription ("icon view");
    listViewButton.setName ("list view");
    listViewButton.setDescription ("list view");
    addAndMakeVisible (iconViewButton);
    addAndMakeVisible (listViewButton);
    iconViewButton.setToggleState (true, juce::dontSendNotification);
}

GUI_ViewButton::~GUI_ViewButton() = default;

void GUI_ViewButton::paint (juce::Graphics& g)
{
    g.setColour (Palette::sidebarBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
}

void GUI_ViewButton::resized()
{
    // There is a 3-pixel margin on every side; at 75 x 26, w is 69, h is 20 and half is 33. Each
    // button is then 33 wide, with the list button at x 39, leaving a 3-pixel gap between them.
    const int w = juce::jmax (getWidth() - 6, 0);
    const int h = juce::jmax (getHeight() - 6, 0);
    const int half = (w - 3) / 2;
    const int iconWidth = juce::jmin (w, half);
    const int listWidth = juce::jmin (w - iconWidth, half);
    iconViewButton.setBounds (3, 3, iconWidth, h);
    listViewButton.setBounds (w + 3 - listWidth, 3, listWidth, h);
}
