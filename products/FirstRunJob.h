#pragma once

#include "products/ProductManager.h"

#include <memory>
#include <unordered_map>

/** The first-run check of one family, on the task pool: every outdated product of the family is verified deeply,
    one after the other, while the screens show the mean progress ("firstrun:start", "firstrun:status:",
    "firstrun:end"). Once it has run to its end the family counts as deep-verified.

    It counts as a pending request of the manager from being queued until it ends, and it lowers that count exactly
    once, also when it is removed from the pool before it ran. */
class ProductManager::FirstRunJob : public juce::ThreadPoolJob
{
public:
    FirstRunJob (ProductManager& manager, const juce::String& family);
    ~FirstRunJob() override;

    JobStatus runJob() override;

    /** Sends the mean progress of the family's verifications; called on the message thread every 250 ms while the
        job runs. */
    void timerCallback();

    const juce::String family;

private:
    class ProgressTimer;

    /** What the progress timer reads: made complete before the timer starts, then touched by the timer only. */
    struct Progress
    {
        juce::WeakReference<ProductManager> manager;
        std::unordered_map<int, double> progress;
    };

    static void sendProgress (Progress& state);
    void endPendingRequest();

    ProductManager& owner;
    juce::WeakReference<ProductManager> manager;
    const std::shared_ptr<RecordKeeper> keeper;
    std::shared_ptr<Progress> state = std::make_shared<Progress>();
    std::atomic<bool> requestEnded{false};
    const int pendingGeneration;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirstRunJob)
};
