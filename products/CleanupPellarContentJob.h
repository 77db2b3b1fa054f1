#pragma once

#include "products/ProductManager.h"

/** Tidies the instrument's factory content below a presets folder, on the task pool. */
class ProductManager::CleanupPellarContentJob : public juce::ThreadPoolJob
{
public:
    explicit CleanupPellarContentJob (const juce::String& folder);

    JobStatus runJob() override;

    const juce::String folder;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CleanupPellarContentJob)
};
