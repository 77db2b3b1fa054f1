#pragma once

#include "app/ProgressFormatter.h"
#include "app/screens/GUI_Button.h"
#include "app/screens/GUI_HeaderText.h"
#include "app/screens/GUI_ProgressBar.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The header of the download-queue page: the heading "Queue", a thin progress bar, a small cancel button that stops
// every download (or, with Shift held, pauses and resumes the queue) and one line of progress text. Message thread.
class GUI_QueueHeader : public juce::Component
{
public:
    GUI_QueueHeader (ProductManager& productManager, ProgressFormatter& progressFormatter);
    ~GUI_QueueHeader() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** "Downloading  done - total // remaining // speed", in its fonts and colours. */
    juce::AttributedString createProgressLine();

    /** Shift held: pauses or resumes the queue. Otherwise pauses it and asks whether to stop every download. */
    void cancelClicked();

    /** The queue's cancel button, wherever it stands: Shift pauses or resumes, a plain click asks whether to stop
        every download (the queue paused while the question is open). */
    static void cancelQueue (juce::Component& source, ProductManager& manager);

    /** The queue's progress strip as both headers show it: the bar and its cancel button, hidden until downloads
        run; the cancel button calls onCancel. */
    static void setUpProgressStrip (juce::Component& owner, GUI_ProgressBar& bar, GUI_Button& cancel,
                                    std::function<void()> onCancel);

    /** Shows the strip while downloads are queued and moves the bar to the formatter's progress. */
    static void updateProgressStrip (juce::Component& owner, GUI_ProgressBar& bar, GUI_Button& cancel,
                                     ProductManager& manager, const ProgressFormatter& formatter);

    GUI_HeaderText heading;
    GUI_ProgressBar progressBar;
    GUI_Button cancelButton;

private:
    void formatterUpdate();
    juce::Font font (int weight, float height);

    ProductManager& productManager;
    ProgressFormatter& progressFormatter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_QueueHeader)
};
