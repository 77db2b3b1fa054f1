#include "products/CleanupPellarContentJob.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::CleanupPellarContentJob::CleanupPellarContentJob (const juce::String& presetsFolder)
    : juce::ThreadPoolJob ("CleanupPellarContentJob"), folder (presetsFolder)
{
}

juce::ThreadPoolJob::JobStatus ProductManager::CleanupPellarContentJob::runJob()
{
    Logging::logMessage ("CleanupPellarContentJob: the factory content clean-up is not available yet for " + folder,
                         Logging::info);
    return jobHasFinished;
}
