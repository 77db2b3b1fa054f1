/*
 * Recomputes one product's status on the pool and reports it back. The constructor and destructor
 * keep the job in the manager's live list under its lock. runJob waits for any file-list
 * hand-over, verifies the files, and stores status and completion in the record. The destructor
 * then posts endVerification with the product, the claim serial and whether a download should
 * follow, so a claim ends even when the job never ran.
 */
#include "products/VerifyJob.h"
#include "products/CallAsyncWhileAlive.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::VerifyJob::VerifyJob (ProductManager& owner, int id, bool deepCheck, bool updateWhenBroken,
                                      juce::ThreadPoolJob* parent, juce::uint64 serial)
    : juce::ThreadPoolJob ("VerifyJob"), manager (owner), productId (id), deep (deepCheck),
      autoUpdate (updateWhenBroken), runningJob (parent), claimSerial (serial),
      keeper (owner.keepRecords())
{
    const juce::ScopedLock sl (manager.liveJobsLock);
    manager.liveVerifyJobs.add (this);
}

ProductManager::VerifyJob::~VerifyJob()
{
    {
        const juce::ScopedLock sl (manager.liveJobsLock);
        manager.liveVerifyJobs.removeFirstMatchingValue (this);
    }

    // With no claim of its own, or once the message loop is stopping, nothing is posted; a job
    // removed before it ran posts with downloadAfter still false.
    if (claimSerial == 0 || juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    Talmo::callAsyncWhileAlive (&manager, [id = productId, serial = claimSerial, download = downloadAfter] (
                                              ProductManager& owner) { owner.endVerification (id, serial, download); });
}

bool ProductManager::VerifyJob::stopRequested() const
{
    // Either this job's pool or the parent job whose thread runs it can stop the check.
    return shouldExit() || (runningJob != nullptr && runningJob->shouldExit());
}

juce::ThreadPoolJob::JobStatus ProductManager::VerifyJob::runJob()
{
    auto* found = manager.findRecord (productId);
    if (found == nullptr)
        return jobHasFinished;

    auto& record = *found;

    // A list being replaced is handed over on the message thread; checking against half of it would be wrong. Once
    // none is on its way the check begins, and a list that arrives from then on waits for its end.
    for (;;)
    {
        {
            const juce::ScopedLock sl (manager.queueLock);
            // The busy flag is read under queueLock, so marking the claim as begun cannot
            // interleave with a list hand-over; the claim is marked only while its serial is still
            // the one this job ends.
            if (!record.fileListBusy.load())
            {
                if (const auto claim = manager.claims.find (productId);
                    claimSerial != 0 && claim != manager.claims.end() && claim->second.serial == claimSerial)
                    claim->second.begun = true;
                break;
            }
        }
        if (stopRequested())
            return jobHasFinished;
        juce::Thread::sleep (1);
    }

    const auto previousStatus = record.status.load();
    const auto previousCompletion = record.completion.load();
    bool downloadProduct = false;

    const auto minWin = juce::String::fromUTF8 (record.minWin.c_str());
    juce::int64 expectedTotal = 0;
    // The expected size is the sum of the listed file sizes, for example files of 100, 200 and 300
    // bytes give 600.
    for (const auto& file : record.files)
        expectedTotal += file.size;

    if (minWin.isNotEmpty() && !manager.checkOsVersion (minWin))
    {
        Logging::logMessage (record.displayName + " is incompativle with your OS Version", Logging::error);
        record.status = product::incompatible;
        record.completion = 0.0;
        manager.makeIdle (record);
    }
    else if (record.totalLength == 0)
    {
        Logging::logMessage (juce::String (productId) + " is not available", Logging::error);
        record.status = product::notAvailable;
        record.completion = 0.0;
        manager.makeIdle (record);
    }
    else
    {
        if (deep)
        {
            // The screens show this check's progress from the moment it is verifying, not what an earlier one
            // (stopped half-way) left behind.
            record.verifyProgress = 0.0;
            record.activity = product::verifying;
            manager.sendStateUpdate (productId);
        }

        // The third argument is true only when the product was last seen as not installed.
        const auto result = manager.verifyFiles (record, deep, previousStatus == product::notInstalled,
                                                 [this] { return stopRequested(); });
        manager.makeIdle (record);

        if (result.stopped)
        {
            // A stop (sign-in, content move, cancel) says nothing about the product: what was seen before holds.
            record.status = previousStatus;
            record.completion = previousCompletion;
        }
        else
        {
            // Downloads are queued only when both this job and the manager allow them and no stop
            // request has come meanwhile.
            const bool updates = autoUpdate && manager.autoUpdate && !stopRequested();

            if (updates)
            {
                for (auto requiredId : record.requirements)
                {
                    const auto* required = manager.findRecord (requiredId);
                    if (required == nullptr)
                        continue;
                    // A requirement's status is taken as it stands in its record, without
                    // verifying it again here.
                    const auto requiredStatus = required->status.load();
                    if (requiredStatus != product::outdated && requiredStatus != product::notInstalled)
                        continue;

                    Talmo::callAsyncWhileAlive (&manager, [requiredId] (ProductManager& owner)
                                                { owner.download (requiredId, false); });
                }
            }

            auto status = (int) product::notInstalled;
            // Any good or broken file counts as installed, and anything short of all listed files
            // good, the exact byte total and no broken file makes it outdated. With 600 expected
            // bytes, 2 of 3 files good, 300 bytes good and none broken, the status is outdated and
            // completion is 0.5.
            if (result.filesGood != 0 || result.filesBroken > 0)
            {
                status = product::installed;
                if (result.filesGood < (int) record.files.size() || result.bytesGood != expectedTotal ||
                    result.filesBroken != 0)
                {
                    if (result.bytesGood != expectedTotal)
                        Logging::logMessage (record.displayName +
                                                 ": Total length incorrect: " + juce::String (result.bytesGood) +
                                                 " vs " + juce::String (expectedTotal),
                                             Logging::error);
                    if (result.filesBroken != 0)
                        Logging::logMessage (record.displayName +
                                                 ": Files broken: " + juce::String (result.filesBroken),
                                             Logging::error);
                    status = product::outdated;
                    downloadProduct = updates;
                }
            }

            record.completion = expectedTotal > 0 ? (double) result.bytesGood / (double) expectedTotal : 0.0;
            record.status = status;
        }
    }

    // Read by the destructor, which passes it on when the claim ends.
    downloadAfter = downloadProduct;
    manager.sendStateUpdate (productId);
    return jobHasFinished;
}
