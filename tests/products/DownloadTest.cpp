#include "SignedInCatalogueFixture.h"

#include "core/Crc32c.h"
#include "core/CurlManager.h"
#include "core/IsoTime.h"
#include "core/SystemUtilities.h"
#include "core/platform/SpecialFolders.h"
#include "core/platform/Volumes.h"
#include "products/ApplicationHooks.h"
#include "products/DownloadJob.h"
#include "products/PluginInfo.h"
#include "support/PeFixture.h"
#include "support/StandinService.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Talmo::Logging;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::StandinService;

constexpr int mainId = 301;
constexpr int keysId = 302;
constexpr int padsId = 303;

/** One family: a main product with an installer and content in two folders, and two expansions. */
const char* const catalogueDescription = R"({"seed": 7, "families": [{"name": "Alpha", "products": [
    {"id": 301, "name": "Alpha", "category": "main", "version": "1.0.0",
     "files": [{"name": "Samples/a.bin", "size": 40000}, {"name": "Samples/b.bin", "size": 30000},
               {"name": "Presets/c.plm", "size": 900}]},
    {"id": 302, "name": "Alpha_Keys", "category": "exp", "installer": false,
     "files": [{"name": "Keys/k1.bin", "size": 20000}, {"name": "Keys/k2.bin", "size": 25000},
               {"name": "Keys/k3.bin", "size": 300}]},
    {"id": 303, "name": "Alpha_Pads", "category": "exp", "installer": false,
     "files": [{"name": "Pads/p1.bin", "size": 5000}]}
]}]})";

juce::uint32 crcOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return Talmo::crc32c (data);
}

/** Files left beside targets by a transfer that never finished. */
juce::Array<juce::File> leftovers (const juce::File& folder)
{
    juce::Array<juce::File> found;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        if (!file.getFileName().endsWith (".bin") && !file.getFileName().endsWith (".plm"))
            found.add (file);
    return found;
}

class DownloadTest : public Talmo::Test::SignedInCatalogueTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (SignedInCatalogueTest::SetUp());
        generated = generateCatalogue (catalogueDescription);
        ASSERT_TRUE (generated.isObject());
        ASSERT_NO_FATAL_FAILURE (setLibraryFolder ("Alpha", library));
        ASSERT_NO_FATAL_FAILURE (loadCatalogue());
        ASSERT_TRUE (manager->hasProduct (mainId) && manager->hasProduct (keysId) && manager->hasProduct (padsId));

        // A loaded product has no known state until its details or file list arrive; these are known to be absent.
        for (const auto id : {mainId, keysId, padsId})
            manager->getProduct (id).status = product::notInstalled;
        actions.messages.clear();
        listener.events.clear();
    }

    void TearDown() override
    {
        standin.release ("blob", -1);
        standin.release ("list", -1);
        SignedInCatalogueTest::TearDown();
    }

    juce::var productOf (int id) const { return generated["products"][juce::Identifier (juce::String (id))]; }

    /** The generated content files of a product: target path and CRC-32C. */
    std::vector<std::pair<juce::File, juce::uint32>> contentOf (int id) const
    {
        std::vector<std::pair<juce::File, juce::uint32>> files;
        for (const auto& file : *productOf (id)["files"].getArray())
        {
            const auto name = file["NAME"].toString();
            if (!name.startsWith ("$alpha$/"))
                continue; // the installer
            files.emplace_back (library.getChildFile (name.fromFirstOccurrenceOf ("$alpha$/", false, false)),
                                (juce::uint32) (juce::int64) file["CRC32C"]);
        }
        return files;
    }

    juce::String blobPath (int id, int fileIndex) const
    {
        return "/blobs/" + productOf (id)["files"][fileIndex]["CRC32C"].toString();
    }

    juce::String installerBlobPath() const { return "/blobs/" + productOf (mainId)["installer"]["CRC32C"].toString(); }

    /** Makes the product's file-list request wait at the gate "list" and then get the real list. */
    bool holdFileList (int id)
    {
        auto text = juce::File (generated["folder"].toString())
                        .getChildFile ("lists/" + juce::String (id) + ".json")
                        .loadFileAsString()
                        .replace ("{{base}}", standin.baseUrl())
                        .replace ("{{blobs}}", standin.baseUrl());
        auto reply = std::make_unique<juce::DynamicObject>();
        reply->setProperty ("fault", "hold");
        reply->setProperty ("body", text);
        auto rule = std::make_unique<juce::DynamicObject>();
        rule->setProperty ("name", "list");
        rule->setProperty ("match", "/products/urls/3.1.3/windows/" + juce::String (id) + "/");
        rule->setProperty ("times", 1);
        rule->setProperty ("replies", juce::Array<juce::var>{juce::var (reply.release())});
        return standin.script (juce::JSON::toString (juce::var (rule.release())));
    }

    int requestCount (const juce::String& path) { return standin.requests ("^" + path + "$").size(); }

    bool ended (int id) const
    {
        return actions.messages.contains ("flash:finished:" + juce::String (id)) ||
               actions.messages.contains ("flash:cancel:" + juce::String (id));
    }

    /** Requests the download and waits for its finish, however it ends. */
    void downloadAndWait (int id)
    {
        manager->download (id, false);
        ASSERT_TRUE (runMessageLoopUntil ([this, id] { return ended (id); }, waitMs))
            << actions.messages.joinIntoString (" ");
        runMessageLoopFor (50);
    }

    void expectCompleteOnDisk (int id) const
    {
        for (const auto& [file, crc] : contentOf (id))
        {
            EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
            EXPECT_EQ (crcOf (file), crc) << file.getFullPathName();
        }
    }

    /** Where the main product's installer is written, and the log its runs append to. */
    juce::File installerFile() const
    {
        return manager->resolveServicePath (productOf (mainId)["installer"]["NAME"].toString(), "test");
    }
    juce::File installerLog() const { return installerFile().getSiblingFile (installerFile().getFileName() + ".log"); }

    juce::File library = sandbox.getRoot().getChildFile ("Alpha library");
    juce::var generated;
};

//==============================================================================
TEST_F (DownloadTest, ANewProductArrivesCheckedWithItsDatesAndItsInstallerHandedOn)
{
    LogWatch log;
    downloadAndWait (mainId);

    expectCompleteOnDisk (mainId);
    EXPECT_TRUE (leftovers (library).isEmpty()) << leftovers (library)[0].getFullPathName();

    // Every content file carries the list's modification time.
    for (const auto& file : *productOf (mainId)["files"].getArray())
    {
        if (!file["NAME"].toString().startsWith ("$alpha$/"))
            continue;
        const auto target =
            library.getChildFile (file["NAME"].toString().fromFirstOccurrenceOf ("$alpha$/", false, false));
        const auto expected = Talmo::parseIsoTime (file["MTIME"].toString());
        EXPECT_LT (std::abs ((target.getLastModificationTime() - expected).inSeconds()), 1.0);
    }

    const auto id = juce::String (mainId);
    EXPECT_GE (actions.messages.indexOf ("flash:queued:" + id), 0);
    EXPECT_LT (actions.messages.indexOf ("flash:queued:" + id), actions.messages.indexOf ("flash:download:" + id));
    EXPECT_LT (actions.messages.indexOf ("flash:download:" + id), actions.messages.indexOf ("flash:finished:" + id));
    EXPECT_FALSE (actions.messages.contains ("flash:failed:" + id));
    EXPECT_TRUE (log.contains ("Alpha: Download completed successfully", Logging::info));
    EXPECT_TRUE (log.contains ("Alpha: Download Attempt 1"));
    EXPECT_FALSE (log.contains ("Alpha: Download Attempt 2"));

    // The installer ran once, silently, and the product then counts as installed with its plug-in in place.
    ASSERT_TRUE (runMessageLoopUntil (
        [this] { return manager->getProduct (mainId).status.load() == product::installed; }, waitMs))
        << manager->getProduct (mainId).status.load();
    EXPECT_TRUE (installerLog().loadFileAsString().startsWith ("installer 301\narg /verysilent\narg /sp-\n"))
        << installerLog().loadFileAsString();
    EXPECT_EQ (installerLog().loadFileAsString().trimEnd().getLastCharacters (6), "exit 0");
    EXPECT_TRUE (manager->isPluginCurrent (manager->getProduct (mainId)));
    EXPECT_EQ (manager->getProduct (mainId).activity.load(), (int) product::idle);
    EXPECT_GE (listener.count ("progress " + id), 1);
    EXPECT_DOUBLE_EQ (manager->getProduct (mainId).completion.load(), 1.0);
    EXPECT_EQ (manager->getDownloadSpeed(), 0.0);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return !toasts.isEmpty(); }));
    EXPECT_TRUE (toasts[0].contains (manager->getProduct (mainId).displayName + " has completed downloading."));

    // The list came with the session's cookie over one request; the files without it, over HTTP/2, as "nimbra".
    const auto lists = standin.requests ("^/products/urls/3.1.3/windows/301/$");
    ASSERT_EQ (lists.size(), 1);
    EXPECT_TRUE (lists[0]["headers"]["cookie"].toString().contains ("sid="));
    const auto blobs = standin.requests ("^/blobs/");
    EXPECT_EQ (blobs.size(), 4); // three content files and the installer
    for (const auto& blob : *blobs.getArray())
    {
        EXPECT_EQ (blob["httpVersion"].toString(), "2");
        EXPECT_EQ (blob["headers"]["user-agent"].toString(), "nimbra/3.1.3");
        EXPECT_FALSE (blob["headers"]["cookie"].toString().isNotEmpty());
    }

    // The cached list never keeps the addresses.
    const auto cached = ProductManager::getCachedFileListFile (mainId);
    ASSERT_TRUE (cached.existsAsFile());
    const auto cachedList = juce::JSON::parse (cached);
    EXPECT_TRUE (cachedList["files"].isArray());
    EXPECT_FALSE (cachedList.hasProperty ("urls"));
    EXPECT_FALSE (cached.loadFileAsString().contains ("/blobs/"));
}

TEST_F (DownloadTest, FilesAlreadyCorrectOnDiskAreNotFetchedAgain)
{
    downloadAndWait (keysId);
    expectCompleteOnDisk (keysId);
    const auto blobRequests = standin.requests ("^/blobs/").size();
    actions.messages.clear();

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
    const auto installerRequests = requestCount (installerBlobPath());
    const auto allRequests = standin.requests ("^/blobs/").size();

    // Once the first installer has ended, its plug-in goes again: only the installer is missing now.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->installerPool.getNumJobs() == 0; }, waitMs));
    const auto& record = manager->getProduct (mainId);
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
    ASSERT_TRUE (Talmo::Test::writePeFile (
        common.getChildFile ("Avid/Audio/Plug-Ins/" + name + ".aaxplugin/Contents/x64/" + name + ".aaxplugin"),
        version));
    ASSERT_TRUE (Talmo::Test::writePeFile (common.getChildFile ("VST3/" + name + ".vst3"), version));
    ASSERT_TRUE (manager->isPluginCurrent (record));
    LogWatch log;

    downloadAndWait (mainId);

    expectCompleteOnDisk (mainId);
    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (mainId)));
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
    int expectedRequests;
    bool succeeds;
    const char* logged;
};

class BlobFaultTest : public DownloadTest, public ::testing::WithParamInterface<BlobFault>
{
};

TEST_P (BlobFaultTest, EndsAsTheFaultDecides)
{
    const auto& fault = GetParam();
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
    const auto target = contentOf (keysId)[1].first;
    const auto keysError = "error Failed to download \"" + manager->getProduct (keysId).displayName + "\".";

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
        EXPECT_LT (actions.messages.indexOf ("flash:failed:" + id), actions.messages.indexOf ("flash:cancel:" + id));
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + id));
        EXPECT_FALSE (log.contains ("Download completed successfully"));
        EXPECT_TRUE (manager->completedDownloads.isEmpty());
        runMessageLoopFor (100);
        EXPECT_TRUE (toasts.isEmpty());
    }
    EXPECT_TRUE (leftovers (library).isEmpty()) << fault.what;
}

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
        return juce::String (info.param.what)
                   .replaceCharacter (' ', '_')
                   .retainCharacters ("abcdefghijklmnopqrstuvwxyz_0123456789")
                   .toStdString() +
               "_" + std::to_string (info.index);
    });

TEST_F (DownloadTest, AnInstallerThatDoesNotArriveWholeFailsTheDownloadAndIsNeverStarted)
{
    const auto installerSize = productOf (mainId)["installer"]["SIZE"].toString();
    const auto installerCrc = productOf (mainId)["installer"]["CRC32C"].toString();
    const auto listWithoutInstallerAddress = [&]
    {
        auto list = juce::JSON::parse (juce::File (generated["folder"].toString())
                                           .getChildFile ("lists/301.json")
                                           .loadFileAsString()
                                           .replace ("{{base}}", standin.baseUrl())
                                           .replace ("{{blobs}}", standin.baseUrl()));
        list["urls"].getDynamicObject()->removeProperty (juce::Identifier (installerCrc));
        return R"({"match": "/products/urls/3\\.1\\.3/windows/301/", "replies": [{"json": )" +
               juce::JSON::toString (list, true) + "}]}";
    };

    struct Case
    {
        juce::String what, rule, logged;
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
        const auto installerRequestsBefore = requestCount (installerBlobPath());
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
        ASSERT_TRUE (target.setLastModificationTime (Talmo::parseIsoTime (file["MTIME"].toString())));
    }
    const auto corrupt = contentOf (keysId)[0].first;
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (corrupt.loadFileAsData (data));
        static_cast<char*> (data.getData())[10] ^= 0x5a;
        const auto time = corrupt.getLastModificationTime();
        ASSERT_TRUE (corrupt.replaceWithData (data.getData(), data.getSize()));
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
    EXPECT_FALSE (log.contains ("Download Attempt"));
    EXPECT_FALSE (ProductManager::getCachedFileListFile (keysId).exists());
    EXPECT_TRUE (manager->completedDownloads.isEmpty());
    EXPECT_EQ (standin.requests ("^/blobs/").size(), 0);

    // The deep check is made once the product is idle again, so it is not refused as busy, and it finds the damage.
    ASSERT_TRUE (runMessageLoopUntil ([&record] { return record.status.load() == product::outdated; }, waitMs))
        << record.status.load();
    EXPECT_TRUE (log.contains ("Content mismatch"));
    EXPECT_TRUE (corrupt.existsAsFile());
    runMessageLoopFor (100);
    EXPECT_TRUE (toasts.isEmpty());
}

TEST_F (DownloadTest, AnUnwritableContentFolderCancelsTheWholeQueue)
{
    // A file where the folder must go: no user, root included, can create anything below it.
    ASSERT_TRUE (library.getChildFile ("Keys").replaceWithText ("in the way"));
    ASSERT_TRUE (holdFileList (keysId));

    manager->download (keysId, false);
    manager->download (padsId, false);
    manager->download (mainId, false);
    EXPECT_EQ (manager->getQueueSize(), 3);
    standin.release ("list", -1);

    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId) && ended (mainId); }, waitMs));
    runMessageLoopFor (100);

    const auto folder = library.getFullPathName();
    const auto expected = "permission_error:" + folder + ":Failed to download *" +
                          manager->getProduct (keysId).displayName +
                          "*.\n\nTalmo Nimbra can not create "
                          "files in *" +
                          folder + "*.\n\nEnsure you have write access to this folder and try again.";
    EXPECT_TRUE (actions.messages.contains (expected)) << actions.messages.joinIntoString ("|");
    for (const auto id : {keysId, padsId, mainId})
    {
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (id))) << id;
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (id))) << id;
    }
    EXPECT_EQ (manager->getQueueSize(), 0);
    EXPECT_FALSE (library.getChildFile ("Pads").exists());
    EXPECT_EQ (standin.requests ("^/products/urls/.*/303/$").size(), 0);
}

TEST_F (DownloadTest, CancellingWhileFilesArriveStopsAtOnceAndLeavesNoPartialFile)
{
    ASSERT_TRUE (standin.script (R"({"match": ")" + blobPath (keysId, 1) +
                                 R"(", "replies": [{"fault": "slow", "bytesPerSecond": 1000, "bodySize": 25000}]})"));
    LogWatch log;
    const auto content = contentOf (keysId);

    // The two quick files are in place and the slow one is arriving.
    manager->download (keysId, false);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return content[0].first.existsAsFile() && content[2].first.existsAsFile(); }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requestCount (blobPath (keysId, 1)) == 1; }, waitMs));
    runMessageLoopFor (300);

    const auto started = juce::Time::getMillisecondCounter();
    manager->cancelDownload (keysId, true);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, 10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
    EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
    EXPECT_FALSE (content[1].first.exists());
    EXPECT_TRUE (leftovers (library).isEmpty());
    EXPECT_FALSE (log.contains ("Download completed successfully"));

    // A new install cancelled while downloading has what it wrote removed.
    EXPECT_TRUE (
        runMessageLoopUntil ([&] { return !content[0].first.exists() && !content[2].first.exists(); }, waitMs));
    EXPECT_EQ (requestCount (blobPath (keysId, 1)), 1);
}

TEST_F (DownloadTest, StoppingAllJobsMidDownloadEndsAsACancel)
{
    ASSERT_TRUE (standin.script (R"({"match": ")" + blobPath (keysId, 1) +
                                 R"(", "replies": [{"fault": "slow", "bytesPerSecond": 1000, "bodySize": 25000}]})"));
    LogWatch log;

    manager->download (keysId, false);
    manager->download (padsId, false);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requestCount (blobPath (keysId, 1)) == 1; }, waitMs));
    runMessageLoopFor (300);

    manager->stopAllJobs();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId); }, 10000));
    runMessageLoopFor (100);

    for (const auto id : {keysId, padsId})
    {
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (id)));
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (id)));
        EXPECT_EQ (manager->getProduct (id).activity.load(), (int) product::idle);
    }
    EXPECT_FALSE (log.contains ("Download completed successfully"));
    EXPECT_TRUE (manager->completedDownloads.isEmpty());
    EXPECT_FALSE (contentOf (keysId)[1].first.exists());
    EXPECT_TRUE (leftovers (library).isEmpty());
    EXPECT_TRUE (toasts.isEmpty());
}

TEST_F (DownloadTest, TwoProductsOfOneRunShareTheConnection)
{
    ASSERT_TRUE (holdFileList (keysId));
    LogWatch log;
    manager->download (keysId, false);
    manager->download (padsId, false);
    standin.release ("list", -1);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId); }, waitMs));

    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
    EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (padsId)));
    expectCompleteOnDisk (keysId);
    expectCompleteOnDisk (padsId);
    // The run began with one self-update check, before any file list was asked for; the second request, made
    // while the run was going on, added none.
    const auto checks = standin.requests ("^/update/3\\.1\\.3/$");
    const auto lists = standin.requests ("^/products/urls/.*");
    ASSERT_EQ (checks.size(), 1);
    ASSERT_EQ (lists.size(), 2);
    EXPECT_LT ((int) checks[0]["id"], (int) lists[0]["id"]);
    // One connection of the engine carried the blobs of both products, over HTTP/2.
    const auto blobs = standin.requests ("^/blobs/");
    ASSERT_EQ (blobs.size(), 4);
    for (const auto& blob : *blobs.getArray())
    {
        EXPECT_EQ (blob["client"].toString(), blobs[0]["client"].toString());
        EXPECT_EQ (blob["httpVersion"].toString(), "2");
    }
    EXPECT_EQ (manager->downloadTransfers, nullptr); // the last download of the run let it go
}

//==============================================================================
// The self-update check that opens every download run.

TEST_F (DownloadTest, AnUpdateOnOfferIsStartedInsteadOfTheRunWhoseDownloadsAreCancelled)
{
    const auto description = juce::String (catalogueDescription)
                                 .replace (R"({"seed": 7, )", R"({"seed": 7, "update": {"version": "3.1.4"}, )");
    const auto offer = standin.loadCatalogue (description)["update"];
    ASSERT_TRUE (offer.isObject());

    const auto marker = sandbox.getRoot().getChildFile ("setup.ran");
    ::setenv ("TALMO_SETUP_MARKER", marker.getFullPathName().toRawUTF8(), 1);
    std::atomic<int> quits{0};
    const auto previousQuit = Talmo::ApplicationHooks::setQuit ([&quits] { ++quits; });

    struct Case
    {
        const char* what;
        bool setupServed;
    };
    for (const auto& c : {Case{"setup served", true}, Case{"setup not found", false}})
    {
        SCOPED_TRACE (c.what);
        if (!c.setupServed)
        {
            ASSERT_TRUE (standin.script (R"({"match": "/)" + juce::URL (offer["url"].toString()).getSubPath() +
                                         R"(", "replies": [{"status": 404}]})"));
        }
        marker.deleteFile();
        quits = 0;
        actions.messages.clear();
        listener.events.clear();
        LogWatch log;

        manager->download (keysId, false);
        manager->download (padsId, false);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId) && ended (padsId); }, waitMs))
            << actions.messages.joinIntoString (" ");
        runMessageLoopFor (100);

        EXPECT_TRUE (listener.events.contains ("error Talmo Nimbra is out of date and will now update."));
        for (const auto id : {keysId, padsId})
        {
            EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (id))) << id;
            EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (id))) << id;
            EXPECT_EQ (manager->getProduct (id).activity.load(), (int) product::idle) << id;
        }
        EXPECT_EQ (manager->getQueueSize(), 0);
        EXPECT_EQ (standin.requests ("^/products/urls/.*").size(), 0); // nothing of the run was even asked for
        EXPECT_FALSE (log.contains ("Download completed successfully"));
        EXPECT_TRUE (manager->completedDownloads.isEmpty());
        EXPECT_TRUE (toasts.isEmpty());

        if (c.setupServed)
        {
            // Started through the runner with its one argument; the application was asked to quit.
            EXPECT_TRUE (
                runMessageLoopUntil ([&marker] { return marker.loadFileAsString().contains ("/VERYSILENT"); }, waitMs));
            EXPECT_EQ (marker.loadFileAsString(), "setup 3.1.4\narg /VERYSILENT\n");
            EXPECT_EQ (quits.load(), 1);
        }
        else
        {
            // Announced but not to be had: the run is cancelled all the same, and the log says why.
            runMessageLoopFor (300);
            EXPECT_FALSE (marker.exists());
            EXPECT_EQ (quits.load(), 0);
            EXPECT_TRUE (log.contains ("announced update could not be downloaded", Logging::error));
        }
    }

    Talmo::ApplicationHooks::setQuit (previousQuit);
    ::unsetenv ("TALMO_SETUP_MARKER");
}

TEST_F (DownloadTest, StoppingAllJobsEndsAnUpdateCheckThatIsStillWaiting)
{
    ASSERT_TRUE (
        standin.script (R"({"match": "/update/3\\.1\\.3/", "replies": [{"fault": "hold", "hold": "update"}]})"));
    manager->download (keysId, false);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return (int) standin.holds()["update"]["waiting"] == 1; }, waitMs));

    // The check gives up at once rather than holding every job of the pool until the request times out.
    manager->stopAllJobs();
    EXPECT_EQ (manager->downloadPool.getNumJobs(), 0);
    standin.release ("update", -1);

    ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, waitMs));
    runMessageLoopFor (100);
    EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
    EXPECT_FALSE (listener.events.contains ("error Talmo Nimbra is out of date and will now update."));
    EXPECT_EQ (standin.requests ("^/products/urls/.*").size(), 0);
}

//==============================================================================
// Queueing without transfers: the file-list request waits at a gate, so every job stays in the pool.

class QueueTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        ASSERT_TRUE (
            standin.script (R"({"name": "list", "match": "/products/urls/.*", "replies": [{"fault": "hold"}]})"));
    }
};

TEST_F (QueueTest, OnlyProductsToInstallOrUpdateAreQueuedAndOnlyOnce)
{
    manager->getProduct (mainId).status = product::installed;
    manager->getProduct (padsId).status = product::notAvailable;
    manager->download (mainId, false);
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueueSize(), 0);

    manager->getProduct (keysId).status = product::outdated;
    manager->download (keysId, false);
    manager->download (keysId, false);
    EXPECT_EQ (manager->getQueueSize(), 1);
    EXPECT_GE (manager->getProduct (keysId).activity.load(), (int) product::queued);
    runMessageLoopFor (50);
    EXPECT_EQ (actions.messages.indexOf ("flash:queued:302"), 0);
    EXPECT_EQ (actions.messages.indexOf ("flash:queued:302", false, 1), -1);

    // A product waiting for its deep verification cannot be queued.
    {
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.add ({&manager->getProduct (padsId), ProductManager::QueueEntry::verify});
    }
    manager->getProduct (padsId).status = product::notInstalled;
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueueSize(), 2);
}

TEST_F (QueueTest, FreeSpaceDecidesWithoutMarginCountingWhatQueuedProductsStillNeed)
{
    juce::int64 free = 0;
    Talmo::VolumeSources sources = Talmo::getVolumeSources();
    sources.freeSpace = [&free] (const juce::File&) { return free; };
    Talmo::ScopedVolumeSources scoped (sources);

    auto& keys = manager->getProduct (keysId);
    auto& pads = manager->getProduct (padsId);
    keys.totalLength = 1000;
    pads.totalLength = 1500;

    free = 999;
    EXPECT_FALSE (manager->checkFreeSpace (keysId));
    const auto sizeText = [] (juce::int64 bytes) { return Talmo::formatFileSize (bytes, 1000, 1, true); };
    EXPECT_EQ (listener.events.strings.getLast(), "error Insufficent free space on content drive. " + sizeText (999) +
                                                      " avaliable. " + sizeText (1000) + " required.");

    free = 1000;
    EXPECT_TRUE (manager->checkFreeSpace (keysId));

    // What is already on disk counts against the need; nothing left to fetch needs no room at all.
    free = 0;
    keys.files.resize (1);
    keys.files[0].sizeOnDisk = 1000;
    EXPECT_TRUE (manager->checkFreeSpace (keysId));
    keys.files[0].sizeOnDisk = 400;

    // A queued or downloading product's missing bytes add to every later need.
    free = 2000;
    manager->download (keysId, false);
    EXPECT_EQ (manager->getQueueSize(), 1);
    listener.events.clear();
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueueSize(), 1);
    EXPECT_EQ (listener.events.strings.getLast(), "error Insufficent free space on content drive. " + sizeText (2000) +
                                                      " avaliable. " + sizeText (2100) + " required.");

    // No library folder: nothing can be worked out.
    manager->getProduct (padsId).family = "Nowhere";
    EXPECT_FALSE (manager->checkFreeSpace (padsId));
    EXPECT_EQ (listener.events.strings.getLast(), juce::String ("error Library folder can not be found."));
}

TEST_F (QueueTest, InstallAllAddsMissingExpansionsAndRequirementsFollowTheProduct)
{
    auto& keys = manager->getProduct (keysId);
    auto& pads = manager->getProduct (padsId);

    EXPECT_EQ (manager->getMissingExpansions (mainId).count, 2);

    // Outdated and in-development expansions are not part of "Install all".
    keys.status = product::outdated;
    const auto missing = manager->getMissingExpansions (mainId);
    EXPECT_EQ (missing.count, 1);
    EXPECT_EQ (missing.bytes, pads.totalLength);
    pads.inDevelopment = true;
    EXPECT_EQ (manager->getMissingExpansions (mainId).count, 0);
    pads.inDevelopment = false;

    manager->getProduct (mainId).requirements = {keysId};
    manager->download (mainId, true);
    EXPECT_EQ (manager->getQueuePosition (mainId), 0);
    EXPECT_EQ (manager->getQueuePosition (padsId), 1);
    EXPECT_LT (manager->getQueuePosition (keysId), 0); // a requirement is not pulled in by "Install all"
    EXPECT_EQ (manager->getMissingExpansions (mainId).count, 0);
}

TEST_F (QueueTest, RequirementsAndTheirsFollowAnOrdinaryRequest)
{
    manager->getProduct (keysId).requirements = {mainId};
    manager->getProduct (padsId).requirements = {keysId, 999};
    manager->download (padsId, false);
    EXPECT_EQ (manager->getQueuePosition (padsId), 0);
    EXPECT_EQ (manager->getQueuePosition (keysId), 1);
    EXPECT_EQ (manager->getQueuePosition (mainId), 2);
}

TEST_F (QueueTest, QueueingStampsTheBatchAndProgressIsThrottled)
{
    auto& keys = manager->getProduct (keysId);
    keys.files.resize (3);
    keys.files[0].name = "$alpha$/x.bin";
    keys.files[0].size = 100;
    keys.files[0].verified = true;
    keys.files[0].batch = 7;
    keys.files[0].bytesDownloaded = 100;
    keys.files[1].name = "$tmp$/Setup.EXE";
    keys.files[1].size = 100;
    keys.files[1].verified = true;
    keys.files[2].name = "$alpha$/y.bin";
    keys.files[2].size = 800;
    keys.files[2].bytesDownloaded = 5;
    manager->downloadBatch = 3;

    manager->download (keysId, false);

    EXPECT_EQ (keys.files[0].batch, 7); // a verified content file keeps its batch and bytes
    EXPECT_EQ (keys.files[0].bytesDownloaded.load(), 100);
    EXPECT_EQ (keys.files[1].batch, 3); // an installer always counts in the batch
    EXPECT_EQ (keys.files[2].batch, 3);
    EXPECT_EQ (keys.files[2].bytesDownloaded.load(), 0);

    // Progress: at most every 50 ms and after 0.1 %, but always once it reaches 99.9 %.
    keys.completion = 0.0;
    keys.lastProgressNotify = juce::Time::getCurrentTime();
    keys.files[2].bytesDownloaded = 400;
    manager->updateProgress (keys);
    EXPECT_EQ (keys.completion.load(), 0.0);
    keys.lastProgressNotify = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (60);
    manager->updateProgress (keys);
    EXPECT_DOUBLE_EQ (keys.completion.load(), 0.5);
    EXPECT_DOUBLE_EQ (keys.fileFraction.load(), 1.0 / 3.0);
    keys.lastProgressNotify = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (60);
    keys.files[2].bytesDownloaded = 400; // no gain: nothing
    manager->updateProgress (keys);
    keys.files[0].bytesDownloaded = 100;
    keys.files[1].bytesDownloaded = 100;
    keys.files[2].bytesDownloaded = 800;
    keys.lastProgressNotify = juce::Time::getCurrentTime();
    manager->updateProgress (keys);
    EXPECT_DOUBLE_EQ (keys.completion.load(), 1.0);
    EXPECT_DOUBLE_EQ (keys.fileFraction.load(), 1.0);

    // An empty list is complete at once.
    auto& pads = manager->getProduct (padsId);
    pads.files.clear();
    pads.lastProgressNotify = juce::Time::getCurrentTime();
    manager->updateProgress (pads);
    EXPECT_DOUBLE_EQ (pads.completion.load(), 1.0);
    runMessageLoopFor (20);
    EXPECT_EQ (listener.count ("progress " + juce::String (padsId)), 1);
}

//==============================================================================
// A download process killed in the middle of a file: the target is the old file or absent, never partial.

TEST_F (DownloadTest, DISABLED_ChildDownloadsUntilKilled)
{
    // Run only as the child of the test below, which names the blob to slow down and the file to watch.
    const auto blob = juce::SystemStats::getEnvironmentVariable ("TALMO_TEST_SLOW_BLOB", {});
    const auto marker = juce::File (juce::SystemStats::getEnvironmentVariable ("TALMO_TEST_MARKER", {}));
    const auto oldFile = juce::SystemStats::getEnvironmentVariable ("TALMO_TEST_OLD_FILE", {});
    ASSERT_TRUE (blob.isNotEmpty() && marker != juce::File());

    ASSERT_TRUE (standin.script (R"({"match": ")" + blob +
                                 R"(", "replies": [{"fault": "slow", "bytesPerSecond": 2000, "bodySize": 25000}]})"));
    if (oldFile.isNotEmpty())
    {
        contentOf (keysId)[1].first.getParentDirectory().createDirectory();
        contentOf (keysId)[1].first.replaceWithText (oldFile);
    }

    // Report the library folder so that the parent looks where this process writes.
    manager->download (keysId, false);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requestCount (blobPath (keysId, 1)) == 1; }, waitMs));
    runMessageLoopFor (1500);
    marker.replaceWithText (contentOf (keysId)[1].first.getFullPathName());
    runMessageLoopUntil ([] { return false; }, 120000);
}

TEST_F (DownloadTest, AKilledDownloadLeavesTheOldFileOrNone)
{
    const auto run = [this] (const juce::String& oldContent)
    {
        const auto marker = sandbox.getRoot().getChildFile ("marker-" + juce::String (oldContent.length()));
        marker.deleteFile();

        // Everything the child needs is made before the fork: only exec follows it there.
        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back (*entry);
        environment.push_back ("TALMO_TEST_SLOW_BLOB=" + blobPath (keysId, 1).toStdString());
        environment.push_back ("TALMO_TEST_MARKER=" + marker.getFullPathName().toStdString());
        environment.push_back ("TALMO_TEST_OLD_FILE=" + oldContent.toStdString());
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);
        const auto self =
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::string alsoDisabled = "--gtest_also_run_disabled_tests";
        std::string filter = "--gtest_filter=DownloadTest.DISABLED_ChildDownloadsUntilKilled";
        std::vector<char*> argv{const_cast<char*> (self.c_str()), alsoDisabled.data(), filter.data(), nullptr};

        const auto pid = fork();
        if (pid == 0)
        {
            execve (self.c_str(), argv.data(), envp.data());
            _exit (127);
        }
        ASSERT_GT (pid, 0);

        const bool reached = runMessageLoopUntil ([&marker] { return marker.existsAsFile(); }, 90000);
        kill (pid, SIGKILL);
        int status = 0;
        waitpid (pid, &status, 0);
        ASSERT_TRUE (reached);

        const juce::File target (marker.loadFileAsString());
        const auto folder = target.getParentDirectory();
        if (oldContent.isEmpty())
            EXPECT_FALSE (target.exists());
        else
            EXPECT_EQ (target.loadFileAsString(), oldContent);

        // The child's sandbox outlives it: remove it here.
        const auto childRoot = folder.getParentDirectory().getParentDirectory();
        if (childRoot.getFileName().startsWith ("talmo-test-"))
            childRoot.deleteRecursively();
    };

    run ({});
    run ("the file of the earlier version");
}

TEST_F (DownloadTest, AnUninstallBeforeTheFileListArrivedAsksTheServiceForIt)
{
    downloadAndWait (keysId);
    expectCompleteOnDisk (keysId);

    // As at the next start: the status comes from the last run, the list is neither loaded nor cached.
    auto& keys = manager->getProduct (keysId);
    keys.files.clear();
    keys.status = product::installed;
    ASSERT_TRUE (ProductManager::getCachedFileListFile (keysId).deleteFile());
    const auto requestsBefore = requestCount ("/products/urls/3.1.3/windows/302/");

    ASSERT_TRUE (manager->deleteProduct (keysId));
    ASSERT_TRUE (runMessageLoopUntil (
        [this] { return actions.messages.contains ("flash:delete:" + juce::String (keysId)); }, waitMs));

    EXPECT_EQ (requestCount ("/products/urls/3.1.3/windows/302/"), requestsBefore + 1);
    EXPECT_EQ (keys.status.load(), (int) product::notInstalled);
    for (const auto& [file, crc] : contentOf (keysId))
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
}

//==============================================================================
// Children of the tests below: this test binary again, running one disabled test, with extra settings in its
// environment and optionally behind a program (unshare) that sets up its process first.

pid_t startChildTest (const juce::String& testName, const std::vector<std::string>& extraEnvironment,
                      std::vector<std::string> launcher = {})
{
    // Everything the child needs is made before the fork: only exec follows it there.
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back (*entry);
    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    auto arguments = std::move (launcher);
    arguments.push_back (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString());
    arguments.push_back ("--gtest_also_run_disabled_tests");
    arguments.push_back ("--gtest_filter=DownloadTest." + testName.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const auto pid = fork();
    if (pid == 0)
    {
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }
    return pid;
}

/** Waits for the child's end: its exit code, or -1 when it had to be killed. */
int waitForChild (pid_t pid, int timeoutMs)
{
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        runMessageLoopFor (20);
    }
    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return -1;
}

TEST_F (DownloadTest, LeftoversOfAKilledDownloadGoWithTheNextDownloadOfTheProduct)
{
    const auto marker = sandbox.getRoot().getChildFile ("marker");
    const auto pid =
        startChildTest ("DISABLED_ChildDownloadsUntilKilled",
                        {"TALMO_TEST_SLOW_BLOB=" + blobPath (keysId, 1).toStdString(),
                         "TALMO_TEST_MARKER=" + marker.getFullPathName().toStdString(), "TALMO_TEST_OLD_FILE="});
    ASSERT_GT (pid, 0);
    const bool reached = runMessageLoopUntil ([&marker] { return marker.existsAsFile(); }, 90000);
    kill (pid, SIGKILL);
    waitForChild (pid, 10000);
    ASSERT_TRUE (reached);

    // The unfinished file of the killed process, where this process downloads the same product.
    const auto childFolder = juce::File (marker.loadFileAsString()).getParentDirectory();
    const auto left = leftovers (childFolder);
    ASSERT_FALSE (left.isEmpty());
    const auto keys = library.getChildFile ("Keys");
    ASSERT_TRUE (keys.createDirectory());
    for (const auto& file : left)
        ASSERT_TRUE (file.moveFileTo (keys.getChildFile (file.getFileName())));
    const auto childRoot = childFolder.getParentDirectory().getParentDirectory();
    if (childRoot.getFileName().startsWith ("talmo-test-"))
        childRoot.deleteRecursively();

    downloadAndWait (keysId);

    expectCompleteOnDisk (keysId);
    EXPECT_TRUE (leftovers (library).isEmpty()) << leftovers (library)[0].getFullPathName();
}

TEST_F (DownloadTest, DISABLED_ChildDownloadsOntoAFullDisk)
{
    // Run only as the child of the test below, in a mount namespace of its own: a small disk in the library's place.
    ASSERT_EQ (::mount ("tmpfs", library.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16k"), 0)
        << std::strerror (errno);
    struct Unmount
    {
        juce::File folder;
        ~Unmount() { ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmountAtEnd{library};

    // Room enough as far as the check before the download can tell.
    Talmo::VolumeSources sources = Talmo::getVolumeSources();
    sources.freeSpace = [] (const juce::File&) { return (juce::int64) 5'000'000; };
    Talmo::ScopedVolumeSources scoped (sources);

    downloadAndWait (keysId);
    runMessageLoopFor (200);

    // The disk's own cause, not the folder's rights.
    const auto prefix = "error Insufficent free space on content drive. " +
                        Talmo::formatFileSize (5'000'000, 1000, 1, true) + " avaliable. ";
    juce::StringArray errors;
    for (const auto& event : listener.events)
        if (event.startsWith ("error "))
            errors.add (event);
    ASSERT_EQ (errors.size(), 1) << errors.joinIntoString ("|");
    EXPECT_TRUE (errors[0].startsWith (prefix) && errors[0].endsWith (" required.")) << errors[0];
    for (const auto& message : actions.messages)
        EXPECT_FALSE (message.startsWith ("permission_error:")) << message;

    // As with any write failure: the download is cancelled and nothing half-written stays.
    EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
    EXPECT_TRUE (leftovers (library).isEmpty()) << leftovers (library)[0].getFullPathName();
    for (const auto& [file, crc] : contentOf (keysId))
    {
        if (file.exists())
        {
            EXPECT_EQ (crcOf (file), crc) << file.getFullPathName();
        }
    }
}

TEST_F (DownloadTest, AFullDiskIsReportedAsTooLittleFreeSpace)
{
    // A small disk of its own needs a mount namespace of its own, which only a privileged process may make.
    if (std::system ("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no private mount namespace can be made here";

    const auto pid = startChildTest ("DISABLED_ChildDownloadsOntoAFullDisk", {}, {"/usr/bin/unshare", "-m"});
    ASSERT_GT (pid, 0);
    EXPECT_EQ (waitForChild (pid, waitMs), 0) << "the child's own failures are in the output above";
}

} // namespace
