#include "DownloadFixture.h"

#include "core/BackgroundFileWriter.h"
#include "core/LibraryDrives.h"
#include "core/Logging.h"
#include "support/DriveLayouts.h"
#include "support/FuseDrive.h"
#include "support/TestSandbox.h"

namespace
{
using Talmo::Test::DownloadTest;
using Talmo::Test::DriveLayout;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

//==============================================================================
// Libraries on drives mounted where people and desktops mount them, in a child process with a mount namespace of
// its own (see runTestInPrivateMounts): the check at start-up and downloads find the drives that are there, and
// make nothing where a drive has gone.

class LibraryOnADrive : public DownloadTest
{
protected:
    /** Lays the drives out, points the family's library there and loads the catalogue, as a start-up does. */
    juce::String start (const DriveLayout& layout)
    {
        forgetDrives();
        rightsRequestsAtStart = countRightsRequests();
        if (auto whyNot = Talmo::Test::layOut (layout, sandbox.folder ("scratch")); whyNot.isNotEmpty())
            return whyNot;

        library = layout.getLibrary();
        noteDeadLink (layout);
        setLibraryFolder ("Alpha", library);
        loadCatalogue();
        manager->getProduct (keysId).status = product::notInstalled;
        actions.messages.clear();
        listener.events.clear();
        return {};
    }

    /** The library in use while its drive is there (chosen, found at a start, made), the program closed, then the
        drive or the folder gone as the layout says, and the program started again. */
    juce::String useThenRestart (const DriveLayout& layout)
    {
        forgetDrives();
        if (auto whyNot = Talmo::Test::layOutInUse (layout, sandbox.folder ("scratch")); whyNot.isNotEmpty())
            return whyNot;

        library = layout.getLibrary();
        setLibraryFolder ("Alpha", library);
        loadCatalogue();
        EXPECT_TRUE (runMessageLoopUntil ([this] { return manager->pendingRequests.load() == 0; }, waitMs));
        destroyManager();

        Talmo::Test::takeAway (layout);
        noteDeadLink (layout);
        restart();
        return {};
    }

    /** The program started again, as the user does once the manager is gone: the rights asked for count from here. */
    void restart()
    {
        rightsRequestsAtStart = countRightsRequests();
        createManager (standin.baseUrl());
        signIn();
        loadCatalogue();
        manager->getProduct (keysId).status = product::notInstalled;
        actions.messages.clear();
        listener.events.clear();
    }

    /** The start-up check finds the library's drive there or missing as the layout says, and a download onto it
        either arrives whole, asking for no rights, or fails for want of the library with nothing made where the
        drive was. */
    void expectJudgedAsLaidOut (const DriveLayout& layout)
    {
        const auto check = manager->getMissingDriveFamilies();
        EXPECT_EQ (check.ok, !layout.missing);
        EXPECT_EQ (check.families, layout.missing ? juce::StringArray ("Alpha") : juce::StringArray());

        downloadAndWait (keysId);
        expectNoPermissionQuestion();

        if (layout.notFound != nullptr)
        {
            // Never made where the link points, by the program or by anyone it asks.
            ASSERT_TRUE (deadLink.isSymbolicLink()) << layout.notFound;
            EXPECT_EQ (listener.count ("error Library folder not found: \n" + juce::String (layout.notFound)), 1)
                << listener.events.joinIntoString ("|");
            EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
            EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
            EXPECT_FALSE (deadLink.exists()) << "made where " << deadLink.getFullPathName() << " points";
            const auto mountPoint = layout.getMountPoint();
            EXPECT_TRUE (!mountPoint.exists() || Talmo::Test::namesIn (mountPoint).isEmpty())
                << "made where the drive was: " << Talmo::Test::namesIn (mountPoint).joinIntoString (", ");
            return;
        }

        if (!layout.missing)
        {
            EXPECT_TRUE (actions.messages.contains ("flash:finished:" + juce::String (keysId)))
                << actions.messages.joinIntoString (" ") << listener.events.joinIntoString ("|");
            EXPECT_EQ (listener.count (notFound()), 0);
            expectCompleteOnDisk (keysId);
            return;
        }

        EXPECT_EQ (listener.count (notFound()), 1) << listener.events.joinIntoString ("|");
        EXPECT_TRUE (actions.messages.contains ("flash:cancel:" + juce::String (keysId)));
        const auto mountPoint = layout.getMountPoint();
        EXPECT_TRUE (!mountPoint.exists() || Talmo::Test::namesIn (mountPoint).isEmpty())
            << "made where the drive was: " << Talmo::Test::namesIn (mountPoint).joinIntoString (", ");
    }

    /** Lays each layout out, fresh (nothing remembered) or used first and then taken away, and judges it; each is
        judged whatever came before, and a machine that cannot lay them out skips. */
    void judgeEach (const std::vector<DriveLayout>& layouts, bool usedFirst,
                    const std::function<void (const DriveLayout&)>& alsoExpect = {})
    {
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (layout.name);
            const auto failedBefore = HasFailure();
            if (const auto whyNot = usedFirst ? useThenRestart (layout) : start (layout); whyNot.isNotEmpty())
            {
                Talmo::Test::noteSkipped (whyNot);
                GTEST_SKIP() << whyNot;
            }
            ASSERT_TRUE (failedBefore || !HasFailure()) << "not laid out";

            expectJudgedAsLaidOut (layout);
            if (alsoExpect != nullptr)
                alsoExpect (layout);
        }
    }

    /** Each layout's library is at one of a few paths: what an earlier layout's drive at that path was is not this
        one's. */
    int rightsRequestsAtStart = 0;

    static void forgetDrives() { ASSERT_TRUE (Talmo::LibraryDrives::getFile().deleteFile()); }

    juce::String notFound() const { return "error Library folder not found: \n" + library.getFullPathName(); }

    /** Neither the screens nor the user are asked for rights since the program started on this layout. */
    void expectNoPermissionQuestion() const
    {
        for (const auto& message : actions.messages)
            EXPECT_FALSE (message.startsWith ("permission_error:")) << message;
        EXPECT_EQ (countRightsRequests(), rightsRequestsAtStart);
    }

    static int countRightsRequests()
    {
        int count = 0;
        for (const auto& entry : Talmo::Logging::getInstance()->getEntries())
            count += entry.text.startsWith ("Requesting admin access") ? 1 : 0;
        return count;
    }

    /** The link that leads nowhere on the way to the layout's folder that is not found, as laid out (before the
        program could make anything where it points). */
    juce::File deadLink;

    void noteDeadLink (const DriveLayout& layout)
    {
        deadLink = juce::File();
        if (layout.notFound == nullptr)
            return;
        for (juce::File part (layout.notFound); part.getParentDirectory() != part; part = part.getParentDirectory())
            if (part.isSymbolicLink() && !part.exists() && part.getParentDirectory().exists())
                deadLink = part;
    }

    static juce::Array<juce::File> filesBelow (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "*");
    }

    void TearDown() override
    {
        DownloadTest::TearDown();
        Talmo::Test::clearLayouts();
    }
};

TEST_F (LibraryOnADrive, DISABLED_ChildFindsTheDrivesThatAreThere)
{
    // Run only as the child of the test below.
    judgeEach (Talmo::Test::getDriveLayouts(), false);
}

TEST_F (LibraryOnADrive, DISABLED_ChildRemembersTheDriveItSawTheLibraryOn)
{
    // Run only as the child of the test below. Every layout, the look-alikes too, as a program that saw the library
    // on its drive finds it at its next start.
    // No layout needs more rights than the user has: a request for them would only come of a folder made where it
    // cannot be.
    refuseElevation();
    auto layouts = Talmo::Test::getLookAlikeLayouts();
    for (const auto& layout : Talmo::Test::getDriveLayouts())
        layouts.push_back (layout);
    judgeEach (layouts, true);
}

TEST_F (LibraryOnADrive, DISABLED_ChildMakesNothingThroughALinkToNothing)
{
    // Run only as the child of the test below. As a program from before found them: nothing remembered.
    judgeEach (Talmo::Test::getDeadLinkLayouts(), false,
               [this] (const DriveLayout& layout)
               {
                   if (juce::File (layout.notFound) == library)
                   {
                       EXPECT_EQ (Talmo::LibraryDrives::recall (library), juce::File()) << "remembered where it is not";
                   }
               });
}

TEST_F (LibraryOnADrive, DISABLED_ChildRemakesAFolderOfAnEmptyLibraryOnTheSystemDisk)
{
    // Run only as the child of the test below. An empty library in a folder of the system disk under /mnt looks like
    // the bare folder a drive was mounted on; a folder of a product, taken away before its first file opens, is made
    // again there all the same.
    const DriveLayout layout{"an empty library in a folder of the system disk", DriveLayout::Place::plainFolderMnt,
                             DriveLayout::Made::library, DriveLayout::Unplugged::no, false};
    if (const auto whyNot = start (layout); whyNot.isNotEmpty())
    {
        Talmo::Test::noteSkipped (whyNot);
        GTEST_SKIP() << whyNot;
    }
    ASSERT_TRUE (library.isDirectory());
    ASSERT_TRUE (Talmo::Test::namesIn (library).isEmpty());

    Talmo::BackgroundFileWriter writer (4096, 2);
    const auto target = library.getChildFile ("Keys/k1.bin");
    Talmo::BackgroundFileWriter::Stream stream (writer, target);
    EXPECT_TRUE (stream.openedOk()) << std::strerror (stream.getErrorCode());
    EXPECT_TRUE (stream.write ("k", 1) && stream.commit());
    EXPECT_TRUE (target.existsAsFile());
}

TEST_F (LibraryOnADrive, DISABLED_ChildLosesTheDriveUnderFoldersMadeAgain)
{
    // Run only as the child of the test below. The drive goes while one file waits for its body, and the library's
    // folders are made again on the disk below: they are there, but not on the drive the download began on.
    const auto layoutAt = [] (DriveLayout::Place place)
    {
        for (const auto& layout : Talmo::Test::getDriveLayouts())
            if (layout.place == place && layout.made == DriveLayout::Made::library &&
                layout.unplugged == DriveLayout::Unplugged::no)
                return layout;
        return DriveLayout{};
    };

    struct Case
    {
        DriveLayout layout;
        int heldFile; // each its own, since the gate of the one before stays open
    };
    const Case cases[] = {{layoutAt (DriveLayout::Place::atMnt), 1}, {layoutAt (DriveLayout::Place::belowMedia), 0}};

    for (const auto& [layout, heldFile] : cases)
    {
        SCOPED_TRACE (layout.name);
        if (const auto whyNot = start (layout); whyNot.isNotEmpty())
        {
            Talmo::Test::noteSkipped (whyNot);
            GTEST_SKIP() << whyNot;
        }
        ASSERT_FALSE (HasFailure());

        const auto gate = "drive" + juce::String (heldFile);
        ASSERT_TRUE (standin.script (R"({"match": ")" + blobPath (keysId, heldFile) + R"(", "pace": {"hold": ")" +
                                     gate + R"("}})"));
        manager->download (keysId, false);
        const auto othersArrived = [this, held = heldFile]
        {
            const auto files = contentOf (keysId);
            for (int i = 0; i < (int) files.size(); ++i)
                if (i != held && !files[(size_t) i].first.existsAsFile())
                    return false;
            return true;
        };
        const auto held = [&] { return (int) standin.holds()[juce::Identifier (gate)]["waiting"] == 1; };
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (held() && othersArrived()) || ended (keysId); }, waitMs));
        ASSERT_FALSE (ended (keysId)) << actions.messages.joinIntoString (" ") << listener.events.joinIntoString ("|");

        ASSERT_TRUE (Talmo::Test::unplug (layout.getMountPoint()));
        ASSERT_TRUE (library.getChildFile ("Keys").createDirectory());
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, 5000)) << "only the drive went";
        standin.release (gate, -1);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ended (keysId); }, waitMs));
        runMessageLoopFor (200);

        EXPECT_EQ (listener.count (notFound()), 1) << listener.events.joinIntoString ("|");
        expectNoPermissionQuestion();
        EXPECT_FALSE (actions.messages.contains ("flash:finished:" + juce::String (keysId)));
        EXPECT_TRUE (filesBelow (library).isEmpty())
            << "written on the disk below: " << filesBelow (library)[0].getFullPathName();
    }
}

TEST_F (LibraryOnADrive, DISABLED_ChildTakesADriveThatNoLongerAnswersForGone)
{
    // Run only as the child of the test below, which names the drive's format. The drive stays in the mount table
    // after its FUSE process has ended, and every access to it fails.
    forgetDrives();
    if (const auto whyNot = Talmo::Test::bindSystemFolder (juce::File ("/mnt"), sandbox.folder ("scratch"));
        whyNot.isNotEmpty())
    {
        Talmo::Test::noteSkipped (whyNot);
        GTEST_SKIP() << whyNot;
    }
    const juce::File mountPoint ("/mnt/drive");
    ASSERT_TRUE (mountPoint.createDirectory());
    Talmo::Test::FuseDrive drive (Talmo::Test::requestedDrive(), sandbox.getRoot().getChildFile ("drive.img"),
                                  mountPoint);
    if (drive.whyNotMounted().isNotEmpty())
        GTEST_SKIP() << drive.whyNotMounted();
    ASSERT_FALSE (HasFailure());

    library = mountPoint.getChildFile ("Talmo/Alpha library");
    setLibraryFolder ("Alpha", library);
    loadCatalogue();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->pendingRequests.load() == 0; }, waitMs));
    ASSERT_TRUE (library.isDirectory());
    ASSERT_EQ (Talmo::LibraryDrives::recall (library), mountPoint);
    destroyManager();

    drive.endProcess();
    restart();

    expectJudgedAsLaidOut ({"a drive whose FUSE process ended", DriveLayout::Place::belowMnt, DriveLayout::Made::library,
                            DriveLayout::Unplugged::no, true});
}

void runChild (const juce::String& test)
{
    const auto result = Talmo::Test::runTestInPrivateMounts ("LibraryOnADrive.DISABLED_" + test, 240000);
    if (result.skipped.isNotEmpty())
        GTEST_SKIP() << result.skipped;
    EXPECT_EQ (result.exitCode, 0) << "the child's own failures are in the output above";
}

// Drives at /mnt itself, at /mnt/<name>, at /media/<user>/<name>, through a link, a plain folder under /mnt: the
// start-up check finds the library there and its products download. A drive unplugged is missing, and a download
// makes nothing where it was.
TEST (LibraryDrives, TheStartUpCheckAndDownloadsFindADriveThatIsThere)
{
    runChild ("ChildFindsTheDrivesThatAreThere");
}

// Each layout used while its drive was there, then the drive unplugged or the library deleted while the program was
// closed: the next start judges the library by the drive it was seen on, whatever the disk below looks like.
TEST (LibraryDrives, TheNextStartJudgesALibraryByTheDriveItWasSeenOn)
{
    runChild ("ChildRemembersTheDriveItSawTheLibraryOn");
}

// A link that leads nowhere (onto a drive pulled, to a folder that is not there) on the way to a library or inside
// it: nothing is made where it points, no rights are asked, and the download fails for want of the folder.
TEST (LibraryDrives, NothingIsMadeThroughALinkThatLeadsNowhere)
{
    runChild ("ChildMakesNothingThroughALinkToNothing");
}

// A drive that stays mounted but no longer answers (its FUSE process ended, as in a crash) is a drive that has gone:
// the question at the next start, nothing written, no rights asked.
class LibraryOnADeadDrive : public ::testing::TestWithParam<Talmo::Test::DriveFormat>
{
};

TEST_P (LibraryOnADeadDrive, IsAskedForAtStartAndNothingIsAttemptedThere)
{
    const auto result = Talmo::Test::runTestInPrivateMounts (
        "LibraryOnADrive.DISABLED_ChildTakesADriveThatNoLongerAnswersForGone", GetParam(), 240000);
    if (result.skipped.isNotEmpty())
        GTEST_SKIP() << result.skipped;
    EXPECT_EQ (result.exitCode, 0) << "the child's own failures are in the output above";
}

INSTANTIATE_TEST_SUITE_P (Formats, LibraryOnADeadDrive,
                          ::testing::Values (Talmo::Test::DriveFormat::fat16, Talmo::Test::DriveFormat::exfat),
                          [] (const auto& info) { return Talmo::Test::nameOf (info.param).toStdString(); });

// A folder made again for a file of an empty library that only looks like a drive's bare mount point.
TEST (LibraryDrives, AProductFolderOfAnEmptyLibraryIsMadeAgainForItsFile)
{
    runChild ("ChildRemakesAFolderOfAnEmptyLibraryOnTheSystemDisk");
}

// A drive taken away while its library downloads, and the same folders made again on the disk below: the download
// ends for want of the drive it began on, with nothing written below.
TEST (LibraryDrives, ADriveTakenAwayUnderFoldersMadeAgainEndsTheDownload)
{
    runChild ("ChildLosesTheDriveUnderFoldersMadeAgain");
}

} // namespace
