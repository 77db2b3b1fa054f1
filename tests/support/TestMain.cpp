// Shared main of every test binary: JUCE's message manager exists for the whole run (asynchronous updaters and
// posted calls need it), and every test runs inside a sandbox root unless a test makes its own.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestSandbox.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    Talmo::Test::TestSandbox processSandbox; // nothing a test does may reach the real home folder
    return RUN_ALL_TESTS();
}
