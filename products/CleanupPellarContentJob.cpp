/*
 * Runs pellarContentCleanup once on the stored presets folder as a pool job, then reports the job
 * finished.
 */
#include "products/CleanupPellarContentJob.h"

ProductManager::CleanupPellarContentJob::CleanupPellarContentJob (const juce::String& presetsFolder)
    : juce::ThreadPoolJob ("CleanupPellarContentJob"), folder (presetsFolder)
{
}

juce::ThreadPoolJob::JobStatus ProductManager::CleanupPellarContentJob::runJob()
{
    pellarContentCleanup (folder);
    return jobHasFinished;
}
