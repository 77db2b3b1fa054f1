#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "core/LibraryDrives.h"
#include "core/Logging.h"
#include "core/platform/Volumes.h"
#include "support/FakeVolumes.h"
#include "support/TestSandbox.h"

using Talmo::LibraryDrives;

// A library seen on its drive is, once gone, on a missing drive exactly while nothing is mounted where that drive
// was. A deleted library of a drive that is there is not made again through a link that now leads nowhere.
TEST (LibraryDriveMemory, AGoneLibraryIsJudgedByTheMountPointItWasSeenOn)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes volumes (sandbox.folder ("volumes"));
    const auto drive = sandbox.folder ("drive");
    volumes.mount (drive, true, 1000000);

    const auto library = drive.getChildFile ("Talmo/Alpha library");
    const auto throughLink = sandbox.getRoot().getChildFile ("Library");
    ASSERT_TRUE (library.createDirectory());
    ASSERT_TRUE (drive.getChildFile ("Talmo").createSymbolicLink (throughLink, true));

    // Never seen: nothing remembered, and the path alone decides (a sandbox folder is no place media are mounted).
    EXPECT_EQ (LibraryDrives::recall (library), juce::File());
    LibraryDrives::remember (library);
    LibraryDrives::remember (throughLink.getChildFile ("Alpha library"));
    LibraryDrives::remember (sandbox.getRoot().getChildFile ("not made"));

    EXPECT_EQ (LibraryDrives::recall (library), drive);
    EXPECT_EQ (LibraryDrives::recall (library.getChildFile ("Keys/Samples")), drive);
    EXPECT_EQ (LibraryDrives::recall (throughLink.getChildFile ("Alpha library/Keys")), drive);
    EXPECT_EQ (LibraryDrives::recall (sandbox.getRoot().getChildFile ("not made")), juce::File());
    EXPECT_TRUE (LibraryDrives::getFile().existsAsFile());

    // Deleted from a drive that is there: not missing, yet never made where the link to nothing points.
    ASSERT_TRUE (drive.getChildFile ("Talmo").deleteRecursively());
    for (const auto& folder : {library, library.getChildFile ("Keys"), throughLink.getChildFile ("Alpha library")})
    {
        EXPECT_FALSE (LibraryDrives::isDriveMissing (folder)) << folder.getFullPathName();
        EXPECT_TRUE (LibraryDrives::isOnAvailableDrive (folder)) << folder.getFullPathName();
    }
    EXPECT_EQ (Talmo::createFolder (throughLink.getChildFile ("Alpha library/Keys")), ENOENT);
    EXPECT_FALSE (drive.getChildFile ("Talmo").exists());
    EXPECT_TRUE (throughLink.isSymbolicLink());
    EXPECT_EQ (Talmo::createFolder (library.getChildFile ("Keys")), 0);

    // The drive unplugged: its library and everything in it are on a missing drive, and so is the library a link led
    // onto it, while a folder that is there never is.
    ASSERT_TRUE (drive.getChildFile ("Talmo").deleteRecursively());
    volumes.unmount (drive);
    for (const auto& folder : {library, library.getChildFile ("Keys"), throughLink.getChildFile ("Alpha library")})
    {
        EXPECT_TRUE (LibraryDrives::isDriveMissing (folder)) << folder.getFullPathName();
        EXPECT_FALSE (LibraryDrives::isOnAvailableDrive (folder)) << folder.getFullPathName();
    }
    EXPECT_FALSE (LibraryDrives::isDriveMissing (drive));
    EXPECT_FALSE (LibraryDrives::isOnAvailableDrive (juce::File()));

    // Plugged in again, mounted where it was.
    volumes.mount (drive, true, 1000000);
    EXPECT_FALSE (LibraryDrives::isDriveMissing (library));
}

// Where a library was seen: the deepest mount at or above its real path, the root folder for the system disk.
TEST (LibraryDriveMemory, TheDriveOfALibraryIsTheDeepestMountAboveWhereItReallyLies)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes volumes (sandbox.folder ("volumes"));
    const auto outer = sandbox.folder ("mnt"), inner = sandbox.folder ("mnt/disks/USB");
    volumes.mount (outer, false, 1000000);
    volumes.mount (inner, true, 1000000);
    ASSERT_TRUE (inner.getChildFile ("lib").createSymbolicLink (sandbox.getRoot().getChildFile ("lib"), true));

    struct Case
    {
        juce::File path, mountPoint;
    };
    const Case cases[] = {
        {inner.getChildFile ("lib"), inner},
        {outer.getChildFile ("disks"), outer},
        {sandbox.getRoot().getChildFile ("lib"), inner},
        {sandbox.folder ("elsewhere"), juce::File ("/")},
        {sandbox.getRoot().getChildFile ("not there"), juce::File()},
    };
    inner.getChildFile ("lib").createDirectory();
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::findMountPoint (c.path), c.mountPoint) << c.path.getFullPathName();

    EXPECT_TRUE (Talmo::isMountPoint (inner));
    EXPECT_TRUE (Talmo::isMountPoint (juce::File ("/")));
    EXPECT_FALSE (Talmo::isMountPoint (outer.getChildFile ("disks")));
}

/** A library folder on a drive of a fake mount table, nothing remembered yet. */
class ALibraryOnADrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        volumes.mount (drive, true, 1000000);
        ASSERT_TRUE (library.createDirectory());
    }

    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes volumes{sandbox.folder ("volumes")};
    const juce::File drive = sandbox.folder ("drive");
    const juce::File library = drive.getChildFile ("Talmo/Alpha library");
};

// The mount table is read after the folder was seen: a drive pulled in between leaves the disk below as the table's
// answer, which is never taken for the library's drive.
TEST_F (ALibraryOnADrive, PulledWhileItsDriveIsLookedUpIsNotRemembered)
{

    // Pulled as the table is about to be read, once the folder was seen: the drive's folders go with it.
    {
        auto sources = Talmo::getVolumeSources();
        bool pulled = false;
        sources.onReadingMountTable = [&]
        {
            if (!std::exchange (pulled, true))
            {
                volumes.unmount (drive);
                drive.getChildFile ("Talmo").deleteRecursively();
            }
        };
        const Talmo::ScopedVolumeSources racing (sources);
        LibraryDrives::remember (library);
        EXPECT_TRUE (pulled);
    }

    EXPECT_EQ (LibraryDrives::recall (library), juce::File());
    EXPECT_FALSE (LibraryDrives::getFile().existsAsFile());
}

// A memory that cannot be read is kept beside it for a person to look at, with an error in the log, and a new one
// begun: never written over.
TEST_F (ALibraryOnADrive, FindsADamagedMemoryKeptAsItWasAndANewOneBegun)
{
    const auto file = LibraryDrives::getFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    struct Case
    {
        const char* name;
        juce::String text;
        const char* keptAs;
    };
    const Case cases[] = {
        {"cut short", R"({"libraries": [{"folder": "/media/tester/USB/Talmo/Beta library", "mount_po)",
         "libraryDrives.damaged.json"},
        {"not JSON", "libraries = /mnt/USB", "libraryDrives.damaged (2).json"},
        {"empty", "", "libraryDrives.damaged (3).json"},
        {"no list of libraries", R"({"libraries": "/mnt/USB"})", "libraryDrives.damaged (4).json"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto entriesBefore = Talmo::Logging::getInstance()->getEntries().size();

        LibraryDrives::remember (library);

        const auto kept = file.getSiblingFile (c.keptAs);
        ASSERT_TRUE (kept.existsAsFile());
        EXPECT_EQ (kept.loadFileAsString(), c.text);
        EXPECT_EQ (LibraryDrives::recall (library), drive);

        bool logged = false;
        const auto entries = Talmo::Logging::getInstance()->getEntries();
        for (int i = entriesBefore; i < entries.size(); ++i)
            logged = logged || (entries[i].level == Talmo::Logging::error && entries[i].text.contains (kept.getFileName()));
        EXPECT_TRUE (logged);
    }
}
