#pragma once

#include "products/ProductManager.h"

/** Uninstalls one product on the task pool: deletes the files of its list, removes its plug-in installations,
    tidies the folders it emptied and sets the product's status. */
class ProductManager::DeleteProductJob : public juce::ThreadPoolJob
{
public:
    /** `claimSerial`: the product's claim, handed back when the job ends, however it ends. */
    DeleteProductJob (ProductManager& owner, int productId, juce::uint64 claimSerial = 0);
    ~DeleteProductJob() override;

    JobStatus runJob() override;

    ProductManager& owner;
    const int productId;

private:
    const juce::uint64 claimSerial;
    const std::shared_ptr<RecordKeeper> keeper;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeleteProductJob)
};
