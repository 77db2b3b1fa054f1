#pragma once

#include "products/ProductManager.h"

/** Works out one product's status again from its files on disk, on the task pool. */
class ProductManager::VerifyJob : public juce::ThreadPoolJob
{
public:
    VerifyJob (ProductManager& manager, int productId, bool deep, bool autoUpdate);
    ~VerifyJob() override;

    JobStatus runJob() override;

    ProductManager& manager;
    const int productId;
    const bool deep;
    const bool autoUpdate;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerifyJob)
};
