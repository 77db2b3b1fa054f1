#include "products/FirstRunJob.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::FirstRunJob::FirstRunJob (ProductManager& owner, const juce::String& familyName)
    : juce::ThreadPoolJob ("FirstRunJob"), family (familyName), manager (&owner), pendingGeneration (owner.pendingGeneration.load())
{
}

ProductManager::FirstRunJob::~FirstRunJob()
{
    // Removed or finished, the job no longer holds back the automatic updates.
    juce::MessageManager::callAsync (
        [weak = manager, generation = pendingGeneration]
        {
            if (auto* owner = weak.get())
                owner->endPendingRequest (generation);
        });
}

juce::ThreadPoolJob::JobStatus ProductManager::FirstRunJob::runJob()
{
    Logging::logMessage ("FirstRunJob: the first-run verification is not available yet for " + family, Logging::info);
    return jobHasFinished;
}
