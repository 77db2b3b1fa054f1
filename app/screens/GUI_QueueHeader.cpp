/*
 * Builds the queue page's header and offers its progress-strip steps as statics, so another header
 * can show the same bar and cancel button. The constructor sets up the strip and registers a
 * formatter callback under this header's address, which the destructor erases. Each callback shows
 * or hides the strip by whether downloads are queued. Paint draws the attributed progress line
 * only while downloads are queued.
 */
#include "app/screens/GUI_QueueHeader.h"

#include "app/MainComponent.h"

#include "app/AppIcons.h"
#include "app/Palette.h"
#include "toolkit/WeightedFontLookAndFeel.h"

namespace
{
const juce::Colour cancelColour{0xffff662a};
} // namespace

GUI_QueueHeader::GUI_QueueHeader (ProductManager& manager, ProgressFormatter& formatter)
    : heading ("Queue", "Queue"), cancelButton ("Cancel"), productManager (manager), progressFormatter (formatter)
{
    progressBar.progress = 0.0;
    setUpProgressStrip (*this, progressBar, cancelButton, [this] { cancelClicked(); });

    setTitle ("queue");
    setDescription ("queue");
    setFocusContainerType (FocusContainerType::focusContainer);
    setSize (10, 40);
    addAndMakeVisible (heading);

    progressFormatter.callbacks[this] = [this] { formatterUpdate(); };
}

GUI_QueueHeader::~GUI_QueueHeader()
{
    progressFormatter.callbacks.erase (this);
}

void GUI_QueueHeader::resized()
{
    heading.setBounds (0, 0, 471, 40);
    // The bar starts at x 130 and leaves 90 px on the right; the cancel button sits 4 px in from
    // the bar's right end and 4 px above it.
    progressBar.setBounds (130, 28, getWidth() - 220, 4);
    cancelButton.setTopRightPosition (progressBar.getRight() - 4, progressBar.getY() - cancelButton.getHeight() - 4);
}

juce::Font GUI_QueueHeader::font (int weight, float height)
{
    // Falls back to a plain font of that height when the look-and-feel has no weighted fonts.
    if (auto* lf = dynamic_cast<Talmo::WeightedFontLookAndFeel*> (&getLookAndFeel()))
        return lf->getFontForWeight (weight, height);
    return juce::Font (height);
}

juce::AttributedString GUI_QueueHeader::createProgressLine()
{
    const auto small = font (400, 10.0f);
    const auto faint = Palette::text.withAlpha (0.6f);
    juce::AttributedString line;
    line.setJustification (juce::Justification::bottomLeft);
    line.append ("Downloading  ", font (500, 14.0f), Palette::text);
    line.append (progressFormatter.doneText, small, Palette::text);
    line.append (" - " + progressFormatter.totalText + " // ", small, faint);
    line.append (progressFormatter.remainingText, small, faint);
    line.append (" // " + progressFormatter.speedText, small, faint);
    return line;
}

void GUI_QueueHeader::paint (juce::Graphics& g)
{
    if (!productManager.hasQueuedDownloads())
        return;
    // The text box starts 2 px right of the bar's start and ends 2 px short of its end, in the top
    // 26 px above it.
    createProgressLine().draw (g, juce::Rectangle<int> (132, 0, getWidth() - 224, 26).toFloat());
}

void GUI_QueueHeader::formatterUpdate()
{
    updateProgressStrip (*this, progressBar, cancelButton, productManager, progressFormatter);
}

void GUI_QueueHeader::setUpProgressStrip (juce::Component& owner, GUI_ProgressBar& bar, GUI_Button& cancel,
                                          std::function<void()> onCancel)
{
    bar.backgroundColour = juce::Colours::black.withAlpha (0.7f);
    // Added hidden; updateProgressStrip makes the bar and button visible once downloads are
    // queued.
    owner.addChildComponent (bar);

    cancel.backgroundColour = juce::Colours::transparentBlack;
    cancel.foregroundColour = cancelColour;
    cancel.icon = AppIcons::cancel;
    cancel.setSize (13, 13);
    cancel.onClick = std::move (onCancel);
    owner.addChildComponent (cancel);
}

void GUI_QueueHeader::updateProgressStrip (juce::Component& owner, GUI_ProgressBar& bar, GUI_Button& cancel,
                                           ProductManager& manager, const ProgressFormatter& formatter)
{
    const auto downloading = manager.hasQueuedDownloads();
    cancel.setVisible (downloading);
    bar.setVisible (downloading);
    bar.progress = formatter.progress;
    bar.repaint();
    owner.repaint();
}

void GUI_QueueHeader::cancelClicked()
{
    cancelQueue (*this, productManager);
}

void GUI_QueueHeader::cancelQueue (juce::Component& source, ProductManager& manager)
{
    // With Shift the button only toggles the pause and asks nothing.
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
    {
        if (manager.isQueuePaused())
            manager.resumeQueue();
        else
            manager.pauseQueue();
        return;
    }

    // The manager outlives every page, so the answer may reach it even when the asking header has gone meanwhile.
    manager.pauseQueue();
    // The queue stays paused while the question is open. Whatever the answer, it is resumed first,
    // and answer 1 then cancels all downloads.
    MainComponent::showConfirmation (&source, "Cancel", "Stop all downloads?", " Continue | Stop ",
                                     [&manager] (int answer)
                                     {
                                         manager.resumeQueue();
                                         if (answer == 1)
                                             manager.cancelAllDownloads (true);
                                     },
                                     "/confirmDestructive", {});
}
