#include "DownloadFixture.h"

#include "support/DriveLayouts.h"
#include "support/FuseDrive.h"
#include "support/TestSandbox.h"

namespace
{
using Talmo::Test::DownloadTest;
using Talmo::Test::DriveFormat;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

//==============================================================================
// Content libraries on the drives users keep them on, FAT and exFAT: downloads into them and content moves onto
// them, end to end. The kernel of a test machine may have no driver for these drives: each is an image mounted
// through FUSE, in a child process with a mount namespace of its own (see runTestInPrivateMounts).

class ContentOnADrive : public DownloadTest
{
protected:
    /** Mounts a drive of the format the parent asked for at the folder; why not, when this machine refuses it. */
    juce::String mountDrive (const juce::File& folder)
    {
        drive = std::make_unique<Talmo::Test::FuseDrive> (Talmo::Test::requestedDrive(),
                                                          sandbox.getRoot().getChildFile ("drive.img"), folder);
        return drive->whyNotMounted();
    }

    void expectNoPermissionQuestion() const
    {
        for (const auto& message : actions.messages)
            EXPECT_FALSE (message.startsWith ("permission_error:")) << message;
    }

    // Unmounted after the manager has ended, and before the sandbox that holds its image goes.
    std::unique_ptr<Talmo::Test::FuseDrive> drive;
};

TEST_F (ContentOnADrive, DISABLED_ChildDownloadsIntoTheDrive)
{
    // Run only as the child of the test below, which names the drive's format. The family's content folder is the
    // drive itself.
    ASSERT_TRUE (library.createDirectory());
    if (const auto whyNot = mountDrive (library); whyNot.isNotEmpty())
        GTEST_SKIP() << whyNot;
    ASSERT_FALSE (HasFailure());

    // Their details known from an earlier visit: each download first asks the drive for room.
    for (const auto id : {mainId, keysId})
    {
        auto& record = manager->getProduct (id);
        const auto details =
            juce::File (generated["folder"].toString()).getChildFile ("details/" + juce::String (id) + ".json");
        ASSERT_TRUE (manager->updateFileList (record, details.loadFileAsString()));
        ASSERT_TRUE (runMessageLoopUntil ([&record] { return !record.fileListBusy.load(); }, waitMs));
        ASSERT_GT (record.totalLength, 0) << id;
    }

    // Two products at once, their files in three folders that the download makes on the drive.
    manager->download (mainId, false);
    manager->download (keysId, false);
    const auto refused = [this]
    {
        for (const auto& event : listener.events)
            if (event.startsWith ("error "))
                return true;
        return false;
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (ended (mainId) && ended (keysId)) || refused(); }, waitMs))
        << actions.messages.joinIntoString (" ");

    EXPECT_FALSE (refused()) << listener.events.joinIntoString ("|");
    expectNoPermissionQuestion();
    for (const auto id : {mainId, keysId})
    {
        ASSERT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (id))) << id;
        expectCompleteOnDisk (id);
    }
    EXPECT_TRUE (leftovers (library).isEmpty()) << leftovers (library)[0].getFullPathName();
    EXPECT_TRUE (runMessageLoopUntil (
        [this] { return manager->getProduct (mainId).status.load() == product::installed; }, waitMs))
        << manager->getProduct (mainId).status.load();
}

TEST_F (ContentOnADrive, DISABLED_ChildMovesContentOntoTheDrive)
{
    // Run only as the child of the test below, which names the drive's format. The content is downloaded where the
    // sandbox lies, then moved onto the drive: another file system, so every file is copied.
    downloadAndWait (keysId);
    downloadAndWait (padsId);
    const auto before = std::vector{contentOf (keysId), contentOf (padsId)};

    const auto mountPoint = sandbox.folder ("drive");
    ASSERT_TRUE (mountPoint.createDirectory());
    if (const auto whyNot = mountDrive (mountPoint); whyNot.isNotEmpty())
        GTEST_SKIP() << whyNot;
    ASSERT_FALSE (HasFailure());

    // A folder the user chose on the drive. A folder that seems unwritable would ask for rights: refused here.
    const auto destination = mountPoint.getChildFile ("Alpha library");
    ASSERT_TRUE (destination.createDirectory());
    refuseElevation();
    listener.events.clear();
    manager->moveContentFolder ("Alpha", destination);
    const auto moveEnded = [this]
    {
        for (const auto& event : listener.events)
            if (event == "task " + juce::String ((int) State::finished) || event.startsWith ("error "))
                return true;
        return false;
    };
    ASSERT_TRUE (runMessageLoopUntil (moveEnded, waitMs));
    runMessageLoopFor (50);

    EXPECT_FALSE (listener.events.contains ("error Failed to move content folder"))
        << listener.events.joinIntoString ("|");
    expectNoPermissionQuestion();
    EXPECT_EQ (manager->readLibraryFolder ("Alpha"), destination);
    EXPECT_FALSE (library.exists());
    for (const auto& files : before)
    {
        for (const auto& [file, crc] : files)
        {
            const auto moved = destination.getChildFile (file.getRelativePathFrom (library));
            EXPECT_TRUE (moved.existsAsFile()) << moved.getFullPathName();
            EXPECT_EQ (crcOf (moved), crc) << moved.getFullPathName();
        }
    }

    // The moved files are still the ones their lists describe, dates included: the products stay installed.
    for (const auto id : {keysId, padsId})
    {
        const auto result = manager->verifyFiles (manager->getProduct (id), false, true, {});
        EXPECT_EQ (result.filesBroken, 0) << id;
        EXPECT_EQ (result.filesGood, (int) contentOf (id).size()) << id;
    }
}

TEST_F (ContentOnADrive, DISABLED_ChildLosesTheDriveWhileDownloading)
{
    // Run only as the child of the test below, which names the drive's format. The library lies on a drive where a
    // desktop mounts one, below /media/<user>/; a folder of the system disk bound over /media keeps the machine's own
    // apart.
    Talmo::Test::requestedDrive();
    ASSERT_FALSE (HasFailure()) << "only in a mount namespace of its own";
    const juce::File media ("/media");
    const auto whyNotMedia = media.isDirectory() ? Talmo::Test::bindSystemFolder (media, sandbox.folder ("scratch"))
                                                 : juce::String ("this machine has no /media folder");
    if (whyNotMedia.isNotEmpty())
    {
        Talmo::Test::noteSkipped (whyNotMedia);
        GTEST_SKIP() << whyNotMedia;
    }
    const auto mountPoint = media.getChildFile ("tester/TALMO");
    ASSERT_TRUE (mountPoint.createDirectory());
    if (const auto whyNot = mountDrive (mountPoint); whyNot.isNotEmpty())
        GTEST_SKIP() << whyNot;
    ASSERT_FALSE (HasFailure());

    library = mountPoint.getChildFile ("Alpha library");
    ASSERT_NO_FATAL_FAILURE (setLibraryFolder ("Alpha", library));
    ASSERT_NO_FATAL_FAILURE (loadCatalogue());
    auto& keys = manager->getProduct (keysId);
    for (const auto id : {keysId, padsId})
        manager->getProduct (id).status = product::notInstalled;

    const auto notFound = "error Library folder not found: \n" + library.getFullPathName();
    const auto expectFailedWithNothingBelow = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, waitMs))
            << actions.messages.joinIntoString (" ");
        runMessageLoopFor (200);

        EXPECT_EQ (listener.count (notFound), 1) << listener.events.joinIntoString ("|");
        expectNoPermissionQuestion();
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
        EXPECT_TRUE (Talmo::Test::namesIn (mountPoint).isEmpty())
            << "made on the disk below: " << Talmo::Test::namesIn (mountPoint).joinIntoString (", ");
        EXPECT_EQ (keys.status.load(), (int) product::notInstalled);
        EXPECT_TRUE (keys.isIdle());
    };

    // The drive goes while one file waits for its body, open on the drive, and the others have arrived; another
    // product of the family waits in the queue. The download ends then, not when the next bytes come (a file begun
    // now would go onto the disk below), and the queue with it: the user is told once.
    const auto held = blobPath (keysId, 1);
    ASSERT_TRUE (standin.script (R"({"match": ")" + held + R"(", "pace": {"hold": "drive"}})"));
    const auto arrived = [this]
    {
        const auto files = contentOf (keysId);
        return files[0].first.existsAsFile() && files[2].first.existsAsFile();
    };
    {
        Talmo::Test::LogWatch log;
        manager->download (keysId, false);
        manager->download (padsId, false);
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return (int) standin.holds()["drive"]["waiting"] == 1 && arrived(); }, waitMs));

        drive->takeAway();
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, 5000)) << "only the drive went";
        standin.release ("drive", -1);
        expectFailedWithNothingBelow ("taken away during the download");
        EXPECT_FALSE (log.contains ("Download completed successfully"));

        ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (padsId); }, waitMs));
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (padsId)));
        EXPECT_EQ (manager->getProduct (padsId).status.load(), (int) product::notInstalled);
        EXPECT_EQ (standin.requests ("^" + blobPath (padsId, 0) + "$").size(), 0);
    }

    // "Update" while it is gone: nothing is fetched, nothing is made where the drive was.
    actions.messages.clear();
    listener.events.clear();
    {
        Talmo::Test::LogWatch log;
        const auto requestsBefore = standin.requests ("^/blobs/").size();
        manager->download (keysId, false);
        expectFailedWithNothingBelow ("asked for again without the drive");
        EXPECT_FALSE (log.contains ("Download completed successfully"));
        EXPECT_EQ (standin.requests ("^/blobs/").size(), requestsBefore);
    }

    // With the drive back, "Update" completes what was there and leaves nothing unfinished behind.
    drive->mountAgain (60000);
    ASSERT_FALSE (HasFailure());
    actions.messages.clear();
    listener.events.clear();
    downloadAndWait (keysId);
    ASSERT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (keysId)))
        << actions.messages.joinIntoString (" ") << listener.events.joinIntoString ("|");
    expectCompleteOnDisk (keysId);
    EXPECT_TRUE (leftovers (library).isEmpty()) << leftovers (library)[0].getFullPathName();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return keys.status.load() == product::installed; }, waitMs))
        << keys.status.load();
}

class ContentOnDrives : public ::testing::TestWithParam<DriveFormat>
{
protected:
    static void runChild (const juce::String& test)
    {
        const auto result =
            Talmo::Test::runTestInPrivateMounts ("ContentOnADrive.DISABLED_" + test, GetParam(), 240000);
        if (result.skipped.isNotEmpty())
            GTEST_SKIP() << result.skipped;
        EXPECT_EQ (result.exitCode, 0) << "the child's own failures are in the output above";
    }
};

TEST_P (ContentOnDrives, ProductsDownloadIntoAContentFolderOnTheDrive)
{
    runChild ("ChildDownloadsIntoTheDrive");
}

TEST_P (ContentOnDrives, AFamilysContentMovesOntoTheDrive)
{
    runChild ("ChildMovesContentOntoTheDrive");
}

// A drive pulled while its library downloads (a lazy unmount, as a desktop does it) leaves its mount point on the
// disk below: nothing is written there, the user hears that the library folder is not found, and the product can be
// downloaded again once the drive is back.
TEST_P (ContentOnDrives, ADriveTakenAwayDuringADownloadGetsNothingWrittenInItsPlace)
{
    runChild ("ChildLosesTheDriveWhileDownloading");
}

// FAT32 through fusefat tells no size at all (a total and free size of 0): its room is found out by writing.
INSTANTIATE_TEST_SUITE_P (Formats, ContentOnDrives,
                          ::testing::Values (DriveFormat::fat16, DriveFormat::fat32, DriveFormat::exfat),
                          [] (const auto& info) { return Talmo::Test::nameOf (info.param).toStdString(); });

} // namespace
