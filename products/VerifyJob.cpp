#include "products/VerifyJob.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::VerifyJob::VerifyJob (ProductManager& owner, int id, bool deepCheck, bool updateWhenBroken)
    : juce::ThreadPoolJob ("VerifyJob"), manager (owner), productId (id), deep (deepCheck),
      autoUpdate (updateWhenBroken)
{
    const juce::ScopedLock sl (manager.liveJobsLock);
    manager.liveVerifyJobs.add (this);
}

ProductManager::VerifyJob::~VerifyJob()
{
    const juce::ScopedLock sl (manager.liveJobsLock);
    manager.liveVerifyJobs.removeFirstMatchingValue (this);
}

juce::ThreadPoolJob::JobStatus ProductManager::VerifyJob::runJob()
{
    // The file checks come with the verification work; until then the product only becomes idle again.
    Logging::logMessage ("VerifyJob: file checks are not available yet for product " + juce::String (productId),
                         Logging::info);
    return jobHasFinished;
}
