#pragma once

#include "products/ProductManager.h"

/** Reads a product's cached file list on the task pool and hands it to the manager. */
class ProductManager::UpdateFileListJob : public juce::ThreadPoolJob
{
public:
    UpdateFileListJob (ProductManager& manager, product::Instance& product, const juce::File& cacheFile);

    JobStatus runJob() override;

private:
    ProductManager& manager;
    product::Instance& product;
    juce::File cacheFile;
    const std::shared_ptr<RecordKeeper> keeper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateFileListJob)
};
