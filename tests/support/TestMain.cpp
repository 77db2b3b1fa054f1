// Shared main of every test binary: JUCE's message manager exists for the whole run (asynchronous updaters and
// posted calls need it), every test runs inside a sandbox root unless a test makes its own, and a closed pipe or
// socket is a failed write, as in the application, never the end of the whole binary.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "core/platform/BrokenPipes.h"
#include "support/ElevatedBatchStart.h"
#include "support/TestSandbox.h"

int main (int argc, char** argv)
{
    Talmo::ignoreBrokenPipes();
    juce::ScopedJuceInitialiser_GUI juce;

    // A test's elevated batch may start the running executable, this binary, as the application starts itself. Like
    // the application it then runs the batch and ends, before any test runs and still in the sandbox of the test that
    // asked (its script folder lies there).
    if (int exitCode = 0; Talmo::Test::runElevatedBatchIfAsked (argc, argv, exitCode))
        return exitCode;

    ::testing::InitGoogleTest (&argc, argv);
    Talmo::Test::TestSandbox processSandbox; // nothing a test does may reach the real home folder
    return RUN_ALL_TESTS();
}
