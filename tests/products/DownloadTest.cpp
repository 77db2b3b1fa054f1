#include "DownloadFixture.h"

#include "core/IsoTime.h"
#include "core/platform/SpecialFolders.h"
#include "products/PluginInfo.h"
#include "support/PeFixture.h"

#include <cstdlib>

namespace
{
using Talmo::Logging;
using Talmo::Test::DownloadTest;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

//==============================================================================
// The main paths of a download: what arrives, what is fetched, and the installer handed on.

TEST_F (DownloadTest, ANewProductArrivesCheckedWithItsDatesAndItsInstallerHandedOn)
{
    // Made before the download so that the later log.contains checks can see what the download
    // logs.
    LogWatch log;
    downloadAndWait (mainId);

    expectCompleteOnDisk (mainId);
    // GoogleTest evaluates the streamed message only when the check fails, so the first leftover
    // is read only when the list is not empty.
    EXPECT_TRUE (leftovers (library).isEmpty()) << leftovers (library)[0].getFullPathName();

    // Every content file carries the list's modification time.
    for (const auto& file : *productOf (mainId)["files"].getArray())
    {
        // Only names under $alpha$/ map into the library; others, such as the installer under
        // $tmp$/, have no target there.
        if (!file["NAME"].toString().startsWith ("$alpha$/"))
            continue;
        // For example, "$alpha$/sub/a.bin" resolves to library/sub/a.bin.
        const auto target =
            library.getChildFile (file["NAME"].toString().fromFirstOccurrenceOf ("$alpha$/", false, false));
        const auto expected = Talmo::parseIsoTime (file["MTIME"].toString());
        // Up to one second of difference either way is allowed, so a file-system time kept at a
        // coarser step still matches.
        EXPECT_LT (std::abs ((target.getLastModificationTime() - expected).inSeconds()), 1.0);
    }

    const auto id = juce::String (mainId);
    // indexOf gives -1 for a missing message, so this check first makes sure "queued" was sent;
    // the next two checks then prove the order queued, download, finished.
    EXPECT_GE (actions.messages.indexOf ("flash:queued:" + id), 0);
    EXPECT_LT (actions.messages.indexOf ("flash:queued:" + id), actions.messages.indexOf ("flash:download:" + id));
    EXPECT_LT (actions.messages.indexOf ("flash:download:" + id), actions.messages.indexOf ("flash:finished:" + id));
    EXPECT_FALSE (actions.messages.contains ("flash:failed:" + id));
    EXPECT_TRUE (log.contains ("Alpha: Download completed successfully", Logging::info));
    // Exactly one attempt: the line for attempt 1 is present and the one for attempt 2 is absent.
    EXPECT_TRUE (log.contains ("Alpha: Download Attempt 1"));
    EXPECT_FALSE (log.contains ("Alpha: Download Attempt 2"));

    // The installer ran once, silently, and the product then counts as installed with its plug-in in place.
    ASSERT_TRUE (runMessageLoopUntil (
        [this] { return manager->getProduct (mainId).status.load() == product::installed; }, waitMs))
        << manager->getProduct (mainId).status.load();
    // The installer log has a header line with the product id, then one line per argument in the
    // order passed.
    EXPECT_TRUE (installerLog().loadFileAsString().startsWith ("installer 301\narg /verysilent\narg /sp-\n"))
        << installerLog().loadFileAsString();
    // The trimmed log ends with the installer's exit line, so "exit 0" means it ran to the end
    // without error.
    EXPECT_EQ (installerLog().loadFileAsString().trimEnd().getLastCharacters (6), "exit 0");
    EXPECT_TRUE (manager->isPluginCurrent (manager->getProduct (mainId)));
    EXPECT_EQ (manager->getProduct (mainId).activity.load(), (int) product::idle);
    EXPECT_GE (listener.count ("progress " + id), 1);
    EXPECT_DOUBLE_EQ (manager->getProduct (mainId).completion.load(), 1.0);
    // Once nothing is transferring, the reported speed falls back to zero.
    EXPECT_EQ (manager->getDownloadSpeed(), 0.0);
    // The toast is posted later than the finish, so the test waits for it instead of checking at
    // once.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return !toasts.isEmpty(); }));
    EXPECT_TRUE (toasts[0].contains (manager->getProduct (mainId).displayName + " has completed downloading."));

    // The list came with the session's cookie over one request; the files without it, over HTTP/2, as "nimbra".
    const auto lists = standin.requests ("^/products/urls/3.1.3/windows/301/$");
    ASSERT_EQ (lists.size(), 1);
    EXPECT_TRUE (lists[0]["headers"]["cookie"].toString().contains ("sid="));
    const auto blobs = standin.requests ("^/blobs/");
    // Each of the four blobs must have been asked for, and none of them twice.
    EXPECT_EQ (blobs.size(), 4); // three content files and the installer
    for (const auto& blob : *blobs.getArray())
    {
        EXPECT_EQ (blob["httpVersion"].toString(), "2");
        EXPECT_EQ (blob["headers"]["user-agent"].toString(), "nimbra/3.1.3");
        // Blob requests must carry no cookie, while the list request above carries the session's
        // one.
        EXPECT_FALSE (blob["headers"]["cookie"].toString().isNotEmpty());
    }

    // The cached list never keeps the addresses.
    const auto cached = ProductManager::getCachedFileListFile (mainId);
    ASSERT_TRUE (cached.existsAsFile());
    const auto cachedList = juce::JSON::parse (cached);
    EXPECT_TRUE (cachedList["files"].isArray());
    // The "urls" map from the server's reply is dropped before caching, and the text check below
    // also rules out any blob address stored under another key.
    EXPECT_FALSE (cachedList.hasProperty ("urls"));
    EXPECT_FALSE (cached.loadFileAsString().contains ("/blobs/"));
}

TEST_F (DownloadTest, FilesAlreadyCorrectOnDiskAreNotFetchedAgain)
{
    downloadAndWait (keysId);
    expectCompleteOnDisk (keysId);
    // Taken after the first run; an equal count after the second run proves that no blob was asked
    // for again.
    const auto blobRequests = standin.requests ("^/blobs/").size();
    actions.messages.clear();

    // An installed product is not queued again, so it is marked outdated to let the second
    // download start.
    manager->getProduct (keysId).status = product::outdated;
    LogWatch log;
    downloadAndWait (keysId);

    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
    EXPECT_EQ (standin.requests ("^/blobs/").size(), blobRequests);
    EXPECT_FALSE (log.contains ("files queued for download"));
    expectCompleteOnDisk (keysId);
}

TEST_F (DownloadTest, TheMainProductFetchesOnlyItsInstallerWhenTheContentIsInPlace)
{
    downloadAndWait (mainId);
    // The later count must be exactly one higher, which proves the installer alone was fetched
    // again.
    const auto installerRequests = requestCount (installerBlobPath());
    const auto allRequests = standin.requests ("^/blobs/").size();

    // Once the first installer has ended, its plug-in goes again: only the installer is missing now.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->installerPool.getNumJobs() == 0; }, waitMs));
    const auto& record = manager->getProduct (mainId);
    // Removing the plug-in's installed files makes it not current, so the next download needs the
    // installer while the content stays in place.
    for (const auto& file :
         Talmo::PluginInfo (juce::String (record.family), record.displayName, manager->getVst2Folder())
             .getInstallFiles())
        file.deleteRecursively();

    manager->getProduct (mainId).status = product::outdated;
    actions.messages.clear();
    downloadAndWait (mainId);

    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (mainId)));
    EXPECT_EQ (requestCount (installerBlobPath()), installerRequests + 1);
    EXPECT_EQ (standin.requests ("^/blobs/").size(), allRequests + 1);
}

TEST_F (DownloadTest, ACurrentPlugInNeedsNoInstallerAndTheProductIsVerifiedAtTheEnd)
{
    // The plug-in is in place at the product's version in both of its formats.
    const auto& record = manager->getProduct (mainId);
    const auto common = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonProgramFiles);
    const auto name = Talmo::PluginInfo::makeDisplayName (juce::String (record.family));
    const auto version = juce::String (record.version);
    // writePeFile stamps the product's version into both the AAX and the VST3 binary, the two
    // formats isPluginCurrent is expected to check.
    ASSERT_TRUE (Talmo::Test::writePeFile (
        common.getChildFile ("Avid/Audio/Plug-Ins/" + name + ".aaxplugin/Contents/x64/" + name + ".aaxplugin"),
        version));
    ASSERT_TRUE (Talmo::Test::writePeFile (common.getChildFile ("VST3/" + name + ".vst3"), version));
    // Precondition: without this the download would fetch and run the installer, and the test
    // would prove nothing.
    ASSERT_TRUE (manager->isPluginCurrent (record));
    LogWatch log;

    downloadAndWait (mainId);

    expectCompleteOnDisk (mainId);
    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (mainId)));
    // Not asked for, not written and not run: the current plug-in skipped the installer entirely.
    EXPECT_EQ (requestCount (installerBlobPath()), 0);
    EXPECT_FALSE (installerFile().exists());
    EXPECT_FALSE (installerLog().exists());
    EXPECT_DOUBLE_EQ (record.completion.load(), 1.0);
    // No installer job will work out the status now: the download does, once the product is idle.
    ASSERT_TRUE (runMessageLoopUntil ([&record] { return record.status.load() == product::installed; }, waitMs))
        << record.status.load();
    EXPECT_DOUBLE_EQ (record.completion.load(), 1.0);
}

//==============================================================================
struct BlobFault
{
    const char* what;
    const char* rule; // {blob} stands for the path of the product's second file, {size} for its size
    // How many requests the second file's path must receive in all.
    int expectedRequests;
    bool succeeds;
    // Text that must appear in an error-level log line.
    const char* logged;
};

class BlobFaultTest : public DownloadTest, public ::testing::WithParamInterface<BlobFault>
{
};

TEST_P (BlobFaultTest, EndsAsTheFaultDecides)
{
    const auto& fault = GetParam();
    // The size of the keys product's second file fills {size}; one byte less fills {short}.
    const auto size = (juce::int64) productOf (keysId)["files"][1]["SIZE"];
    auto rule = juce::String (fault.rule)
                    .replace ("{blob}", blobPath (keysId, 1))
                    .replace ("{size}", juce::String (size))
                    .replace ("{short}", juce::String (size - 1));
    ASSERT_TRUE (standin.script (rule)) << rule;
    LogWatch log;

    downloadAndWait (keysId);

    const auto id = juce::String (keysId);
    EXPECT_EQ (requestCount (blobPath (keysId, 1)), fault.expectedRequests) << fault.what;
    EXPECT_TRUE (log.contains (fault.logged, Logging::error)) << fault.what;
    // contentOf yields pairs of target file and CRC; the target of the faulty second file is kept.
    const auto target = contentOf (keysId)[1].first;
    const auto keysError = "error Failed to download \"" + manager->getProduct (keysId).displayName + "\".";

    // The fault was overcome by a retry, so the product must be complete and no failure reported.
    if (fault.succeeds)
    {
        EXPECT_TRUE (actions.messages.contains ("flash:finished:" + id)) << fault.what;
        expectCompleteOnDisk (keysId);
        EXPECT_FALSE (listener.events.contains (keysError));
    }
    else
    {
        EXPECT_FALSE (target.exists()) << fault.what;
        EXPECT_TRUE (listener.events.contains (keysError)) << fault.what;
        EXPECT_GE (actions.messages.indexOf ("flash:failed:" + id), 0);
        // The failure is flagged before the cancel that ends the download.
        EXPECT_LT (actions.messages.indexOf ("flash:failed:" + id), actions.messages.indexOf ("flash:cancel:" + id));
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + id));
        EXPECT_FALSE (log.contains ("Download completed successfully"));
        EXPECT_TRUE (manager->completedDownloads.isEmpty());
        runMessageLoopFor (100);
        EXPECT_TRUE (toasts.isEmpty());
    }
    // Whatever the outcome, no partial or temporary file may stay behind in the library.
    EXPECT_TRUE (leftovers (library).isEmpty()) << fault.what;
}

// With "times" a rule applies only to that many requests and the blob is served normally
// afterwards. Each recovering case therefore costs one request more than its faulty replies: one
// short or corrupt reply gives 2, and two dropped replies give 3.
INSTANTIATE_TEST_SUITE_P (
    Faults, BlobFaultTest,
    ::testing::Values (
        // Not found: 5 tries in each of 5 attempts, then the download fails.
        BlobFault{"404", R"({"match": "{blob}", "replies": [{"status": 404}]})", 25, false, "HTTP Error 404: "},
        // Refused: the attempt ends at once and no other attempt follows.
        BlobFault{"403", R"({"match": "{blob}", "replies": [{"status": 403}]})", 1, false, "Keys: Failed to download"},
        BlobFault{"one byte short", R"({"match": "{blob}", "times": 1, "replies": [{"bodySize": {short}}]})", 2, true,
                  "wrong size: "},
        BlobFault{"corrupt", R"({"match": "{blob}", "times": 1, "replies": [{"bodySize": {size}}]})", 2, true,
                  "wrong crc: "},
        BlobFault{"broken off",
                  R"({"match": "{blob}", "times": 2, "replies": [{"fault": "drop", "bodySize": {size}}]})", 3, true,
                  "k2.bin"}),
    [] (const auto& info)
    {
        // GoogleTest allows only letters, digits and underscores in test names, so spaces become
        // underscores and anything else is dropped; the index keeps names unique, e.g. "one byte
        // short" becomes "one_byte_short_2".
        return juce::String (info.param.what)
                   .replaceCharacter (' ', '_')
                   .retainCharacters ("abcdefghijklmnopqrstuvwxyz_0123456789")
                   .toStdString() +
               "_" + std::to_string (info.index);
    });

TEST_F (DownloadTest, AnInstallerThatDoesNotArriveWholeFailsTheDownloadAndIsNeverStarted)
{
    // Kept as strings: the size is pasted into a rule, and the CRC is the key of the installer's
    // entry in the list's "urls" map.
    const auto installerSize = productOf (mainId)["installer"]["SIZE"].toString();
    const auto installerCrc = productOf (mainId)["installer"]["CRC32C"].toString();
    const auto listWithoutInstallerAddress = [&]
    {
        auto list = juce::JSON::parse (juce::File (generated["folder"].toString())
                                           .getChildFile ("lists/301.json")
                                           .loadFileAsString()
                                           .replace ("{{base}}", standin.baseUrl())
                                           .replace ("{{blobs}}", standin.baseUrl()));
        // Dropping only the installer's entry keeps the content downloadable while the installer
        // has no address.
        list["urls"].getDynamicObject()->removeProperty (juce::Identifier (installerCrc));
        // The edited list is then served as the reply to the Alpha list path.
        return R"({"match": "/products/urls/3\\.1\\.3/windows/301/", "replies": [{"json": )" +
               juce::JSON::toString (list, true) + "}]}";
    };

    struct Case
    {
        juce::String what, rule, logged;
        // Installer requests this case adds; "wrong content" serves a body of the right length
        // whose CRC does not match.
        int installerRequests;
    };
    // The content is complete after the first attempt, which ends the attempts: the installer has had its five
    // tries by then.
    const Case cases[] = {
        {"not found", R"({"match": "INSTALLER", "replies": [{"status": 404}]})", "HTTP Error 404: ", 5},
        {"refused", R"({"match": "INSTALLER", "replies": [{"status": 403}]})", "Alpha: Failed to download", 1},
        {"wrong content", R"({"match": "INSTALLER", "replies": [{"bodySize": )" + installerSize + "}]}",
         "wrong crc: ", 5},
        {"no address", listWithoutInstallerAddress(), "Download URL missing for: $tmp$/", 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The newest rule wins, so each case's rule takes over from the one before.
        ASSERT_TRUE (standin.script (c.rule.replace ("INSTALLER", installerBlobPath()))) << c.rule;
        // Requests add up across cases, so each case counts from its own starting point.
        const auto installerRequestsBefore = requestCount (installerBlobPath());
        // The previous case left the product in a state that would not be queued, so it is reset
        // here.
        manager->getProduct (mainId).status = product::notInstalled;
        actions.messages.clear();
        listener.events.clear();
        LogWatch log;

        downloadAndWait (mainId);

        const auto id = juce::String (mainId);
        EXPECT_TRUE (log.contains (c.logged, Logging::error));
        EXPECT_EQ (requestCount (installerBlobPath()) - installerRequestsBefore, c.installerRequests);
        EXPECT_TRUE (actions.messages.contains ("flash:failed:" + id));
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + id));
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + id));
        EXPECT_FALSE (log.contains ("Download completed successfully"));
        EXPECT_TRUE (listener.events.contains ("error Failed to download \"Alpha\"."));
        // The installer was never kept on disk and never started, whichever fault hit it.
        EXPECT_FALSE (installerFile().exists());
        EXPECT_FALSE (installerLog().exists());
        expectCompleteOnDisk (mainId); // the content itself arrived
    }
    runMessageLoopFor (100);
    EXPECT_TRUE (toasts.isEmpty());
}

TEST_F (DownloadTest, AFailedFileListRequestEndsAsACancelAndVerifiesAfterwards)
{
    // The product's details are known from an earlier visit, and its files are on disk, one of them with the right
    // size and date but the wrong content: only a deep verification tells.
    auto& record = manager->getProduct (keysId);
    const auto details = juce::File (generated["folder"].toString()).getChildFile ("details/302.json");
    // Applying the list runs asynchronously, so the test waits below until fileListBusy clears.
    ASSERT_TRUE (manager->updateFileList (record, details.loadFileAsString()));
    ASSERT_TRUE (runMessageLoopUntil ([&record] { return !record.fileListBusy.load(); }, waitMs));
    ASSERT_EQ (record.files.size(), 3u);
    for (const auto& file : *productOf (keysId)["files"].getArray())
    {
        const auto target = manager->resolveServicePath (file["NAME"].toString(), "test");
        const auto blob =
            juce::File (generated["folder"].toString()).getChildFile ("blobs/" + file["CRC32C"].toString());
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (blob.copyFileTo (target));
        // Giving each file the list's MTIME lets a shallow size-and-date check pass it.
        ASSERT_TRUE (target.setLastModificationTime (Talmo::parseIsoTime (file["MTIME"].toString())));
    }
    const auto corrupt = contentOf (keysId)[0].first;
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (corrupt.loadFileAsData (data));
        // Flipping bits in one byte changes the content but not the size.
        static_cast<char*> (data.getData())[10] ^= 0x5a;
        const auto time = corrupt.getLastModificationTime();
        ASSERT_TRUE (corrupt.replaceWithData (data.getData(), data.getSize()));
        // The original time is restored so that only a CRC check can notice the change.
        ASSERT_TRUE (corrupt.setLastModificationTime (time));
    }

    // An error reply that is JSON all the same must not read as an empty list.
    ASSERT_TRUE (standin.script (
        R"({"match": "/products/urls/.*", "replies": [{"status": 403, "json": {"files": [], "urls": {}}}]})"));
    LogWatch log;

    downloadAndWait (keysId);

    const auto id = juce::String (keysId);
    EXPECT_GE (actions.messages.indexOf ("flash:failed:" + id), 0);
    EXPECT_LT (actions.messages.indexOf ("flash:failed:" + id), actions.messages.indexOf ("flash:cancel:" + id));
    EXPECT_FALSE (actions.messages.contains ("flash:finished:" + id));
    // With no usable list, no download attempt starts at all.
    EXPECT_FALSE (log.contains ("Download Attempt"));
    // Nothing from the failed reply is cached.
    EXPECT_FALSE (ProductManager::getCachedFileListFile (keysId).exists());
    EXPECT_TRUE (manager->completedDownloads.isEmpty());
    EXPECT_EQ (standin.requests ("^/blobs/").size(), 0);

    // The deep check is made once the product is idle again, so it is not refused as busy, and it finds the damage.
    ASSERT_TRUE (runMessageLoopUntil ([&record] { return record.status.load() == product::outdated; }, waitMs))
        << record.status.load();
    // The deep verification read the content and logged the mismatch.
    EXPECT_TRUE (log.contains ("Content mismatch"));
    // The verification only reports the damaged file; it does not delete it.
    EXPECT_TRUE (corrupt.existsAsFile());
    runMessageLoopFor (100);
    EXPECT_TRUE (toasts.isEmpty());
}

TEST_F (DownloadTest, AnUninstallBeforeTheFileListArrivedAsksTheServiceForIt)
{
    downloadAndWait (keysId);
    expectCompleteOnDisk (keysId);

    // As at the next start: the status comes from the last run, the list is neither loaded nor cached.
    auto& keys = manager->getProduct (keysId);
    // Clearing the files and deleting the cache leaves the manager not knowing which files belong
    // to the product.
    keys.files.clear();
    keys.status = product::installed;
    ASSERT_TRUE (ProductManager::getCachedFileListFile (keysId).deleteFile());
    const auto requestsBefore = requestCount ("/products/urls/3.1.3/windows/302/");

    ASSERT_TRUE (manager->deleteProduct (keysId));
    ASSERT_TRUE (runMessageLoopUntil (
        [this] { return actions.messages.contains ("flash:delete:" + juce::String (keysId)); }, waitMs));

    // Exactly one more list request: the uninstall had to ask the service which files to remove.
    EXPECT_EQ (requestCount ("/products/urls/3.1.3/windows/302/"), requestsBefore + 1);
    EXPECT_EQ (keys.status.load(), (int) product::notInstalled);
    // Every content file named by the fetched list has been removed.
    for (const auto& [file, crc] : contentOf (keysId))
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
}

} // namespace
