#include "products/DownloadJob.h"
#include "products/CallAsyncWhileAlive.h"
#include "products/VerifyJob.h"

#include "core/CurlInputStream.h"
#include "core/LibraryDrives.h"
#include "core/Logging.h"
#include "core/OverwriteFile.h"
#include "core/platform/Volumes.h"

#include <cerrno>
#include <random>

using Talmo::Logging;

namespace
{
constexpr int maxAttempts = 5;
constexpr int triesPerTransfer = 5;
constexpr int fileListTimeoutMs = 5000;
constexpr juce::uint32 driveCheckIntervalMs = 100;
const juce::String productVersion{JUCE_APPLICATION_VERSION_STRING};
const juce::String productPlatform{"windows"};

/** What a transfer's callback remembers between its calls: the last try's figures are gone by the time the engine
    reports that try as failed. */
struct TransferState
{
    juce::File target;
    bool installer = false;
    int failedTries = 0;
    juce::int64 lastBytes = 0;
    juce::uint32 lastCrc = 0;
    int folderError = 0; // why the target's folder could not be made, 0 when it is there
};
} // namespace

/** The job's exit signal arrives on the thread that stops the job: the request it cancels may be waiting in connect
    or read on the job's thread. */
struct ProductManager::DownloadJob::RequestCanceller : public juce::Thread::Listener
{
    explicit RequestCanceller (Talmo::CurlInputStream& request) : stream (request) {}
    void exitSignalSent() override { stream.cancel(); }
    Talmo::CurlInputStream& stream;
};

ProductManager::DownloadJob::DownloadJob (ProductManager& owner, int id, juce::uint64 serial)
    : juce::ThreadPoolJob ("DownloadJob"), manager (owner), productId (id), claimSerial (serial),
      keeper (owner.keepRecords())
{
    {
        const juce::ScopedLock sl (manager.liveJobsLock);
        manager.liveDownloadJobs.add (this);
    }

    auto* found = manager.findRecord (productId);
    if (found == nullptr)
        return;

    auto& product = *found;
    const juce::ScopedLock sl (manager.queueLock);

    product.urls.clear();
    manager.queue.add ({&product, QueueEntry::download});
    manager.sendQueueSizeChange (manager.queue.size());
    product.activity = product::queued;
    manager.sendActionMessage ("flash:queued:" + juce::String (productId));
    manager.sendStateUpdate (productId);
    manager.addToBatchLocked (product);
}

ProductManager::DownloadJob::~DownloadJob()
{
    {
        const juce::ScopedLock sl (manager.liveJobsLock);
        manager.liveDownloadJobs.removeFirstMatchingValue (this);
    }

    // A job taken out of the pool before it ran (stopping all jobs, a sign-in, a content move) never downloaded
    // anything: it ends as a cancellation, not as a finished download.
    if (!started)
        cancelled = true;

    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    const bool ended = cancelled.load() || failed;

    // The product's status has to be worked out again once the product is idle (a verification asked for while it
    // is busy would be refused): after a failed list request deeply, and after a good download of the main product
    // whose installer did not run (its installer job would otherwise have done it).
    const bool verifyAfter =
        listFetchFailed || (!ended && !installerStarted && record != nullptr && record->category == "main");
    const bool deepAfter = listFetchFailed;

    Talmo::callAsyncWhileAlive (&manager,
                                [id = productId, serial = claimSerial, ended, remove = removeFilesOnCancel.load(),
                                 verifyAfter, deepAfter] (ProductManager& owner)
                                { owner.endDownload (id, serial, ended, remove, verifyAfter, deepAfter); });
}

juce::ThreadPoolJob::JobStatus ProductManager::DownloadJob::runJob()
{
    started = true;

    record = manager.findRecord (productId);
    if (record == nullptr)
    {
        Logging::logMessage ("Invalid product id: " + juce::String (productId), Logging::error);
        failed = true;
        return jobHasFinished;
    }

    name = record->displayName;

    // A drive taken away and its folders made again on the disk below look like the library folder: only the file
    // system tells them apart.
    libraryMount = Talmo::getMountIdentityOfNearestExisting (getLibraryFolder());
    Talmo::LibraryDrives::remember (getLibraryFolder());

    // Files written again are no longer damaged; however the job ends, the next start must know it.
    const juce::ScopeGuard saveDamageMarks{[this] { manager.damageMarks.save (productId); }};

    const auto text = fetchFileList();
    if (text.isEmpty() || shouldExit())
    {
        if (shouldExit())
            cancelled = true;
        return jobHasFinished;
    }

    processFileList (text);

    const auto contentComplete = [this]
    {
        for (const auto& file : record->files)
            if (!file.isInstaller() && !file.verified)
                return false;
        return true;
    };

    for (int attempt = 1; attempt <= maxAttempts && !shouldExit(); ++attempt)
    {
        Logging::logMessage (name + ": Download Attempt " + juce::String (attempt), Logging::info);

        if (!downloadFiles())
        {
            Logging::logMessage (name + ": Failed to download", Logging::error);
            break;
        }

        // A file that cannot be written ends the download at once: the whole queue is being cancelled.
        if (queueCancelRequested)
            break;

        manager.verifyFiles (*record, false, true, [this] { return shouldExit(); });

        if (contentComplete() || cancelled)
            break;
    }

    if (queueCancelRequested)
    {
        waitForQueueCancel();
        return jobHasFinished;
    }

    // Asked to exit by the pool: stopping all jobs or a reset took the download away, which is a cancellation.
    if (shouldExit())
    {
        cancelled = true;
        return jobHasFinished;
    }

    if (record->category != "main")
        VerifyJob (manager, productId, false, false, this).runJob();

    if (!contentComplete() || installerFailed || transferFailed)
        failDownload (false, false);

    if (!failed && !cancelled)
        Logging::logMessage (name + ": Download completed successfully", Logging::info);

    return jobHasFinished;
}

void ProductManager::DownloadJob::waitForQueueCancel()
{
    // The queue is cancelled on the message thread, this job last of all. Ending before that would let the pool
    // start the next queued download, which is meant to be cancelled, not begun.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (!cancelled && !shouldExit() && juce::Time::getMillisecondCounter() < deadline &&
           !juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        juce::Thread::sleep (5);
}

juce::URL ProductManager::DownloadJob::getFileListAddress (const ProductManager& owner, int id)
{
    return juce::URL (owner.serverLogin.baseUrl + "/products/urls/" + productVersion + "/" + productPlatform + "/" +
                      juce::String (id) + "/");
}

juce::String ProductManager::DownloadJob::requestFileList (ProductManager& manager, int productId,
                                                          juce::ThreadPoolJob& job, int* status)
{
    Talmo::CurlInputStream stream (getFileListAddress (manager, productId), false);
    stream.withExtraHeaders (manager.serverLogin.getCookieHeader()).withConnectionTimeout (fileListTimeoutMs);

    // A stop asked before the canceller was listening is seen here; one asked later cancels the request.
    RequestCanceller canceller (stream);
    job.addListener (&canceller);
    const juce::ScopeGuard stopListening{[&job, &canceller] { job.removeListener (&canceller); }};
    if (job.shouldExit())
        stream.cancel();

    juce::String text;
    if (stream.connect (nullptr))
    {
        if (status != nullptr)
            *status = stream.getStatusCode();

        // Only a whole 200 reply is a file list: an error reply may well be JSON too.
        if (stream.getStatusCode() == 200)
        {
            text = stream.readEntireStreamAsString();
            if (!stream.wasTransferComplete())
                text = {};
        }
    }
    return text;
}

juce::String ProductManager::DownloadJob::fetchFileList()
{
    record->activity = product::downloading;
    manager.sendActionMessage ("flash:download:" + juce::String (productId));
    manager.sendStateUpdate (productId);

    juce::String text;
    int status = -1;

    if (!cancelled)
    {
        text = requestFileList (manager, productId, *this, &status);

        // A request cut short by a stop is no failure of the list: the job simply ends.
        if (shouldExit() || cancelled)
            return {};

        if (text.isEmpty())
            Logging::logMessage (name + ": File list request failed (status " + juce::String (status) + ") " +
                                     getFileListAddress (manager, productId).toString (false),
                                 Logging::error);
    }

    const auto applied = std::make_shared<std::atomic<bool>> (false);
    if (text.isNotEmpty() && manager.updateFileList (*record, text, claimSerial, applied))
    {
        // The message thread applies the new list; nothing here may read the files before it has.
        while (!applied->load() && !shouldExit() && !cancelled)
            juce::Thread::sleep (2);
        return text;
    }

    listFetchFailed = true;
    manager.sendActionMessage ("flash:failed:" + juce::String (productId));
    failed = true;
    return {};
}

void ProductManager::DownloadJob::processFileList (const juce::String& text)
{
    auto list = juce::JSON::parse (text);
    if (auto* object = list.getDynamicObject())
    {
        // The download addresses are handed out per request and never kept.
        object->removeProperty ("urls");
        const auto cache = getCachedFileListFile (productId);
        cache.getParentDirectory().createDirectory();
        if (!Talmo::overwriteFile (cache, juce::JSON::toString (list, false, 15)))
            Logging::logMessage ("Write failed: " + cache.getFullPathName(), Logging::error);
    }

    manager.verifyFiles (*record, false, true, [this] { return shouldExit(); });

    int queued = 0;
    const juce::ScopedLock sl (manager.queueLock);
    for (auto& file : record->files)
    {
        if (file.verified)
        {
            if (!file.isInstaller())
                file.bytesDownloaded = file.size;
            continue;
        }

        file.batch = manager.downloadBatch;
        ++queued;
    }

    if (queued > 0)
        Logging::logMessage (juce::String (queued) + " files queued for download ", Logging::info);
}

bool ProductManager::DownloadJob::downloadFiles()
{
    transferFailed = false;

    if (manager.downloadTransfers == nullptr)
    {
        manager.downloadTransfers = std::make_unique<Talmo::MultiplexedCurl> (manager.parallelTransfers);
        manager.downloadTransfers->userAgent = "nimbra/" + productVersion;
    }

    auto& engine = *manager.downloadTransfers;
    engine.onSpeed = [this] (double bytesPerSecond) { manager.downloadSpeed = bytesPerSecond; };
    engine.shouldGiveUp = [this] (int status)
    {
        // 404 and 499 or more may pass; any other refusal will not change by asking again.
        if (status == 404 || status >= 499)
            return false;
        transferFailed = true;
        return true;
    };
    engine.shouldCancel = [this] { return isStopping() || isLibraryDriveGone(); };
    engine.maxTries = triesPerTransfer;
    engine.setMaxConcurrentStreams (manager.parallelTransfers);

    presentFolders.clear();
    lastDriveCheck = juce::Time::getMillisecondCounter();

    std::vector<std::pair<product::Filesystem::File*, juce::String>> pairs;
    for (auto& file : record->files)
    {
        if (file.isInstaller())
        {
            // An installer handed over in an earlier attempt is running or has run: never start it twice.
            if (installerStarted)
                continue;
        }
        else if (file.verified)
        {
            continue;
        }

        const auto found = record->urls.find ((int) (juce::uint32) file.crc32c);
        if (found == record->urls.end() || found->second.empty())
        {
            Logging::logMessage ("Download URL missing for: " + juce::String::fromUTF8 (file.name.c_str()),
                                 Logging::error);
            if (file.isInstaller())
                installerFailed = true;
            continue;
        }
        pairs.emplace_back (&file, juce::String::fromUTF8 (found->second.c_str()));
    }

    std::shuffle (pairs.begin(), pairs.end(), std::mt19937 (std::random_device{}()));

    for (auto& [file, address] : pairs)
        addUrl (engine, *file, address);

    engine.performAll();

    engine.onSpeed = nullptr;
    engine.shouldGiveUp = nullptr;
    engine.shouldCancel = nullptr;

    if (const auto error = engine.getLastError(); error.isNotEmpty())
        Logging::logMessage (error, Logging::error);

    // The last download of the run lets its connections go.
    if (manager.downloadPool.getNumJobs() <= 1)
        manager.downloadTransfers.reset();

    return !transferFailed;
}

void ProductManager::DownloadJob::addUrl (Talmo::MultiplexedCurl& engine, product::Filesystem::File& file,
                                          juce::String address)
{
    const auto fileName = juce::String::fromUTF8 (file.name.c_str());
    auto state = std::make_shared<TransferState>();
    state->installer = file.isInstaller();

    if (state->installer)
    {
        // A plug-in already at the product's version in every format needs no installer: it counts as received.
        if (manager.isPluginCurrent (*record))
        {
            file.bytesDownloaded = file.size;
            manager.updateProgress (*record);
            return;
        }
        installerFailed = false;
    }

    state->target = manager.resolveServicePath (fileName, name);
    if (state->target == juce::File())
    {
        // Refused paths are logged by the resolver; the file cannot arrive, which fails the download.
        if (state->installer)
            installerFailed = true;
        return;
    }

    const auto folder = state->target.getParentDirectory();

    // A drive taken away leaves its mount point, and the folders of an earlier run there perhaps, on the disk below:
    // nothing is made or written there, and nothing more is begun once the download has failed. Each folder is asked
    // about once an attempt: every folder on its path is looked at each time.
    if (queueCancelRequested)
        return;

    if (presentFolders.count (folder.getFullPathName()) == 0)
    {
        if (isDriveGone (folder))
        {
            failDownload (true, !state->installer);
            return;
        }
        presentFolders.insert (folder.getFullPathName());
    }

    // A download killed earlier (a crash, a power cut) leaves its unfinished files where these go: nobody else
    // ever removes them. Files that are being written now stay.
    if (sweptFolders.insert (folder.getFullPathName()).second)
        Talmo::BackgroundFileWriter::Stream::removeLeftoverFiles (folder);

    // A folder that cannot be made shows as a write failure of the transfer; its cause is the folder's, since the
    // file then only fails for want of the folder. One that leads nowhere (through a link to nothing, onto a drive
    // that no longer answers) fails the download at once, as a drive gone does: no rights would make it.
    state->folderError = Talmo::createFolder (folder);
    if (Talmo::isFolderUnreachable (state->folderError))
    {
        const auto library = getLibraryFolder();
        unreachableFolder = library.isDirectory() ? folder : library;
        failDownload (true, true);
        return;
    }

    auto& transfer = engine.addTransfer (
        juce::URL (address), state->target,
        [this, &file, state, fileName] (Talmo::MultiplexedCurl::Transfer& t)
        {
            if (t.failedTries != state->failedTries)
            {
                // A try has failed: say why, with the figures of the body that was refused.
                state->failedTries = t.failedTries;
                const auto where = t.url.toString (false);

                if (t.errorText.startsWith ("Corrupt body") && state->lastBytes != file.size)
                    Logging::logMessage ("wrong size: " + where + " (expected: " + juce::String (file.size) +
                                             " / actual: " + juce::String (state->lastBytes) + ")",
                                         Logging::error);
                else if (t.errorText.startsWith ("Corrupt body"))
                    Logging::logMessage ("wrong crc: " + where +
                                             " (expected: " + juce::String ((juce::uint32) file.crc32c) +
                                             " / actual: " + juce::String (state->lastCrc) + ")",
                                         Logging::error);
                else
                    Logging::logMessage (t.errorText + ": " + fileName, Logging::error);
            }
            else if (!t.done)
            {
                state->lastBytes = t.bytesReceived;
                state->lastCrc = t.crc32c;
            }

            // A file whose write failed has to come again whole: nothing of it counts as received, also not in
            // what a full disk is reported to need.
            file.bytesDownloaded = t.done && t.ok ? file.size : t.sinkError.isNotEmpty() ? 0 : t.bytesReceived;

            if (t.done)
            {
                if (t.ok)
                {
                    completeFile (file, t);
                }
                else if (t.sinkError.isNotEmpty())
                {
                    Logging::logMessage ("Write failed: " + state->target.getFullPathName(), Logging::error);
                    const auto cause = state->folderError != 0 ? state->folderError : t.sinkErrorCode;
                    const bool diskFull = cause == ENOSPC || cause == EDQUOT;
                    failDownload (true, !state->installer && !diskFull, diskFull);
                }
                else if (state->installer)
                {
                    installerFailed = true;
                }
            }

            manager.updateProgress (*record);
        });

    transfer.expectedSize = file.size;
    transfer.checkCrc32c = true;
    transfer.expectedCrc32c = (juce::uint32) file.crc32c;
}

void ProductManager::DownloadJob::completeFile (product::Filesystem::File& file,
                                                Talmo::MultiplexedCurl::Transfer& transfer)
{
    // The engine has checked size and CRC-32C and renamed the file into place: what is there is the good file.
    const auto path = transfer.sinkFile;

    if (file.isInstaller())
    {
        file.verified = true;
        file.sizeOnDisk = file.size;
        installerStarted = true;
        installerFailed = false;
        manager.startInstaller (path, productId);
        return;
    }

    file.verified = false;
    manager.damageMarks.mark (productId, file.name, false);

    if (file.modificationTime != juce::Time() && !path.setLastModificationTime (file.modificationTime))
        Logging::logMessage ("Set date failed: " + path.getFullPathName(), Logging::error);
}

void ProductManager::DownloadJob::failDownload (bool cancelAll, bool permissionError, bool diskFull)
{
    // Several files of one folder fail to write together: the whole queue is cancelled, and the user told, once.
    if (queueCancelRequested)
        return;
    queueCancelRequested = cancelAll;
    failed = true;

    if (record == nullptr)
    {
        Logging::logMessage ("Invalid product id: " + juce::String (productId), Logging::error);
        return;
    }

    const auto displayName = record->displayName;

    if (!cancelled)
    {
        // A file that cannot be written to a drive that has been taken away fails for want of the drive; neither
        // rights nor room would help.
        if (unreachableFolder != juce::File())
        {
            Logging::logMessage (name + ": the folder cannot be made: " + unreachableFolder.getFullPathName(),
                                 Logging::error);
            manager.sendError ("Library folder not found: \n" + unreachableFolder.getFullPathName());
        }
        else if (const auto library = getLibraryFolder(); (permissionError || diskFull) && isDriveGone (library))
        {
            Logging::logMessage (name + ": the drive of the library folder is not there: " + library.getFullPathName(),
                                 Logging::error);
            manager.sendError ("Library folder not found: \n" + library.getFullPathName());
        }
        else if (diskFull)
        {
            // What is free now, and what this product still needs: a file cut short has to come again whole.
            juce::int64 need = 0;
            for (const auto& file : record->files)
                if (file.bytesDownloaded.load() != file.size)
                    need += file.size;
            manager.sendNoSpaceError (manager.getFamilyFolder (manager.getRegisteredFamily (*record)), need);
        }
        else if (permissionError)
        {
            const auto folder = manager.readLibraryFolder (manager.getRegisteredFamily (*record)).getFullPathName();
            manager.sendActionMessage ("permission_error:" + folder + ":Failed to download *" + displayName +
                                       "*.\n\nTalmo Nimbra can not create files in *" + folder +
                                       "*.\n\nEnsure you have write access to this folder and try again.");
        }
        else
        {
            manager.sendError ("Failed to download \"" + displayName + "\".");
        }
    }

    juce::Array<int> ids;
    {
        const juce::ScopedLock sl (manager.queueLock);
        for (const auto& entry : manager.queue)
            ids.add (entry.product->id);
    }

    Talmo::callAsyncWhileAlive (&manager,
                                [id = productId, ids, cancelAll] (ProductManager& owner)
                                {
                                    if (cancelAll)
                                    {
                                        // Without the queue lock: cancelling waits for a running job, which may
                                        // need the lock meanwhile.
                                        for (int i = ids.size(); --i >= 0;)
                                            owner.cancelDownload (ids[i], false);
                                        return;
                                    }

                                    owner.cancelDownload (id, false);
                                    owner.sendActionMessage ("flash:failed:" + juce::String (id));
                                });
}

juce::File ProductManager::DownloadJob::getLibraryFolder() const
{
    const auto folder = manager.getFamilyFolder (manager.getRegisteredFamily (*record));
    return juce::File::isAbsolutePath (folder) ? juce::File (folder) : juce::File();
}

bool ProductManager::DownloadJob::isLibraryDriveGone()
{
    // Files still to begin would go into what the drive's mount point leaves on the disk below. The engine asks on
    // every pass of its loop; the drive is looked at every so often.
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastDriveCheck < driveCheckIntervalMs)
        return false;
    lastDriveCheck = now;

    if (!isDriveGone (getLibraryFolder()))
        return false;

    failDownload (true, true);
    return true;
}

bool ProductManager::DownloadJob::isDriveGone (const juce::File& folder) const
{
    // A folder in the library goes onto the library's drive: an empty library is not taken for a mount point.
    if (Talmo::LibraryDrives::isDriveMissing (folder, getLibraryFolder()))
        return true;

    if (!libraryMount.has_value())
        return false;

    const auto now = Talmo::getMountIdentityOfNearestExisting (getLibraryFolder());
    return now.has_value() && !now->isSameMountAs (*libraryMount);
}
