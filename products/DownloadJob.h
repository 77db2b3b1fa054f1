#pragma once

#include "products/ProductManager.h"

/** Fetches one product's file list and files on the download pool. Construction queues the product; the end of the
    job, however it ends, reaches the message thread as ProductManager::finishDownload. */
class ProductManager::DownloadJob : public juce::ThreadPoolJob
{
public:
    DownloadJob (ProductManager& manager, int productId);
    ~DownloadJob() override;

    JobStatus runJob() override;

    ProductManager& manager;
    const int productId;
    bool failed = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> removeFilesOnCancel{false};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadJob)
};
