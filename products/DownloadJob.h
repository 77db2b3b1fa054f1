#pragma once

#include "products/ProductManager.h"

#include "core/platform/Volumes.h"

#include <optional>
#include <set>

/** Fetches one product's file list and files on the download pool. Construction queues the product; the end of the
    job, however it ends, reaches the message thread as ProductManager::finishDownload.

    Every file is fetched into a temporary file beside its target and renamed over the target only once its size
    and CRC-32C match the file list, so a file in place is always a checked one: an interrupted, cancelled or failed
    transfer leaves the old file or none, never a partial one. */
class ProductManager::DownloadJob : public juce::ThreadPoolJob
{
public:
    /** `claimSerial`: the product's claim, which the job's end hands back. */
    DownloadJob (ProductManager& manager, int productId, juce::uint64 claimSerial = 0);
    ~DownloadJob() override;

    JobStatus runJob() override;

    /** The file-list text, empty when it could not be fetched. */
    juce::String fetchFileList();

    /** Where the service hands out a product's file list. */
    static juce::URL getFileListAddress (const ProductManager& manager, int productId);

    /** The product's file list from the service, empty unless a whole 200 reply came; `status` receives the reply's
        status when one came. The request ends as soon as `job` is asked to stop. Runs on the job's thread. */
    static juce::String requestFileList (ProductManager& manager, int productId, juce::ThreadPoolJob& job,
                                         int* status = nullptr);

    /** Stores the list without its addresses and marks what is already correct on disk. */
    void processFileList (const juce::String& text);

    /** One attempt's transfers; false when a transfer failed in a way that ends the attempts. */
    bool downloadFiles();

    /** Queues one transfer of the file into its place. */
    void addUrl (Talmo::MultiplexedCurl& engine, product::Filesystem::File& file, juce::String address);

    /** The file has arrived, checked, in its place. */
    void completeFile (product::Filesystem::File& file, Talmo::MultiplexedCurl::Transfer& transfer);

    /** Reports a failure and stops the download, or with cancelAll the whole queue. A full disk is reported with
        the free space and what the product still needs, a write failure on a drive that is gone as the library
        folder not found. */
    void failDownload (bool cancelAll, bool permissionError, bool diskFull = false);

    ProductManager& manager;
    const int productId;
    bool failed = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> removeFilesOnCancel{false};

private:
    bool isStopping() const { return cancelled || transferFailed || queueCancelRequested || shouldExit(); }
    void waitForQueueCancel();
    /** The folder the family's content goes to, as the path variables give it. */
    juce::File getLibraryFolder() const;
    /** True, and the download failed, once the library folder's drive has been taken away. */
    bool isLibraryDriveGone();
    /** Whether the folder's drive, or the library folder's, is not the one the download began on. */
    bool isDriveGone (const juce::File& folder) const;
    juce::String addressForLog (const juce::URL& url) const { return url.toString (false); }

    /** Stops the file-list request as soon as the pool asks the job to stop. */
    struct RequestCanceller;

    const juce::uint64 claimSerial;
    const std::shared_ptr<RecordKeeper> keeper;
    product::Instance* record = nullptr;
    juce::String name;
    std::atomic<bool> transferFailed{false};
    bool started = false;
    bool listFetchFailed = false;
    bool installerStarted = false;
    bool installerFailed = false;
    std::atomic<bool> queueCancelRequested{false};
    /** The folders already cleared of an earlier download's unfinished files: once per job is enough. */
    std::set<juce::String> sweptFolders;
    /** The folders of this attempt's files whose drive is there. */
    std::set<juce::String> presentFolders;
    juce::uint32 lastDriveCheck = 0;
    /** The file system the library folder lay in when the download began. */
    std::optional<Talmo::MountIdentity> libraryMount;
    /** A folder of the library (or the library itself) that cannot be made, its path leading through a link to
        nothing or onto a drive that no longer answers: the download fails for want of it. */
    juce::File unreachableFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadJob)
};
