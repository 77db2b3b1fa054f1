#pragma once

#include "core/DownloadManager.h"
#include "core/GlobalNotifications.h"
#include "core/JsonFile.h"
#include "core/MultiplexedCurl.h"
#include "core/ServerLogin.h"
#include "products/DamageMarks.h"
#include "products/ProductInstance.h"
#include "products/RenameListFiles.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

/** The long task that `taskStateChanged` reports: only the move of a family's content folder. */
enum class Task : int
{
    moveContent = 0
};

/** The stage of a task. */
enum class State : int
{
    started = 0,
    progress = 1,
    finished = 2
};

/** Answer of the content-folder checks at start: ok when no family is affected, else the affected families in the
    manager's family order. */
struct FolderCheckResult
{
    FolderCheckResult() = default;
    FolderCheckResult (bool isOk, juce::StringArray affected) : ok (isOk), families (std::move (affected)) {}
    FolderCheckResult (const FolderCheckResult& other) : ok (other.ok), families (other.families) {}
    FolderCheckResult& operator= (const FolderCheckResult& other)
    {
        ok = other.ok;
        families = other.families;
        return *this;
    }

    bool ok = true;
    juce::StringArray families;
    /** The screens' name for the affected families. */
    juce::StringArray& names = families;
};

/** The one object of product management: the signed-in user's catalogue as product records, the families with
    their folders, the download and verification queue, three single-thread job pools and the last known product
    states. Called on the message thread unless a method says otherwise; reports through Listener callbacks,
    action messages and the download-complete desktop notification.

    The class is large, so its implementation is split by concern: life cycle (ProductManager.cpp), listeners,
    lookup and queue, catalogue, families and folders, file lists, and the calls into jobs built elsewhere. */
class ProductManager : public juce::ActionBroadcaster, public juce::AsyncUpdater
{
public:
    //==============================================================================
    /** Callbacks with empty defaults. familyAdded, foldersChanged and productsChanged come straight from their
        sender; the others reach the message thread and are dropped once the manager is gone. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void familyAdded (const juce::String& /*family*/) {}
        virtual void foldersChanged() {}
        virtual void productsChanged() {}
        virtual void stateUpdated (int /*productId*/) {}
        virtual void fileListUpdated (int /*productId*/) {}
        virtual void progressUpdated (int /*productId*/) {}
        virtual void queueSizeChanged (int /*size*/) {}
        virtual void errorOccurred (const juce::String& /*text*/) {}
        virtual void taskStateChanged (Task /*task*/, State /*state*/, float /*progress*/) {}
        /** The catalogue request failed, or its reply was no catalogue; nothing was loaded. serviceMessage is the
            service's own text when its reply held one, else empty; httpStatus is the status of the reply, 0 when
            none came. Comes straight from the loader. */
        virtual void catalogueFailed (const juce::String& /*serviceMessage*/, int /*httpStatus*/) {}
    };

    /** What a product looked like when the program last ended. */
    struct KnownState
    {
        int status = product::unknown;
        double completion = 0.0;
        juce::String presetFolder;
        juce::String sampleFolder;
    };

    /** One entry of the download and verification queue. */
    struct QueueEntry
    {
        enum Kind : int
        {
            download = 0,
            verify = 1
        };

        product::Instance* product = nullptr;
        int kind = download;
    };

    /** A place on a fixed volume where a library folder may go, and the room left there. */
    struct ContentDrive
    {
        juce::String folder;
        juce::int64 freeBytes = 0;
    };

    /** What "Install all" would add to a download. */
    struct MissingExpansions
    {
        int count = 0;
        juce::int64 bytes = 0;
    };

    class DownloadJob;
    class VerifyJob;
    class UpdateFileListJob;
    class FirstRunJob;
    class CleanupPellarContentJob;
    class MoveContentFolderJob;
    class VerifyContentFolderJob;

    //==============================================================================
    ProductManager (Talmo::ServerLogin& serverLogin, Talmo::JsonFile& settings);
    ~ProductManager() override;

    /** Empties the catalogue for a new sign-in and tells the listeners (productsChanged). */
    void reset();

    /** Stops every request and job, waiting up to 5000 ms per pool, and empties the queue. Blocks the caller. */
    void stopAllJobs();

    /** One-time move of an instrument's user files from the old shared folder into its user folder. */
    void migrateInstrumentUserFiles (const juce::String& family);

    /** Writes "lastKnownState.json"; a failed write is ignored (the next start uses the old file). */
    void writeLastKnownStates();

    //==============================================================================
    // Listeners and dispatch. add/removeListener and handleAsyncUpdate: message thread; the send functions: any
    // thread.

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Callable from any thread: delivered at once on the message thread, else posted there. */
    void sendStateUpdate (int productId);
    void sendFileListUpdated (int productId);
    void sendProgressUpdate (int productId);
    void sendQueueSizeChange (int size);
    void sendError (const juce::String& text);
    void sendTaskState (Task task, State state, float progress);

    void handleAsyncUpdate() override;

    /** Announces the downloads finished since the last announcement, once the queue has run empty. */
    void showDownloadNotification();

    //==============================================================================
    // Lookup, queue access, cancel and ordering. getProduct and hasProduct: any thread (the table is read under its
    // lock); the queue getters: any thread (under the queue lock); the rest: message thread.

    /** The record of the id; an unknown id is logged and gets a shared empty record that nobody may write
        (writers test hasProduct first). Any thread. */
    product::Instance& getProduct (int productId);
    bool hasProduct (int productId) const;
    void addProduct (product::Instance&& record);
    const std::vector<int>& getProductIds() const { return productIds; }
    const std::vector<juce::String>& getFamilies() const { return families; }
    void filterProducts (const juce::String& searchText, int filter);
    juce::int64 getInstalledSize (const juce::String& family) const;
    bool isUninstallable (int productId) const;
    bool displayNameLess (int productIdA, int productIdB) const;
    /** NEW: a payment date (year-month-day) less than 31 days back; a date to come counts as new, an impossible
        one does not. */
    static bool isNewPaymentDate (const std::string& paymentDate);
    MissingExpansions getMissingExpansions (int productId);

    int getQueueSize() const;
    int getQueuePosition (int productId) const;
    bool isQueuedForVerify (int productId) const;
    bool hasQueuedDownloads() const;
    bool queueHasInstaller() const;
    juce::int64 getBatchBytesTotal() const;
    juce::int64 getBatchBytesDone() const;
    int getBatchFileCount() const;
    int getBatchFilesDone() const;

    double getDownloadSpeed() const { return downloadSpeed.load(); }
    /** Stored by the running download job's transfers (and by tests of the screens), read by the screens. Any thread. */
    std::atomic<double> downloadSpeed{0.0};
    void setAutoUpdate (bool on) { autoUpdate = on; }
    void setNotificationsEnabled (bool on) { notificationsEnabled = on; }
    bool getAutoUpdate() const { return autoUpdate; }
    bool getNotificationsEnabled() const { return notificationsEnabled; }
    bool isQueuePaused() const { return queuePaused; }
    void pauseQueue() { queuePaused = true; }
    void resumeQueue() { queuePaused = false; }

    void cancelDownload (int productId, bool removeFilesIfNew);
    void cancelAllDownloads (bool removeFilesIfNew);

    //==============================================================================
    // Catalogue loading. Message thread.

    /** Asks the service for the signed-in user's catalogue; the answer is loaded on the message thread. */
    void refreshProducts();

    /** Turns the catalogue answer into families and products and starts what follows a load. */
    void loadCatalogue (Talmo::DownloadManager::DownloadResult result);

    void addAutoDownload (juce::String name, juce::String address);

    //==============================================================================
    // Families, library folders and family settings. Message thread, unless a function says otherwise.

    void addFamily (const juce::String& name);

    /** Replaces the registered path variables in the text; a text with a "$" left over gives the empty text. Any
        thread. For display; whatever writes, deletes or moves uses resolveServicePath. */
    juce::String expandPathVariables (const juce::String& path) const;

    /** The checked form for paths the service names: the text must start with a registered variable whose folder is
        not empty and name something strictly inside that folder, with no "..", ".", empty segment, "$", "\" or
        control character after it. A refused text is logged with `owner` (the product or list it came from) and
        gives the empty juce::File. Any thread. */
    juce::File resolveServicePath (const juce::String& path, const juce::String& owner) const;

    /** Family names become folder names and path variables: these are the ones that cannot be used as such. */
    static bool isUsableFamilyName (const juce::String& name);

    /** The registered family that a family text names: the family of that very name, else the one whose name in
        lower case is the text's (the spelling by which its folders have always been found), else the one of the
        same letters whatever their case by the rule the family pages list their products by (product::isOfFamily);
        the text itself when none is registered. Every lookup of a product's folders and settings goes through it,
        so that a product listed on a family's page finds that family's folders. Any thread. */
    juce::String getRegisteredFamily (const juce::String& familyText) const;
    juce::String getRegisteredFamily (const product::Instance& product) const;

    juce::String getFamilyFolder (const juce::String& family) const;
    juce::File readLibraryFolder (const juce::String& family) const;
    juce::File readUserFolder (const juce::String& family) const;
    void setLibraryFolder (const juce::String& family, const juce::File& folder, bool create);
    void setLibraryFolder (const juce::String& family, const juce::String& folder, bool create);
    juce::File getDefaultLibraryFolder (const juce::String& family, bool besideOtherFamilies);
    std::vector<ContentDrive> getContentDrives();
    bool createLibraryFolders();
    bool checkFolderAccess (const juce::File& folder);
    bool isOnAvailableDrive (const juce::File& folder);
    bool readDeepVerified (const juce::String& family);
    void writeDeepVerified (const juce::String& family);

    /** The family's settings file in the shared documents folder. */
    static juce::File getFamilySettingsFile (const juce::String& family);

    /** Any thread. */
    juce::String getUserFolder() const
    {
        const juce::ScopedLock sl (foldersLock);
        return userFolder;
    }
    juce::String getVst2Folder() const
    {
        const juce::ScopedLock sl (foldersLock);
        return vst2Folder;
    }

    //==============================================================================
    // Content folder checks at start. Message thread.

    FolderCheckResult getRelocatedFamilies();
    FolderCheckResult getMissingDriveFamilies();
    bool isLibraryFolderUsable (const juce::String& family);

    //==============================================================================
    // File lists and their cache. A list never replaces the one a running job holds: it waits for the job's end.

    /** Parses the text on the calling thread and hands the list to the message thread; false when the text is not
        a JSON object. Any thread. */
    bool updateFileList (product::Instance& product, juce::String text);

    /** Replaces the product's list, or, while a job holds the product, once that job has ended (message thread). */
    void parseFileList (product::Instance& product, const juce::var& list);

    void loadCachedFileList (product::Instance& product);

    static juce::File getCachedFileListFile (int productId);

    //==============================================================================
    // Content folder moves, the VST2 and user folders, and the instrument content upkeep

    /** A file the catalogue's rename list moved: where it was and where it is now. */
    using RenamePair = Talmo::RenamePair;

    /** Copies the family's library folder into the new one on the task pool and records the new folder once
        everything arrived; refuses (error, no job) a new folder that is, holds or lies inside the old one, and an
        old folder that is unset, a file-system root or the home folder. Stops every job first. */
    void moveContentFolder (const juce::String& family, const juce::File& newFolder);

    /** True when every registered folder exists and can be written; otherwise queues their creation with
        administrator rights and gives false ("verifycontent:ok" or "verifycontent:fail: " + folder follows). */
    bool verifyContentFolders();

    /** Bytes of all files below the folder, symbolic links not followed; 0 for a missing folder. Any thread. */
    static juce::int64 getFolderSize (const juce::File& folder);

    /** Number of files (not folders) below the folder, symbolic links not followed. Any thread. */
    static juce::int64 countFiles (const juce::File& folder);

    /** Sets the folder the VST2 plug-ins go to; with moveFiles the families' plug-ins already installed follow. */
    void setVst2Folder (const juce::File& folder, bool moveFiles);

    /** Sets the base of the families' user folders; with moveFiles each family's user content follows. */
    void setUserFolder (const juce::File& folder, bool moveFiles);

    /** The folders of the registered path variables (temporary, common, each family's library), in the order of
        their variables' names; variables without a usable folder are left out. Any thread. */
    juce::Array<juce::File> getRegisteredFolders() const;

    /** The factory content clean-up of the instrument's presets folder (library folder + "/Presets/"). */
    static void pellarContentCleanup (const juce::String& presetsFolder);

    //==============================================================================
    // Work of other parts of product management that the catalogue load and the folders start. Message thread;
    // verifyProduct from any thread (a busy product is verified once its job has ended).

    void deleteFiles (const juce::StringArray& paths);
    void startPostLoadTasks();
    void movePellarUserContent (int productId);
    void mergePellarFolders (int productId);
    void renamePellarFxPresets (int productId);
    void renamePellarTranceGatePresets (int productId);
    void applyRename (const juce::String& from, const juce::String& to);
    void verifyProduct (int productId, bool deep, bool autoUpdate);
    bool deleteProduct (int productId);

    /** The end of a download job on the message thread: its queue entry goes, the product is idle again. */
    void finishDownload (int productId, bool cancelled, bool removeFiles);

    /** Queues the product's download (status not installed or outdated, product idle). */
    void download (int productId, bool allExpansions);

    //==============================================================================
    // Verification of a product's files, verification jobs and the first run. Job threads, unless a line says
    // otherwise.

    /** What one look at a product's files found: the correct files and their bytes, the files present but wrong,
        and whether the look was stopped before every file had been seen. */
    struct VerifyResult
    {
        juce::int64 bytesGood = 0;
        int filesGood = 0;
        int filesBroken = 0;
        bool stopped = false;
    };

    /** Compares the product's files on disk with its file list: size and modification time, or (deep) contents
        too. Marks each file verified or not, removes stray files from the preset folder, reports progress unless
        quiet, and logs what was wrong. A deep check notes the files whose contents are wrong (see damageMarks); a
        quick one counts those broken whatever their size and time say.
        `shouldStop` (may be empty) is asked before each file. Job threads. */
    VerifyResult verifyFiles (product::Instance& product, bool deep, bool quiet, std::function<bool()> shouldStop);

    /** True when the running system is at least the catalogue's minimum version text. */
    bool checkOsVersion (const juce::String& minWin) const;

    /** Deep verification reads files in steps of this many bytes. */
    static constexpr size_t verifyReadSize = 1 << 20;

    /** Verifications asked for while their product was busy, by product id (deep, with automatic update); guarded
        by queueLock. */
    std::map<int, std::pair<bool, bool>> deferredVerifications;

    //==============================================================================
    // Post-load tasks, automatic updates and quit. Message thread; begin/endPendingRequest from request threads
    // that hold the message-manager lock.

    class TriggerAutoUpdatesJob;
    class QuitJob;

    /** Counts a product-detail request as pending until endPendingRequest; answers the count's generation, which
        the request hands back when it ends. */
    int beginPendingRequest();

    /** Ends one pending request of the generation; the last one starts the post-load tasks again. A request counted
        before the last reset ends nothing: the reset set the count back to 0. */
    void endPendingRequest (int generation);

    /** Message thread: downloads every outdated product that is not in development, in display-name order. */
    void runAutoUpdates();

    /** Asks the application to quit once every task-pool job queued so far has ended. */
    void quitAfterJobs();

    //==============================================================================
    // Installer job, plug-in presence, uninstall and file deletion. startInstaller: the download job's thread; the
    // rest as each line says.

    class StartInstallerJob;
    class DeleteProductJob;
    class DeleteFilesJob;

    /** Queues the installer that a download has just written; installers run one at a time on the installer pool. */
    void startInstaller (const juce::File& installer, int productId);

    /** How the install messages name a product: the display name without its trailing digits (all but 8), one
        blank, the catalogue version. */
    static juce::String getInstallLabel (const product::Instance& product);

    /** Asks the maker's plug-ins whether one of this name is loaded in a music program, waiting up to three times
        pluginAnswerWaitMs for the answer. Blocks, so it is refused (false) on the message thread, where the answer
        arrives. Any other thread. */
    bool isPluginRunning (const juce::String& pluginName);

    /** The same from a thread of its own; the callback gets the answer on the message thread. */
    void isPluginRunning (const juce::String& pluginName, std::function<void (bool)> callback);

    /** Asks for each family in turn and stops at the first that answers: callback (family, true), or ({}, false)
        when none does; on the message thread. */
    void isAnyPluginRunning (std::function<void (const juce::String&, bool)> callback);

    /** The start of every name this program and the maker's plug-ins pulse to each other. */
    static constexpr const char* notificationPrefix = "com.talmo.";

    /** How long each of the three waits for a plug-in's answer lasts. */
    int pluginAnswerWaitMs = 50;

    /** Sees each verification the installer and uninstall jobs ask for (product, deep) just before it is asked
        for, on the thread that asks; empty unless someone wants to follow them. */
    std::function<void (int, bool)> onVerificationRequested;

    /** Sees each product whose waiting file list is about to be put in place once its job has ended, on the message
        thread, while the product is held for the list; empty unless someone wants to act in between. */
    std::function<void (int)> onFileListTaken;

    //==============================================================================
    // Download queueing and the download job. checkFreeSpace: message thread; updateProgress: the download job's
    // thread; the plug-in's state and sendNoSpaceError: any thread.

    /** True when the library folder can take what the product and every queued download still need; otherwise the
        reason has gone to errorOccurred. */
    bool checkFreeSpace (int productId);

    /** Tells errorOccurred that the folder's drive lacks room: what is free there now and what is needed. */
    void sendNoSpaceError (const juce::String& folder, juce::int64 need);

    /** Recomputes a downloading product's progress and tells the listeners when it moved enough (download thread). */
    void updateProgress (product::Instance& product);

    /** Whether the product's plug-in is installed, and at the product's version in every format it comes in. Any
        thread. */
    enum class PluginState
    {
        missing,
        current,
        outdated
    };
    PluginState getPluginState (const product::Instance& product);

    /** True when the product's plug-in is installed at the product's version in every format. Any thread. */
    bool isPluginCurrent (const product::Instance& product) { return getPluginState (product) == PluginState::current; }

    class UpdateNimbraJob;

    //==============================================================================
    // The maker's catalogue fixes these products for the instrument content upkeep.
    static constexpr int pellarUserContentProductId = 100;
    static constexpr int secondInstrumentProductId = 200;
    static constexpr int pellarPresetProductId = 101;

    //==============================================================================
    // Members, in construction order. The screens read the pools' and the queue's state through the getters above;
    // products, families and the path variables change on the message thread only (jobs read the table through
    // getProduct/hasProduct and the variables under their lock).

    std::unordered_map<int, product::Instance> products;
    /** Written under pathVariablesLock, which jobs hold to read it (getRegisteredFamily). */
    std::vector<juce::String> families;
    /** Jobs read it while a load or a folder change writes it: guarded by pathVariablesLock. */
    std::unordered_map<juce::String, juce::String> pathVariables;
    std::map<juce::String, bool> deepVerifiedFamilies;
    std::vector<std::pair<juce::String, juce::String>> autoDownloads;
    Talmo::DownloadManager downloadManager{30000, 30000};
    Talmo::ServerLogin& serverLogin;
    Talmo::JsonFile& settings;
    juce::ThreadPool taskPool{1, 0, juce::Thread::Priority::low};
    juce::ThreadPool downloadPool{1, 0, juce::Thread::Priority::low};
    juce::ThreadPool installerPool{1, 0, juce::Thread::Priority::low};
    juce::CriticalSection queueLock;
    juce::Array<QueueEntry> queue;
    bool autoUpdate = true;
    bool notificationsEnabled = true;
    bool queuePaused = false;
    std::atomic<int> pendingRequests{0};
    int downloadBatch = 1;
    /** The start of the current download batch, set when a download is queued while the download pool is idle. */
    juce::Time batchStartTime;
    juce::StringArray completedDownloads;
    /** Written on the message thread, read by jobs: through their getters, under foldersLock. */
    juce::String vst2Folder;
    juce::String userFolder;
    mutable juce::CriticalSection foldersLock;
    std::unique_ptr<Talmo::MultiplexedCurl> downloadTransfers;

    /** Set when a loaded catalogue holds no family; false after construction and reset. */
    bool catalogueEmpty = false;

private:
    //==============================================================================
    // Only the manager and its jobs (nested classes, or friends below) use what follows. Each member says which
    // thread may use it; "any thread" ones take their own lock.

    /** Registered listeners. Message thread. */
    juce::Array<Listener*> listeners;

    /** The catalogue's ids in its order; written on the message thread under productsLock. */
    std::vector<int> productIds;

    /** Installer options and the number of parallel transfers of the download job. Set before jobs run. */
    bool silentInstall = true;
    int parallelTransfers = 8;

    /** What each product looked like when the program last ended. Message thread. */
    std::map<int, KnownState> knownStates;

    /** The files found damaged, by product: kept apart from the records, which every catalogue load makes anew,
        and saved beside the cached file lists. Any thread. */
    DamageMarks damageMarks{getCachedFileListFile (0).getParentDirectory()};

    /** The pulses to and from the maker's plug-ins. Any thread. */
    Talmo::GlobalNotifications notifications;

    /** Remembers the drive of every family's library folder that is there now (see Talmo::LibraryDrives). Message
        thread, or a thread that holds it. */
    void rememberLibraryDrives();

    /** The library folder createLibraryFolders last reported as not found for want of a way to it (a link to
        nothing, a drive that no longer answers): the automatic updates that follow a catalogue load find it so again,
        and the user is told once. Empty once every folder could be made. Message thread, or a thread that holds it. */
    juce::File unreachableReported;

    /** A verification a job asked for while the product was busy runs here, once the product is idle again.
        Message thread. */
    void runDeferredVerification (int productId);

    /** Raised by every reset; see endPendingRequest. */
    std::atomic<int> pendingGeneration{0};

    /** Families whose first-run job the post-load tasks queued since the last reset: once each, so that a job that
        ends without recording its family (stopped) does not come back at every end of the pending count. */
    juce::StringArray postLoadFirstRuns;

    /** Shows the activity on the product with a progress running from 0 to 1 over about durationMs, then puts the
        previous activity back. Blocks the calling thread for that time. */
    void simulateProgress (product::Instance& product, int durationMs, int activity);

    friend class DownloadJob;
    friend class VerifyJob;
    friend class StartInstallerJob;
    friend class DeleteProductJob;
    friend class DeleteFilesJob;
    friend class UpdateNimbraJob;

    /** Takes the record's first queue entry of the kind out of the queue, if there is one. The caller holds
        queueLock. */
    void removeQueueEntry (const product::Instance& record, int kind);

    //==============================================================================
    // One job per product. A product is claimed by at most one job that reads or changes its files or state (a
    // download with its installer, a verification, an uninstall), from the moment the job is queued until its end
    // reaches the message thread. What is asked for a claimed product waits in the deferred maps and runs once the
    // claim has ended (a waiting download in the queue as well, so that it can be seen and cancelled); a file list
    // that arrives meanwhile is applied then, never under a running job, and after a job that fetched its own list
    // (a download) only when it is newer than that list; the product stays held until that list is in place.

    enum ClaimKind : int
    {
        downloadClaim = 0,
        verifyClaim = 1,
        uninstallClaim = 2,
        /** A list that waited for the product's job, while it is put in place. */
        listClaim = 3
    };

    struct Claim
    {
        int kind = downloadClaim;
        /** A download's installer job holds the download's claim too; the claim ends with the last holder. */
        int holders = 1;
        juce::uint64 serial = 0;
        /** A verification's claim: set once its job has begun to look at the files, with no list on its way. */
        bool begun = false;
    };

    /** True while a job holds the product, its family's content folder moves, or its activity is not idle (the
        queued state of a waiting download aside). The caller holds queueLock. */
    bool isBusyLocked (const product::Instance& record) const;

    /** Claims the product for a job of the kind; 0 when it is busy. The caller holds queueLock. */
    juce::uint64 claimLocked (int productId, int kind);

    /** Adds a holder to the product's running download claim: its serial, or 0 when there is none. Any thread. */
    juce::uint64 joinDownloadClaim (int productId);

    /** Ends one holding of the claim with this serial; a claim of an earlier catalogue or already ended is left
        alone. The last holder's end runs what waited for the product. Message thread. */
    void releaseClaim (int productId, juce::uint64 serial);

    /** releaseClaim from any thread, through the message loop: a serial of 0 (no claim) and a program that is
        ending release nothing. */
    void postReleaseClaim (int productId, juce::uint64 serial);

    /** True when the product's claim still has this serial. Any thread. */
    bool isClaimCurrent (int productId, juce::uint64 serial) const;

    /** The same; the caller holds queueLock. */
    bool isClaimCurrentLocked (int productId, juce::uint64 serial) const;

    /** Ends one holding of the product's claim: true when it was the last, and the claim is gone. The caller holds
        queueLock. */
    bool dropHolderLocked (int productId);

    /** Keeps a verification asked for while the product is busy until its claim ends, merged with one already
        waiting: true then. The caller holds queueLock. */
    bool deferVerificationIfBusyLocked (const product::Instance& record, bool deep, bool autoUpdate);

    /** Claims the product for a verification, or keeps the request as above when it is busy: 0 then, as for an
        unknown product. The caller holds queueLock. */
    juce::uint64 claimVerificationLocked (int productId, bool deep, bool autoUpdate);

    /** Runs what waited for the product, unless it is busy again: its newest file list first (after a job that fetched
        its own list, such as a download, only a list newer than that one), held for the list until it is in place,
        then a download, then a verification. Message thread. */
    void runAfterClaim (int productId);

    /** A download asked for while the product is held waits as a queued download: a queue entry at the end of the
        queue, the product shown queued and its missing files counted in the batch. The caller holds queueLock. */
    void parkDownloadLocked (product::Instance& record, bool allExpansions);

    /** Takes the product's waiting download out of the queue, if it has one, and leaves the product idle: true
        then, with what it asked for in `allExpansions`. The caller holds queueLock and tells the listeners. */
    bool takeWaitingDownloadLocked (product::Instance& record, bool& allExpansions);

    /** Cancels the product's waiting download, if it has one, as a queued download is cancelled. The caller holds
        queueLock. */
    void cancelWaitingDownloadLocked (product::Instance& record);

    /** Marks the product's files that are not yet correct as part of the current download batch. The caller holds
        queueLock. */
    void addToBatchLocked (product::Instance& record);

    /** The end of a job's work on the product: idle, or queued while a download waits for it. Any thread. */
    void makeIdle (product::Instance& record);

    /** While a family's content folder moves, no job and no folder check touches the family's files: whatever is
        asked for its products waits until the move has ended. Called by the move job; any thread. */
    void beginContentMove (const juce::String& family);
    void endContentMove (const juce::String& family);

    /** True while the family's content folder moves. The Locked form: the caller holds queueLock. Any thread. */
    bool isContentMoving (const juce::String& family) const;
    bool isContentMovingLocked (const juce::String& family) const;

    /** Runs what waited for the family's products during its move. Message thread. */
    void runAfterContentMove (const juce::String& family);

    /** The version stamp a file list carries ("last_modification"); empty when it has none. */
    static juce::String getFileListStamp (const juce::var& list);

    /** The posted end of a verification job that held a claim. Message thread. */
    void endVerification (int productId, juce::uint64 serial, bool downloadAfter);

    /** The posted end of a download job. Message thread. */
    void endDownload (int productId, juce::uint64 serial, bool ended, bool removeFiles, bool verifyAfter,
                      bool deepAfter);

    /** Hands a parsed list to the message thread; `claimSerial` is the claim of the job whose own list it is (0 for
        a list read from the cache or the service's details), and `applied` (may be null) is set once that list is
        in place. Any thread. */
    bool updateFileList (product::Instance& product, juce::String text, juce::uint64 claimSerial,
                         std::shared_ptr<std::atomic<bool>> applied);

    /** A parsed list on the message thread: applied now when nobody else holds the product, or only a verification
        that has not yet begun to look at the files, else kept until the claim has ended (the newest list wins). */
    void receiveFileList (product::Instance& product, const juce::var& list, juce::uint64 claimSerial);

    /** True when the product's claim is a verification's that has not yet begun to look at the files (it waits for
        a list on its way), and its family's content folder does not move. The caller holds queueLock. */
    bool isHeldByWaitingVerificationLocked (const product::Instance& record) const;

    /** Replaces the product's list now; the list table is changed under queueLock. Message thread. */
    void applyFileList (product::Instance& product, const juce::var& list);

    /** The record of the id, or null; other threads than the message thread read the table under productsLock.
        Any thread. */
    product::Instance* findRecord (int productId) const;

    /** Holds the records of the catalogue that is current when asked for: a job keeps it from its construction to
        its destruction, so that a reset in between never frees a record the job still uses. Any thread. */
    struct RecordKeeper
    {
        std::unordered_map<int, product::Instance> records;
    };
    std::shared_ptr<RecordKeeper> keepRecords() const;

    /** Guards the product table and the id list against a load or reset while job threads read them; the message
        thread, their only writer, reads them without it. */
    mutable juce::ReadWriteLock productsLock;
    std::shared_ptr<RecordKeeper> recordKeeper = std::make_shared<RecordKeeper>();
    /** The keepers of earlier catalogues, watched so that the destructor can wait for the jobs that hold them. */
    std::vector<std::weak_ptr<RecordKeeper>> retiredKeepers;

    /** Raised by every reset: a job that began before it no longer looks anything up by id. */
    std::atomic<int> tableGeneration{0};

    std::map<int, Claim> claims;
    /** Downloads waiting for their product (each with a queue entry), by product id: whether all expansions go too. */
    std::map<int, bool> deferredDownloads;
    std::map<int, juce::var> pendingFileLists;
    /** The stamp of the list the job holding the product fetched for itself (a download, an uninstall), from its
        arrival until the product is free again. */
    std::map<int, juce::String> jobListStamps;
    /** Families whose content folder is moving (case-folded), with the number of moves under way. */
    std::map<juce::String, int> movingFamilies;
    juce::uint64 lastClaimSerial = 0;

    void setBuiltInPathVariables();
    void setPathVariable (const juce::String& variable, const juce::String& folder);
    juce::String lookUpPathVariable (const juce::String& variable) const;
    /** Any thread. */
    bool isRegisteredFamily (const juce::String& name) const;
    void readLastKnownStates();
    void runAutoDownload (juce::String name, juce::String address);
    void queueFirstRunJob (const juce::String& family);
    void callListeners (const std::function<void (Listener&)>& call);
    void postToListeners (std::function<void (Listener&)> call);

    mutable juce::ReadWriteLock pathVariablesLock;

    /** Incremented by every reset and catalogue request: a reply to an older request is dropped. */
    int catalogueGeneration = 0;

    /** While a catalogue loads, first-run jobs wait here so that no job reads the table while it is being built. */
    bool loadingCatalogue = false;
    juce::StringArray heldBackFirstRuns;

    /** Jobs that cancelDownload may have to find; a job is listed from its construction to its destruction. */
    juce::CriticalSection liveJobsLock;
    juce::Array<DownloadJob*> liveDownloadJobs;
    juce::Array<VerifyJob*> liveVerifyJobs;

    /** Installer and uninstall jobs ask for their verifications (never with automatic updates) through here. */
    void requestVerification (int productId, bool deep);

    /** True for the folder of a registered path variable itself. */
    bool isPathVariableFolder (const juce::File& folder) const;

    /** The threads of the asynchronous plug-in questions use `notifications`: the destructor waits for them. */
    std::atomic<int> runningPluginQuestions{0};
    std::atomic<bool> pluginQuestionsEnding{false};

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProductManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductManager)
};
