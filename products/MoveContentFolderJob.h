#pragma once

#include "products/ProductManager.h"

#include <atomic>

/** Copies a family's library folder into its new place on the task pool, and only after every file arrived
    removes the old folder and records the new one. A move that fails or is stopped keeps the old folder and the
    setting as they were. */
class ProductManager::MoveContentFolderJob : public juce::ThreadPoolJob
{
public:
    /** Stops every job of the manager first: nothing may read or write the folder while it moves. */
    MoveContentFolderJob (ProductManager& owner, const juce::String& family, const juce::File& destination);
    ~MoveContentFolderJob() override;

    JobStatus runJob() override;

    /** Reports how far the copy has come by counting the files that have arrived, every 100 ms. */
    class ProgressThread : public juce::Thread
    {
    public:
        explicit ProgressThread (MoveContentFolderJob& job);
        ~ProgressThread() override;

        void run() override;

        /** Counts the destination once and reports when the fraction moved on by more than 0.005. */
        void report();

    private:
        MoveContentFolderJob& job;
        float lastReported = 0.0f;

        JUCE_DECLARE_NON_COPYABLE (ProgressThread)
    };

    ProductManager& owner;
    const juce::String family;
    const juce::File destination;
    std::atomic<juce::int64> totalFiles{0};

private:
    bool copyChild (const juce::File& child, const juce::File& target);
    bool copyFolder (const juce::File& source, const juce::File& target, int depth);
    bool copyOneFile (const juce::File& source, const juce::File& target);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoveContentFolderJob)
};
