/*
 * Draws the sidebar's queue button and keeps it in step with the shared progress formatter. The
 * constructor registers a callback under the button's address and the destructor erases it; each
 * callback passes the progress to the child bar and repaints. Painting layers the shaded
 * background, icon, text, the done and percent texts, and the count badge.
 */
#include "app/screens/GUI_QueueButton.h"

#include "app/AppIcons.h"
#include "app/GUI_LookAndFeel.h"
#include "app/Palette.h"
#include "app/screens/SidebarButtonBackground.h"

GUI_QueueButton::GUI_QueueButton (ProgressFormatter& formatter, const juce::String& text)
    : juce::TextButton (text), progressFormatter (formatter)
{
    progressBar.setBounds (12, 40, 125, 2);
    progressBar.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (progressBar);
    // Keyed by this, so the destructor's erase removes exactly this entry; a stale entry would
    // call into a destroyed button.
    progressFormatter.callbacks[this] = [this] { formatterUpdate(); };
}

GUI_QueueButton::~GUI_QueueButton()
{
    progressFormatter.callbacks.erase (this);
}

void GUI_QueueButton::formatterUpdate()
{
    progressBar.progress = progressFormatter.progress;
    progressBar.repaint();
    repaint();
}

GUI_QueueButton::Badge GUI_QueueButton::getBadge (float textWidth, int buttonWidth)
{
    // The badge is the text plus 10 px, at least 20. A 6 px count gives 16, so b is 20 and a 16 px
    // circle stands at buttonWidth - 28. A 30 px count gives b = 40 and a rounded bar 36 px wide.
    const auto b = juce::jmax (textWidth + 10.0f, 20.0f);
    return {{(float) buttonWidth - b - 8.0f, 12.0f, juce::jmax (b - 4.0f, 0.0f), 16.0f}, textWidth + 10.0f <= 20.0f};
}

void GUI_QueueButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto background = SidebarButtonBackground::fill (g, *this, isHighlighted, isDown, 8.0f,
                                                           Palette::queueButtonShade);
    const auto w = (float) getWidth();
    const auto font = GUI_LookAndFeel::getFontFor (*this, 500, 14.0f);

    g.setColour (Palette::sidebarText);
    g.fillPath (AppIcons::queue, AppIcons::queue.getTransformToScaleToFit ({10.0f, 10.0f, 20.0f, 20.0f}, true));
    g.setFont (font);
    g.drawText (getButtonText(), juce::Rectangle<float> (40.0f, 10.0f, w - 40.0f, 20.0f),
                juce::Justification::centredLeft, false);
    const juce::Rectangle<float> progressLine (10.0f, 43.0f, w - 20.0f, 20.0f);
    g.drawText (progressFormatter.doneText, progressLine, juce::Justification::centredLeft, false);
    g.drawText (progressFormatter.percentText, progressLine, juce::Justification::centredRight, false);

    const auto count = juce::String (progressFormatter.lastQueueSize);
    const auto badge = getBadge (font.getStringWidthFloat (count), getWidth());
    if (badge.circle)
        g.fillEllipse (badge.bounds);
    else
        g.fillRoundedRectangle (badge.bounds, 5.0f);
    // The count is written in the background colour, so it reads as cut out of the badge.
    g.setColour (background);
    g.drawText (count, badge.bounds, juce::Justification::centred, false);
}
