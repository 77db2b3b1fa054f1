#include "products/UpdateFileListJob.h"

ProductManager::UpdateFileListJob::UpdateFileListJob (ProductManager& owner, product::Instance& record,
                                                      const juce::File& file)
    : juce::ThreadPoolJob ("UpdateFileListJob"), manager (owner), product (record), cacheFile (file),
      keeper (owner.keepRecords())
{
}

juce::ThreadPoolJob::JobStatus ProductManager::UpdateFileListJob::runJob()
{
    // A missing or unreadable file reads as empty text, which updateFileList refuses quietly.
    manager.updateFileList (product, cacheFile.loadFileAsString());
    return jobHasFinished;
}
