#include "products/ProductManager.h"

#include "core/Logging.h"
#include "products/QuitJob.h"
#include "products/TriggerAutoUpdatesJob.h"

#include <algorithm>

using Talmo::Logging;

// After a catalogue load: the first-run verification of every family not yet deep-verified, then the automatic
// updates, which wait until nothing that may still change product states is pending.

void ProductManager::startPostLoadTasks()
{
    bool queuedFirstRun = false;
    for (const auto& family : std::vector<juce::String> (families))
    {
        if (!readDeepVerified (family) && !postLoadFirstRuns.contains (family))
        {
            postLoadFirstRuns.add (family);
            queueFirstRunJob (family);
            queuedFirstRun = true;
        }
    }

    // The end of the last first-run job comes back here.
    if (queuedFirstRun)
        return;

    if (!autoUpdate || pendingRequests.load() != 0)
        return;

    taskPool.addJob (new TriggerAutoUpdatesJob (*this), true);
}

int ProductManager::beginPendingRequest()
{
    ++pendingRequests;
    return pendingGeneration.load();
}

void ProductManager::endPendingRequest (int generation)
{
    if (generation != pendingGeneration.load())
        return;

    if (pendingRequests.load() <= 0)
    {
        Logging::logMessage ("A pending request ended twice", Logging::error);
        return;
    }

    if (--pendingRequests == 0)
        startPostLoadTasks();
}

void ProductManager::runAutoUpdates()
{
    if (!getMissingDriveFamilies().ok)
        return;
    if (!createLibraryFolders())
        return;

    std::vector<int> outdated;
    for (auto id : productIds)
    {
        // The table may list an id twice; its one record is looked at once.
        if (!hasProduct (id) || std::find (outdated.begin(), outdated.end(), id) != outdated.end())
            continue;
        const auto& record = products.at (id);
        if (record.inDevelopment || record.status.load() != product::outdated)
            continue;
        Logging::logMessage ("Auto updating: " + record.displayName, Logging::warning);
        outdated.push_back (id);
    }

    std::stable_sort (outdated.begin(), outdated.end(), [this] (int a, int b) { return displayNameLess (a, b); });
    Logging::logMessage ("Automatic updates: " + juce::String ((int) outdated.size()) + " outdated", Logging::info);

    for (auto id : outdated)
        download (id, false);
}

void ProductManager::quitAfterJobs()
{
    taskPool.addJob (new QuitJob(), true);
}
