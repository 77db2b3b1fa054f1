#pragma once

#include "products/ProductManager.h"

/** Uninstalls one product on the task pool: deletes the files of its list, removes its plug-in installations,
    tidies the folders it emptied and sets the product's status. */
class ProductManager::DeleteProductJob : public juce::ThreadPoolJob
{
public:
    DeleteProductJob (ProductManager& owner, int productId);

    JobStatus runJob() override;

    ProductManager& owner;
    const int productId;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeleteProductJob)
};
