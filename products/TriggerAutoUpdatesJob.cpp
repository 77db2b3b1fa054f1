#include "products/TriggerAutoUpdatesJob.h"

ProductManager::TriggerAutoUpdatesJob::TriggerAutoUpdatesJob (ProductManager& manager)
    : juce::ThreadPoolJob ("TriggerAutoUpdatesJob"), owner (&manager)
{
}

juce::ThreadPoolJob::JobStatus ProductManager::TriggerAutoUpdatesJob::runJob()
{
    juce::MessageManager::callAsync (
        [weak = owner]
        {
            if (auto* manager = weak.get())
                manager->runAutoUpdates();
        });
    return jobHasFinished;
}
