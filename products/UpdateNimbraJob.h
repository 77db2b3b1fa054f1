#pragma once

#include "products/AutoUpdater.h"
#include "products/ProductManager.h"

/** Runs first in every download run, before any file of the run is fetched: asks whether a newer version of this
    program is out. When one is, the user is told, the update is downloaded and started (which quits the
    application) and the downloads of the run are cancelled. */
class ProductManager::UpdateNimbraJob : public juce::ThreadPoolJob
{
public:
    explicit UpdateNimbraJob (ProductManager& manager);

    JobStatus runJob() override;

    ProductManager& manager;
    Talmo::AutoUpdater updater;

private:
    /** Sleeps for the time in short steps; false when the pool asked the job to end meanwhile. */
    bool pause (int milliseconds);

    /** Cancels every queued download on the message thread and waits until that has happened, so that the pool
        never starts a download of this run. */
    void cancelRun();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNimbraJob)
};
