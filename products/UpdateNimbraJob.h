#pragma once

#include "products/ProductManager.h"

/** Runs first in every download run: asks whether a newer version of this program is out before anything is
    downloaded. */
class ProductManager::UpdateNimbraJob : public juce::ThreadPoolJob
{
public:
    explicit UpdateNimbraJob (ProductManager& manager);

    JobStatus runJob() override;

    ProductManager& manager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNimbraJob)
};
