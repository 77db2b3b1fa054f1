/*
 * Turns the ProductManager's queue state into display texts and a progress fraction. Manager
 * callbacks rebuild the percentage, size and remaining-time texts once progress has moved enough,
 * then call each registered component's update function. A 250 ms timer, running only while the
 * queue is not empty, refreshes just the smoothed speed text. The formatter registers as a
 * listener on construction; on destruction it stops the timer before unregistering.
 */
#include "app/ProgressFormatter.h"

#include "core/SystemUtilities.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int speedTickMs = 250;

/** old + factor × (target − old); C++17 has no std::lerp. */
double interpolate (double from, double to, double factor)
{
    return from + factor * (to - from);
}

juce::String minutePart (double seconds)
{
    // Truncated and floored at one: 90 s gives "1 minute", and 150 s gives "2 minutes".
    const auto minutes = (juce::int64) (seconds / 60.0);
    if (seconds > 60.0 && minutes >= 2)
        return juce::String (minutes) + " minutes";
    return "1 minute";
}

/** Whole numbers round half to even (12.5 → 12); the rest keeps one decimal. */
juce::String speedNumber (double value)
{
    // std::nearbyint uses the current rounding mode, so 12.5 becomes 12 under the default
    // ties-to-even mode.
    if (value >= 10.0)
        return juce::String ((juce::int64) std::nearbyint (value));
    return juce::String (value, 1);
}
} // namespace

ProgressFormatter::ProgressFormatter (ProductManager& manager) : productManager (manager)
{
    productManager.addListener (this);
}

ProgressFormatter::~ProgressFormatter()
{
    stopTimer();
    productManager.removeListener (this);
}

void ProgressFormatter::progressUpdated (int)
{
    rebuildText();
}

void ProgressFormatter::queueSizeChanged (int size)
{
    rebuildText();
    // Starts the timer on the first non-empty size and stops it when the queue empties.
    if (size > 0 && !isTimerRunning())
        startTimer (speedTickMs);
    else if (size == 0 && isTimerRunning())
        stopTimer();
}

void ProgressFormatter::timerCallback()
{
    // Resetting smoothedSpeed makes the next batch start from its raw first reading.
    if (productManager.getQueueSize() == 0 || productManager.isQueuePaused())
    {
        smoothedSpeed = 0.0;
        speedText = "-";
        return;
    }

    auto speed = productManager.getDownloadSpeed() * 0.000001;
    // Moves 5 % towards the new reading: 2.0 followed by 4.0 gives 2.1.
    if (smoothedSpeed != 0.0)
        speed = interpolate (smoothedSpeed, speed, 0.05);
    smoothedSpeed = speed;
    speedText = formatSpeed (speed);
}

void ProgressFormatter::rebuildText()
{
    const auto queueSize = productManager.getQueueSize();
    // Resetting the thresholds makes the first rebuild of the next batch count as moved.
    if (queueSize == 0)
    {
        doneText.clear();
        totalText.clear();
        percentText.clear();
        remainingText.clear();
        progress = 0.0;
        lastQueueSize = 0;
        lastDoneBytes = 0;
        lastTotalBytes = 0;
        callUpdateFunctions();
        return;
    }

    const auto fileCount = productManager.getBatchFileCount();
    const auto filesDone = productManager.getBatchFilesDone();
    const auto bytesTotal = productManager.getBatchBytesTotal();
    const auto bytesDone = productManager.getBatchBytesDone();
    const auto newProgress =
        computeProgress (queueSize, productManager.queueHasInstaller(), filesDone, fileCount, bytesDone, bytesTotal);

    // Moved means a gain of at least a tenth of a percent, a larger queue, or more than 100000 new
    // bytes; a shrinking queue alone does not count.
    const bool moved =
        newProgress - progress >= 0.001 || queueSize > lastQueueSize || bytesDone > lastDoneBytes + 100000;
    if (!moved)
    {
        // Only the counter is updated and the readers told; the texts stay as they were.
        if (queueSize != lastQueueSize)
        {
            lastQueueSize = queueSize;
            callUpdateFunctions();
        }
        return;
    }

    lastQueueSize = queueSize;
    lastDoneBytes = bytesDone;
    lastTotalBytes = bytesTotal;
    progress = newProgress;

    percentText = formatPercent (progress);
    doneText = Talmo::formatFileSize (bytesDone, 1000, 2, false);
    totalText = Talmo::formatFileSize (bytesTotal, 1000, 2, false);
    const auto elapsed = (juce::Time::getCurrentTime() - productManager.batchStartTime).inSeconds();
    remainingText = estimateRemaining (elapsed, (juce::uint64) bytesDone, (juce::uint64) bytesTotal);
    callUpdateFunctions();
}

juce::String ProgressFormatter::formatRemaining (double seconds)
{
    if (seconds < 3600.0)
        return minutePart (seconds);

    // 5400 s gives 1 hour with 1800 s left, hence "1 hour 30 minutes".
    const auto hours = (juce::int64) (seconds / 3600.0);
    const auto rest = seconds - (double) hours * 3600.0;
    return juce::String (hours) + " hour " + minutePart (rest);
}

juce::String ProgressFormatter::formatSpeed (double megabytesPerSecond)
{
    if (megabytesPerSecond >= 1.0)
        return speedNumber (megabytesPerSecond) + " MB/s";
    if (megabytesPerSecond >= 0.001)
        return speedNumber (megabytesPerSecond * 1000.0) + " KB/s";
    return "-";
}

juce::String ProgressFormatter::formatPercent (double fraction)
{
    // 0.4567 becomes 456 thousandths, shown as "45.6%".
    const auto thousandths = (juce::int64) (fraction * 1000.0);
    return juce::String ((double) thousandths * 0.1, 1) + "%";
}

double ProgressFormatter::computeProgress (int queueSize, bool hasInstaller, int filesDone, int fileCount,
                                           juce::int64 bytesDone, juce::int64 bytesTotal)
{
    double fraction = 0.0;
    // Zero totals give 0, and the result is clamped to the range 0 to 1.
    if (queueSize == 1 && hasInstaller)
        fraction = bytesTotal < 1 ? 0.0 : (double) bytesDone / (double) bytesTotal;
    else
        fraction = fileCount < 1 ? 0.0 : (double) filesDone / (double) fileCount;
    return juce::jlimit (0.0, 1.0, fraction);
}

juce::String ProgressFormatter::estimateRemaining (double elapsedSeconds, juce::uint64 received, juce::uint64 total)
{
    if (elapsedSeconds < 5.0)
        return "...";

    const auto r = (double) received;
    // Remaining bytes times elapsed over received: 20 of 80 MB after 10 s gives 30 s. With nothing
    // received the result is infinite ("...") or, when total is also 0, NaN ("---"); receiving
    // more than the total gives a negative value ("---").
    const auto estimate = ((double) total - r) * juce::jmax (elapsedSeconds, 1.0) / r;
    if (estimate >= 86400.0)
        return "...";
    if (std::isnan (estimate) || estimate < 0.001)
        return "---";
    if (estimate < 60.0)
        return "< 1 min";

    // Moves 2 % of the way from the previous value, so starting from 0 with a 600 s estimate gives
    // 12 s, shown as "1 minute".
    smoothedRemaining = interpolate (smoothedRemaining, estimate, 0.02);
    return formatRemaining (smoothedRemaining);
}

void ProgressFormatter::callUpdateFunctions()
{
    // The keys are copied first, so entries erased during a call cannot invalidate the loop.
    std::vector<juce::Component*> registered;
    registered.reserve (callbacks.size());
    for (const auto& entry : callbacks)
        registered.push_back (entry.first);

    for (auto* component : registered)
    {
        const auto found = callbacks.find (component);
        if (found == callbacks.end() || !found->second)
            continue;
        const auto update = found->second; // the function may erase its own entry
        update();
    }
}
