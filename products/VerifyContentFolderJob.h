#pragma once

#include "core/ElevatedFileOperations.h"
#include "products/ProductManager.h"

#include <memory>

/** Creates the registered folders that are missing with administrator rights, then tells the screens whether
    every one of them can now be used. */
class ProductManager::VerifyContentFolderJob : public juce::ThreadPoolJob
{
public:
    VerifyContentFolderJob (ProductManager& owner, std::unique_ptr<Talmo::ElevatedFileOperations> operations);

    JobStatus runJob() override;

    ProductManager& owner;
    std::unique_ptr<Talmo::ElevatedFileOperations> operations;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerifyContentFolderJob)
};
