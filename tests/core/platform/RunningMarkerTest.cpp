/*
 * Tests RunningMarker, a marker file in the runtime folder that running instances hold and that
 * probes test. While a marker is held, another process cannot lock the file exclusively. Two
 * holders can share it at once, and isRunning sees it while any holder lives without creating the
 * file itself. A short exclusive lock taken by a prober must not stop a new holder. A marker path
 * that is a folder gives an error and counts as not running.
 */
#include <gtest/gtest.h>

#include "core/platform/RunningMarker.h"
#include "support/HelperProcess.h"
#include "support/OtherProcessLock.h"
#include "support/TestSandbox.h"

using Talmo::RunningMarker;
using Talmo::Test::otherProcessCanLockExclusively;

TEST (RunningMarker, ProbesSeeItWhileHeldAndNotAfter)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = RunningMarker::fileFor ("Talmo_Nimbra_Mutex");
    EXPECT_TRUE (file.isAChildOf (sandbox.getRoot()));
    // Probing before any holder exists reports nothing running.
    EXPECT_FALSE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
    EXPECT_FALSE (file.exists()); // probing makes nothing

    {
        RunningMarker marker ("Talmo_Nimbra_Mutex");
        ASSERT_TRUE (marker.isHeld()) << marker.getErrorText();
        EXPECT_TRUE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
        EXPECT_FALSE (otherProcessCanLockExclusively (file)); // an installer sees the marker

        // A second holder (an instance that is updating itself, say) shares it; the probe still sees one.
        RunningMarker second ("Talmo_Nimbra_Mutex");
        EXPECT_TRUE (second.isHeld());
        EXPECT_TRUE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
    }

    EXPECT_FALSE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
    // After both markers end, the file stays, but no lock is held on it.
    EXPECT_TRUE (otherProcessCanLockExclusively (file));
}

TEST (RunningMarker, AProbeInProgressDoesNotKeepItAway)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = RunningMarker::fileFor ("Talmo_Nimbra_Mutex");
    ASSERT_TRUE (file.create().wasOk());

    // A prober that holds its exclusive lock for a while, as a slow one would.
    Talmo::Test::HelperProcess prober ("/usr/bin/flock", {"--exclusive", file.getFullPathName().toStdString(),
                                                          "/bin/sh", "-c", "echo held; sleep 0.3"});
    // Waits until the prober really holds its exclusive lock before the marker is made.
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return prober.countLines ("held") == 1; }));

    RunningMarker marker ("Talmo_Nimbra_Mutex");
    // The prober keeps its lock for 0.3 seconds, yet the marker must end up held, so the
    // constructor waits past a short probe rather than failing at once.
    EXPECT_TRUE (marker.isHeld()) << marker.getErrorText();
}

TEST (RunningMarker, AMarkerFileThatCannotBeOpenedTellsNothing)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = RunningMarker::fileFor ("Talmo_Nimbra_Mutex");
    // A folder at the marker path cannot be opened as a lock file.
    ASSERT_TRUE (file.createDirectory().wasOk());

    RunningMarker marker ("Talmo_Nimbra_Mutex");
    EXPECT_FALSE (marker.isHeld());
    EXPECT_TRUE (marker.getErrorText().isNotEmpty());
    EXPECT_FALSE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
}
