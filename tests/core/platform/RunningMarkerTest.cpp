#include <gtest/gtest.h>

#include "core/platform/ProcessRunner.h"
#include "core/platform/RunningMarker.h"
#include "support/HelperProcess.h"
#include "support/TestSandbox.h"

using Talmo::RunningMarker;

namespace
{
// What an installer does: try the exclusive lock without waiting (util-linux's flock(1), a process of its own).
bool otherProcessSeesMarker (const juce::File& file)
{
    const auto result = Talmo::ProcessRunner::spawn (
        {"/usr/bin/flock", "--nonblock", "--exclusive", file.getFullPathName(), "/bin/true"}, true,
        Talmo::ProcessRunner::Output::discard);
    EXPECT_TRUE (result.started) << result.errorText;
    return result.started && !result.succeeded();
}
} // namespace

TEST (RunningMarker, ProbesSeeItWhileHeldAndNotAfter)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = RunningMarker::fileFor ("Talmo_Nimbra_Mutex");
    EXPECT_TRUE (file.isAChildOf (sandbox.getRoot()));
    EXPECT_FALSE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
    EXPECT_FALSE (file.exists()); // probing makes nothing

    {
        RunningMarker marker ("Talmo_Nimbra_Mutex");
        ASSERT_TRUE (marker.isHeld()) << marker.getErrorText();
        EXPECT_TRUE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
        EXPECT_TRUE (otherProcessSeesMarker (file));

        // A second holder (an instance that is updating itself, say) shares it; the probe still sees one.
        RunningMarker second ("Talmo_Nimbra_Mutex");
        EXPECT_TRUE (second.isHeld());
        EXPECT_TRUE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
    }

    EXPECT_FALSE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
    EXPECT_FALSE (otherProcessSeesMarker (file));
}

TEST (RunningMarker, AProbeInProgressDoesNotKeepItAway)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = RunningMarker::fileFor ("Talmo_Nimbra_Mutex");
    ASSERT_TRUE (file.create().wasOk());

    // A prober that holds its exclusive lock for a while, as a slow one would.
    Talmo::Test::HelperProcess prober ("/usr/bin/flock", {"--exclusive", file.getFullPathName().toStdString(),
                                                          "/bin/sh", "-c", "echo held; sleep 0.3"});
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return prober.countLines ("held") == 1; }));

    RunningMarker marker ("Talmo_Nimbra_Mutex");
    EXPECT_TRUE (marker.isHeld()) << marker.getErrorText();
}

TEST (RunningMarker, AMarkerFileThatCannotBeOpenedTellsNothing)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = RunningMarker::fileFor ("Talmo_Nimbra_Mutex");
    ASSERT_TRUE (file.createDirectory().wasOk());

    RunningMarker marker ("Talmo_Nimbra_Mutex");
    EXPECT_FALSE (marker.isHeld());
    EXPECT_TRUE (marker.getErrorText().isNotEmpty());
    EXPECT_FALSE (RunningMarker::isRunning ("Talmo_Nimbra_Mutex"));
}
