/*
 * A pool job that posts runAutoUpdates through callAsyncWhileAlive, holding the manager by weak
 * reference only, and finishes at once.
 */
#include "products/TriggerAutoUpdatesJob.h"
#include "products/CallAsyncWhileAlive.h"

ProductManager::TriggerAutoUpdatesJob::TriggerAutoUpdatesJob (ProductManager& manager)
    : juce::ThreadPoolJob ("TriggerAutoUpdatesJob"), owner (&manager)
{
}

juce::ThreadPoolJob::JobStatus ProductManager::TriggerAutoUpdatesJob::runJob()
{
    Talmo::callAsyncWhileAlive (owner, [] (ProductManager& manager) { manager.runAutoUpdates(); });
    return jobHasFinished;
}
