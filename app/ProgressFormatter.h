#pragma once

#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

// The download queue's progress texts (bytes done and in total, a percentage, the remaining time and a smoothed
// speed) and the overall progress fraction, followed by the queue header, the sidebar's queue button and the family
// headers through their update functions. Message thread only.
class ProgressFormatter : public juce::Timer, public ProductManager::Listener
{
public:
    explicit ProgressFormatter (ProductManager& manager);
    ~ProgressFormatter() override;

    //==============================================================================
    // Manager callbacks and the speed tick

    void progressUpdated (int productId) override;
    void queueSizeChanged (int size) override;

    /** Every 250 ms while the queue is not empty: updates the speed text only, calling no update function. */
    void timerCallback() override;

    /** Rebuilds the texts when the progress moved enough, then calls the update functions. */
    void rebuildText();

    //==============================================================================
    // The texts' rules, one function each

    /** "1 minute", "2 minutes", "1 hour 1 minute", "2 hour 30 minutes" (whole numbers truncated). */
    static juce::String formatRemaining (double seconds);

    /** "12 MB/s", "1.5 MB/s", "500 KB/s", "8.5 KB/s" or "-" (below 0.001 MB/s); whole numbers round ties to even. */
    static juce::String formatSpeed (double megabytesPerSecond);

    /** "45.6%" for 0.4567: whole thousandths, truncated. */
    static juce::String formatPercent (double progress);

    /** The progress fraction of the queue: bytes when its one entry brings an installer, else finished files. */
    static double computeProgress (int queueSize, bool hasInstaller, int filesDone, int fileCount,
                                   juce::int64 bytesDone, juce::int64 bytesTotal);

    /** The remaining-time text after elapsedSeconds of a batch with received of total bytes; moves
        smoothedRemaining towards the estimate when one is shown. */
    juce::String estimateRemaining (double elapsedSeconds, juce::uint64 received, juce::uint64 total);

    //==============================================================================
    // What the readers use

    juce::String doneText, totalText, percentText, remainingText, speedText;
    double progress = 0.0;

    /** A component inserts itself with its update function in its constructor and erases its entry in its
        destructor. */
    std::map<juce::Component*, std::function<void()>> callbacks;

    //==============================================================================
    // Smoothing and thresholds

    /** Seconds; starts at 0 and carries over from one batch to the next. */
    double smoothedRemaining = 0.0;
    int lastQueueSize = 0;
    juce::int64 lastDoneBytes = 0, lastTotalBytes = 0;
    /** Megabytes (10^6 bytes) per second. */
    double smoothedSpeed = 0.0;

private:
    /** Calls each update function whose component is still registered when its turn comes, so that a function that
        deletes another component never reaches that one's function. */
    void callUpdateFunctions();

    ProductManager& productManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressFormatter)
};
