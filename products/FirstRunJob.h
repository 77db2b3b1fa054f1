#pragma once

#include "products/ProductManager.h"

/** Verifies every product of a family once after its library folder is set, on the task pool. It counts as a
    pending request of the manager from being queued until it ends. */
class ProductManager::FirstRunJob : public juce::ThreadPoolJob
{
public:
    FirstRunJob (ProductManager& manager, const juce::String& family);
    ~FirstRunJob() override;

    JobStatus runJob() override;

    const juce::String family;

private:
    juce::WeakReference<ProductManager> manager;
    const int pendingGeneration;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirstRunJob)
};
