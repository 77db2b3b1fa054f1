/*
 * Shows one status line above a bar-shaped spinner while the catalogue loads, choosing the line
 * from loadFailed and noProducts, and logs the milliseconds since construction each time it is
 * hidden.
 */
#include "app/screens/GUI_LoadingScreen.h"

#include "app/GUI_LookAndFeel.h"
#include "core/Logging.h"

const juce::Colour GUI_LoadingScreen::textColour{0xff94aac2};

GUI_LoadingScreen::GUI_LoadingScreen()
{
    spinner.thickness = 4.0f;
    spinner.setColour (Talmo::Spinner::foregroundColourId, textColour);
    addAndMakeVisible (spinner);
    // Taken last in the constructor, after the spinner is set up.
    createdAt = juce::Time::getMillisecondCounterHiRes();
}

GUI_LoadingScreen::~GUI_LoadingScreen() = default;

juce::String GUI_LoadingScreen::getText() const
{
    // A failure outranks noProducts, so with both flags set the failure line shows.
    if (loadFailed)
        return "The product catalog could not be loaded.";
    return noProducts ? "There are no products in your account." : "Updating product catalog...";
}

void GUI_LoadingScreen::visibilityChanged()
{
    if (isVisible())
        return;
    // Example: made at 1200.0 and hidden at 3450.5 logs 2250.5ms.
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - createdAt;
    Talmo::Logging::logMessage (juce::String::formatted ("Start up time: %.1fms", elapsed), Talmo::Logging::info);
}

void GUI_LoadingScreen::paint (juce::Graphics& g)
{
    g.setFont (GUI_LookAndFeel::getFontFor (*this, 500, 14.0f));
    g.setColour (textColour);
    g.drawText (getText(), getLocalBounds(), juce::Justification::centred, true);
}

void GUI_LoadingScreen::resized()
{
    // Halved towards zero: a screen narrower than the spinner puts it partly left of the edge.
    spinner.setBounds ((getWidth() - 250) / 2, (getHeight() - 8) / 2 + 20, 250, 8);
}
