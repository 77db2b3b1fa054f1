#include "products/ProductManager.h"
#include "products/ApplicationHooks.h"

#include "core/ApplicationDataFolder.h"
#include "core/Logging.h"
#include "core/OverwriteFile.h"
#include "core/SystemUtilities.h"
#include "core/Toasts.h"
#include "core/VarIterator.h"
#include "core/platform/SpecialFolders.h"
#include "products/UserContentMoves.h"

#include <algorithm>

using Talmo::Logging;

namespace
{
constexpr int poolStopTimeoutMs = 5000;

juce::File lastKnownStateFile()
{
    return Talmo::getApplicationDataFolder().getChildFile ("lastKnownState.json");
}

/** The user files of an instrument that once lived beside its settings and now belong in its user folder. */
bool isInstrumentUserFile (const juce::String& name)
{
    return Talmo::userDataFileNames().contains (name, true) || Talmo::userContentFolderNames().contains (name, true);
}
} // namespace

ProductManager::ProductManager (Talmo::ServerLogin& login, Talmo::JsonFile& applicationSettings)
    : serverLogin (login), settings (applicationSettings)
{
    // Worker threads post behind weak references; making the shared pointer here, on the message thread, keeps
    // them from racing to create it.
    juce::WeakReference<ProductManager> (this);

    migrateInstrumentUserFiles ("PELLAR");
    migrateInstrumentUserFiles ("STELMOR");
    setBuiltInPathVariables();
    readLastKnownStates();
}

ProductManager::~ProductManager()
{
    // Plug-in questions asked on threads of their own use the notifications: they end before anything goes.
    pluginQuestionsEnding = true;
    while (runningPluginQuestions.load() > 0)
        juce::Thread::sleep (5);

    writeLastKnownStates();
    Talmo::hideAllToasts();
    stopAllJobs();

    // Every job of these pools stops when asked, so waiting for them ends; a job left running would use the queue,
    // the transfers and the records after they are gone. A running installer is not stopped halfway: it is waited
    // for, as it ends on its own.
    for (auto* pool : {&taskPool, &downloadPool, &installerPool})
        while (!pool->removeAllJobs (true, poolStopTimeoutMs))
            Logging::logMessage ("Still waiting for the jobs to stop", Logging::warning);

    // A pool counts a job as gone before it has deleted it, and a job's destructor still reaches this manager. Every
    // job holds a record keeper until its end: the manager waits until none is held (bounded, should one hang).
    const auto jobsStillHoldKeepers = [this]
    {
        for (const auto& keeper : retiredKeepers)
            if (!keeper.expired())
                return true;
        return recordKeeper.use_count() > 1;
    };
    for (int waited = 0; jobsStillHoldKeepers() && waited < poolStopTimeoutMs; ++waited)
        juce::Thread::sleep (1);

    // Marks whose save failed while the jobs ran get one more try.
    damageMarks.saveAll();

    masterReference.clear();
    downloadTransfers.reset();
    cancelPendingUpdate();
}

void ProductManager::setBuiltInPathVariables()
{
    using Talmo::SpecialFolder;
    setPathVariable ("$tmp$", Talmo::getSpecialFolder (SpecialFolder::temp).getFullPathName());
    // The shared folder must exist: automatic downloads write into it without making folders, and the check after an
    // elevation counts it among the folders that have to be there.
    const auto shared = Talmo::getSpecialFolder (SpecialFolder::commonApplicationData).getChildFile ("Talmo");
    shared.createDirectory();
    setPathVariable ("$app$", shared.getFullPathName());
}

void ProductManager::migrateInstrumentUserFiles (const juce::String& family)
{
    const auto oldFolder = Talmo::oldInstrumentFolder (family);
    const auto stored = readUserFolder (family);

    if (stored == juce::File() || !oldFolder.isDirectory() || stored.isDirectory() || !isOnAvailableDrive (stored))
        return;

    stored.createDirectory();

    for (const auto& child : oldFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        if (!isInstrumentUserFile (child.getFileName()))
            continue;

        const auto target = stored.getChildFile (child.getFileName());
        if (child.moveFileTo (target))
            continue;

        // A folder cannot be renamed onto another volume: copy it, and leave the original where it was.
        if (child.isDirectory())
            child.copyDirectoryTo (target);
        else
            child.copyFileTo (target);
    }
}

void ProductManager::readLastKnownStates()
{
    const auto file = lastKnownStateFile();
    if (!file.existsAsFile())
        return;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    if (!parsed.isArray())
        return;

    for (const auto& element : *parsed.getArray())
    {
        KnownState state;
        state.status = (int) element.getProperty ("status", 0);
        state.completion = (double) element.getProperty ("completion", 0.0);
        state.presetFolder = element.getProperty ("presetFolder", {}).toString();
        state.sampleFolder = element.getProperty ("sampleFolder", {}).toString();
        knownStates[(int) element.getProperty ("id", 0)] = state;
    }
}

void ProductManager::writeLastKnownStates()
{
    // The folder that holds the first file of a kind, when that file is still there; later files are not looked at.
    auto firstFolderOf = [this] (const product::Instance& record, const char* extension) -> juce::String
    {
        for (const auto& file : record.files)
        {
            const auto expanded = expandPathVariables (juce::String::fromUTF8 (file.name.c_str()));
            if (!expanded.endsWithIgnoreCase (extension))
                continue;
            if (!juce::File::isAbsolutePath (expanded))
                return {};
            const juce::File path (expanded);
            return path.existsAsFile() ? path.getParentDirectory().getFullPathName() : juce::String();
        }
        return {};
    };

    juce::Array<juce::var> states;
    for (const auto& [id, record] : products)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", record.id);
        object->setProperty ("status", record.status.load());
        object->setProperty ("completion", record.completion.load());

        const auto presetFolder = firstFolderOf (record, ".fxp");
        if (presetFolder.isNotEmpty())
            object->setProperty ("presetFolder", presetFolder);

        const auto sampleFolder = firstFolderOf (record, ".plm");
        if (sampleFolder.isNotEmpty())
            object->setProperty ("sampleFolder", sampleFolder);

        states.add (juce::var (object));
    }

    const auto file = lastKnownStateFile();
    file.getParentDirectory().createDirectory();
    if (!Talmo::replaceFileAtomically (file, juce::JSON::toString (juce::var (states), false, 15)))
        Logging::logMessage ("Failed to save: " + file.getFullPathName(), Logging::info);
}

void ProductManager::reset()
{
    downloadManager.cancelAll();
    downloadSpeed = 0.0;
    ++catalogueGeneration;

    taskPool.removeAllJobs (true, poolStopTimeoutMs);
    downloadPool.removeAllJobs (true, poolStopTimeoutMs);
    installerPool.removeAllJobs (true, poolStopTimeoutMs);

    // Queue entries point into the product table: they must go before the records do.
    bool queueHadEntries = false;
    {
        const juce::ScopedLock sl (queueLock);
        queueHadEntries = !queue.isEmpty();
        queue.clearQuick();
        completedDownloads.clear();
        deferredVerifications.clear();
        deferredDownloads.clear();
        pendingFileLists.clear();
        jobListStamps.clear();
        claims.clear();
    }

    if (queueHadEntries)
        sendQueueSizeChange (0);

    autoDownloads.clear();
    unreachableReported = juce::File();
    {
        const juce::ScopedWriteLock sl (pathVariablesLock);
        families.clear();
        pathVariables.clear();
    }
    {
        // A job that outlived the pools' time still holds the old keeper, and with it the records it reads: they go
        // with the last such job, never before.
        std::shared_ptr<RecordKeeper> retired;
        {
            const juce::ScopedWriteLock sl (productsLock);
            ++tableGeneration;
            recordKeeper->records = std::move (products);
            products.clear();
            productIds.clear();
            retired = std::exchange (recordKeeper, std::make_shared<RecordKeeper>());
            // Keepers no job holds any more have nothing left to wait for.
            retiredKeepers.erase (std::remove_if (retiredKeepers.begin(), retiredKeepers.end(),
                                                  [] (const auto& keeper) { return keeper.expired(); }),
                                  retiredKeepers.end());
            retiredKeepers.push_back (retired);
        }
    }
    heldBackFirstRuns.clear();
    catalogueEmpty = false;

    // The jobs that were pending are gone with the pools' queues, and requests of the old catalogue that end later
    // belong to the old generation and end nothing.
    ++pendingGeneration;
    pendingRequests = 0;
    postLoadFirstRuns.clear();

    setBuiltInPathVariables();
    callListeners ([] (Listener& l) { l.productsChanged(); });
}

void ProductManager::stopAllJobs()
{
    downloadManager.cancelAll();
    serverLogin.cancelRequests();

    taskPool.removeAllJobs (true, poolStopTimeoutMs);
    downloadPool.removeAllJobs (true, poolStopTimeoutMs);
    installerPool.removeAllJobs (true, poolStopTimeoutMs);

    const juce::ScopedLock sl (queueLock);
    completedDownloads.clear();

    // Downloads waiting for their product go like the queued ones whose jobs were just removed.
    for (const auto& [id, allExpansions] : std::map<int, bool> (deferredDownloads))
        if (auto* record = findRecord (id))
            cancelWaitingDownloadLocked (*record);
    deferredDownloads.clear();

    // A verify entry whose job was removed before it ran has nobody left to make its product idle again, and a
    // product that stays "queued" refuses every later action.
    for (const auto& entry : queue)
        if (entry.kind == QueueEntry::verify && entry.product != nullptr)
            entry.product->activity = product::idle;

    queue.clear();
    sendQueueSizeChange (0);
}
