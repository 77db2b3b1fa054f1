#include "products/UpdateNimbraJob.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::UpdateNimbraJob::UpdateNimbraJob (ProductManager& owner)
    : juce::ThreadPoolJob ("UpdateNimbraJob"), manager (owner)
{
}

juce::ThreadPoolJob::JobStatus ProductManager::UpdateNimbraJob::runJob()
{
    // The self-update comes with its own work; until then the run goes straight on to its downloads.
    Logging::logMessage ("UpdateNimbraJob: not available yet", Logging::info);
    return jobHasFinished;
}
