#include "products/FirstRunJob.h"
#include "products/CallAsyncWhileAlive.h"
#include "products/VerifyJob.h"

#include "core/Logging.h"

using Talmo::Logging;

namespace
{
constexpr int progressIntervalMs = 250;
}

/** The timer lives on the message thread only: it is made, stopped and deleted there, so a callback can never run
    against a job that the pool thread has already deleted. */
class ProductManager::FirstRunJob::ProgressTimer : public juce::Timer
{
public:
    explicit ProgressTimer (std::shared_ptr<Progress> progressState) : state (std::move (progressState)) {}
    void timerCallback() override { sendProgress (*state); }

private:
    std::shared_ptr<Progress> state;
};

ProductManager::FirstRunJob::FirstRunJob (ProductManager& manager_, const juce::String& familyName)
    : juce::ThreadPoolJob ("FirstRunJob"), family (familyName), owner (manager_), manager (&manager_),
      keeper (manager_.keepRecords()), pendingGeneration (manager_.pendingGeneration.load())
{
    state->manager = manager;
}

ProductManager::FirstRunJob::~FirstRunJob()
{
    // Ended, or removed before it ran (a sign-in, a content move): it no longer holds back the automatic updates.
    endPendingRequest();
}

void ProductManager::FirstRunJob::endPendingRequest()
{
    if (requestEnded.exchange (true))
        return;

    // The count is the manager's, changed on the message thread; a reset in between makes this end count for nothing.
    Talmo::callAsyncWhileAlive (manager, [generation = pendingGeneration] (ProductManager& owner)
                                { owner.endPendingRequest (generation); });
}

void ProductManager::FirstRunJob::sendProgress (Progress& progressState)
{
    auto* m = progressState.manager.get();
    if (m == nullptr)
        return;

    double sum = 0.0;
    for (auto& [id, value] : progressState.progress)
    {
        if (m->hasProduct (id))
            value = m->products.at (id).verifyProgress.load();
        sum += value;
    }

    const auto count = progressState.progress.empty() ? 1.0 : (double) progressState.progress.size();
    m->sendActionMessage ("firstrun:status:" + juce::String (sum / count));
}

void ProductManager::FirstRunJob::timerCallback()
{
    sendProgress (*state);
}

juce::ThreadPoolJob::JobStatus ProductManager::FirstRunJob::runJob()
{
    Logging::logMessage ("First run check of family: " + family, Logging::info);

    std::vector<int> ids;
    {
        const juce::ScopedReadLock sl (owner.productsLock);
        for (auto id : owner.productIds)
        {
            const auto found = owner.products.find (id);
            if (found == owner.products.end())
                continue;
            const auto& record = found->second;
            // The service writes a product's family text in its own case: the family's page decides what is its.
            if (owner.getRegisteredFamily (record) == family && record.status.load() == product::outdated &&
                std::find (ids.begin(), ids.end(), id) == ids.end())
            {
                ids.push_back (id);
                state->progress[id] = 0.0;
            }
        }
    }

    // The timer belongs to the message thread; these posts keep their order, so it stops after it started.
    std::shared_ptr<std::unique_ptr<ProgressTimer>> timer;
    if (!ids.empty())
    {
        timer = std::make_shared<std::unique_ptr<ProgressTimer>>();
        juce::MessageManager::callAsync (
            [timer, progressState = state]
            {
                *timer = std::make_unique<ProgressTimer> (progressState);
                (*timer)->startTimer (progressIntervalMs);
            });

        owner.sendActionMessage ("firstrun:start");
        for (auto id : ids)
        {
            if (shouldExit())
                break;

            // The product may have been taken by another job since it was collected: it is looked at again, and a
            // busy one is checked once that job has ended.
            juce::uint64 serial = 0;
            juce::String name;
            {
                const juce::ScopedLock sl (owner.queueLock);
                auto* record = owner.findRecord (id);
                if (record == nullptr || record->status.load() != product::outdated)
                    continue;
                name = record->displayName;
                serial = owner.claimVerificationLocked (id, true, false);
            }

            if (serial == 0)
            {
                Logging::logMessage ("First run verify of " + name + " waits for its running job", Logging::info);
                continue;
            }

            Logging::logMessage ("First run verify of: " + name, Logging::info);
            VerifyJob verification (owner, id, true, false, this, serial);
            verification.runJob();
        }
        owner.sendActionMessage ("firstrun:end");
    }

    bool stopped = shouldExit();
    if (!stopped)
    {
        // The settings file is shared with the message thread; a stop request gives up waiting for it.
        const juce::MessageManagerLock lock (this);
        if (lock.lockWasGained())
            owner.writeDeepVerified (family);
        else
            stopped = true;
    }

    endPendingRequest();

    if (timer != nullptr)
        juce::MessageManager::callAsync ([timer] { timer->reset(); });

    return jobHasFinished;
}
