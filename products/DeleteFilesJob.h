#pragma once

#include "products/ProductManager.h"

/** Deletes the leftovers the catalogue lists under "delete-list", on the task pool: files only, each strictly inside
    the folder of one of the allowed path variables. Failures are skipped silently. */
class ProductManager::DeleteFilesJob : public juce::ThreadPoolJob
{
public:
    DeleteFilesJob (ProductManager& owner, const juce::StringArray& paths, const juce::StringArray& allowedVariables);

    JobStatus runJob() override;

    ProductManager& owner;
    const juce::StringArray paths;
    const juce::StringArray allowedVariables;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeleteFilesJob)
};
