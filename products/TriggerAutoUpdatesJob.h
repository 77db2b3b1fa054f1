#pragma once

#include "products/ProductManager.h"

/** Starts the automatic updates on the message thread. Queued on the task pool, it runs only after every
    verification and deletion queued before it. */
class ProductManager::TriggerAutoUpdatesJob : public juce::ThreadPoolJob
{
public:
    explicit TriggerAutoUpdatesJob (ProductManager& owner);

    JobStatus runJob() override;

private:
    juce::WeakReference<ProductManager> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerAutoUpdatesJob)
};
