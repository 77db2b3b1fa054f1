#pragma once

#include "products/ProductManager.h"

/** Works out one product's status again from its files on disk, on the task pool: compatible with the running
    system, available, and how much of its file list is correct. When asked (and the manager's automatic updates are
    on), a broken product and its missing requirements are queued for download afterwards. */
class ProductManager::VerifyJob : public juce::ThreadPoolJob
{
public:
    /** `runningJob`: the job whose thread runs this one directly (the first run), whose stop request this one
        obeys as well; null for a job of its own in the pool. `claimSerial`: the product's claim that this job
        ends, however it ends (run or removed before it ran); 0 when it runs inside another job's claim. */
    VerifyJob (ProductManager& manager, int productId, bool deep, bool autoUpdate,
               juce::ThreadPoolJob* runningJob = nullptr, juce::uint64 claimSerial = 0);
    ~VerifyJob() override;

    JobStatus runJob() override;

    ProductManager& manager;
    const int productId;
    const bool deep;
    const bool autoUpdate;

private:
    bool stopRequested() const;

    juce::ThreadPoolJob* const runningJob;
    const juce::uint64 claimSerial;
    const std::shared_ptr<RecordKeeper> keeper;
    bool downloadAfter = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerifyJob)
};
