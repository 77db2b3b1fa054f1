#pragma once

#include "app/ProgressFormatter.h"
#include "app/screens/GUI_ProgressBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The sidebar's queue button: its text, the queue's done and percent texts, a thin progress bar and a badge with
// the number of queue entries. It follows the progress texts through its update function. Message thread only.
class GUI_QueueButton : public juce::TextButton
{
public:
    GUI_QueueButton (ProgressFormatter& progressFormatter, const juce::String& text);
    ~GUI_QueueButton() override;

    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

    /** After each rebuild of the progress texts: the bar takes the progress; bar and button repaint. */
    void formatterUpdate();

    /** The count badge of a count text `textWidth` wide on a button `buttonWidth` wide: a 16 x 16 circle while the
        text leaves room for one, else a rounded bar that grows with the text. */
    struct Badge
    {
        juce::Rectangle<float> bounds;
        bool circle = true;
    };
    static Badge getBadge (float textWidth, int buttonWidth);

    GUI_ProgressBar progressBar;

private:
    ProgressFormatter& progressFormatter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_QueueButton)
};
