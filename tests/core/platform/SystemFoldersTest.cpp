/*
 * Checks which folders Talmo::isSystemOrStandardFolder refuses and which ones Talmo::isDriveRoot
 * treats as drive roots. Both tests run inside a TestSandbox, which is created before any folder
 * lookup. The first assertion confirms that the system root reported by getSandboxSystemRoot is
 * the sandbox's "system" folder. Both tests fill a table of folders and expected answers, then
 * check every row in a loop. Each row's full path is streamed into its failure message, so a
 * failing case names itself.
 */
#include <gtest/gtest.h>

#include "core/platform/SpecialFolders.h"
#include "core/platform/SystemFolders.h"
#include "support/FakeVolumes.h"
#include "support/TestSandbox.h"

using Talmo::SpecialFolder;

TEST (SystemFolders, SystemAndStandardFoldersAreRefusedFoldersBesideAndBelowThemAreNot)
{
    // The sandbox is created first because the special-folder and system-root lookups below are
    // expected to give folders inside it.
    Talmo::Test::TestSandbox sandbox;
    const auto root = sandbox.getRoot();
    const auto system = Talmo::getSandboxSystemRoot();
    const auto home = Talmo::getSpecialFolder (SpecialFolder::home);
    const auto documents = Talmo::getSpecialFolder (SpecialFolder::documents);
    const auto commonDocuments = Talmo::getSpecialFolder (SpecialFolder::commonDocuments);
    ASSERT_EQ (system, root.getChildFile ("system"));
    // libfoo is created here, and the cases expect a path below it to be refused. The cases expect
    // "opt" under the same root, which is never created, to be allowed.
    ASSERT_TRUE (system.getChildFile ("libfoo").createDirectory());
    // This link from home to the real /usr lets a later case check that refusal follows a link's
    // target rather than the spelling of the path. The true argument overwrites a link left from
    // an earlier run.
    ASSERT_TRUE (juce::File ("/usr").createSymbolicLink (home.getChildFile ("to-usr"), true));

    // One row per folder, where refused is the result isSystemOrStandardFolder must give for it.
    struct Case
    {
        juce::File folder;
        bool refused;
    } cases[]{
        // The sandbox's stand-in for the system's root, and the real system folders.
        {system, true},
        {system.getChildFile ("usr"), true},
        {system.getChildFile ("etc/talmo/x"), true},
        {system.getChildFile ("libfoo/x"), true},
        {system.getChildFile ("opt"), false},
        {root, true},
        {juce::File ("/"), true},
        {juce::File ("/usr/share/talmo"), true},
        {juce::File ("/lib64"), true},
        {juce::File ("/proc/self"), true},
        {juce::File ("/boot"), true},
        {juce::File ("/var/lib/talmo"), true},
        // Standard folders: the folder itself only.
        {home, true},
        {home.getChildFile ("Talmo/Pellar library"), false},
        {documents, true},
        {documents.getChildFile ("Talmo"), false},
        {Talmo::getSpecialFolder (SpecialFolder::music), true},
        {Talmo::getSpecialFolder (SpecialFolder::pictures), true},
        {Talmo::getSpecialFolder (SpecialFolder::videos), true},
        {commonDocuments, true},
        {commonDocuments.getChildFile ("Talmo/Pellar library"), false},
        {Talmo::getSpecialFolder (SpecialFolder::commonApplicationData), true},
        // With everything below them.
        {Talmo::getSpecialFolder (SpecialFolder::desktop).getChildFile ("content"), true},
        {Talmo::getSpecialFolder (SpecialFolder::temp).getChildFile ("content"), true},
        {Talmo::getSpecialFolder (SpecialFolder::programFiles).getChildFile ("content"), true},
        {Talmo::getSpecialFolder (SpecialFolder::programFilesX86), true},
        // Seen through links and "..".
        {home.getChildFile ("to-usr/lib/talmo"), true},
        {juce::File (home.getFullPathName() + "/../system/etc"), true},
        {juce::File (home.getFullPathName() + "/../elsewhere"), false},
        // The real folder that holds the sandbox (as /tmp may) is no reason to refuse the sandbox's folders.
        {root.getChildFile ("disks/data/Talmo"), false},
    };
    // EXPECT rather than ASSERT, so that every row is checked even after one fails.
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::isSystemOrStandardFolder (c.folder), c.refused) << c.folder.getFullPathName();
}

// isDriveRoot is expected to accept "/", the two mount points registered with FakeVolumes, the
// home folder and a link to a mount point. It is expected to reject folders inside those and
// "disks", the folder that holds mount points.
TEST (SystemFolders, DriveRootsAreVolumeRootsAndContentLocations)
{
    Talmo::Test::TestSandbox sandbox;
    // FakeVolumes keeps its state in the sandbox's "volumes" folder. In mount, the second argument
    // marks the volume as removable and the third gives its free bytes.
    Talmo::Test::FakeVolumes fake (sandbox.folder ("volumes"));
    const auto data = sandbox.getRoot().getChildFile ("disks/data");
    const auto stick = sandbox.getRoot().getChildFile ("media/user/STICK");
    fake.mount (data, false, 1000000000000);
    fake.mount (stick, true, 8000000000);
    const auto home = Talmo::getSpecialFolder (SpecialFolder::home);
    // The link reaches the data mount point by another path, and its case expects true, so the
    // link has to be resolved before the check.
    ASSERT_TRUE (data.createSymbolicLink (sandbox.getRoot().getChildFile ("data-link"), true));

    struct Case
    {
        juce::File folder;
        bool driveRoot;
    } cases[]{
        {juce::File ("/"), true},
        {data, true},
        {stick, true},
        {home, true},
        {sandbox.getRoot().getChildFile ("data-link"), true},
        {data.getChildFile ("Talmo"), false},
        {home.getChildFile ("Talmo"), false},
        {sandbox.getRoot().getChildFile ("disks"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::isDriveRoot (c.folder), c.driveRoot) << c.folder.getFullPathName();
}
