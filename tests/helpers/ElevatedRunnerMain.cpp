// Stands in for the application's start-up when the tests need "this program" as the elevated runner: hands its
// command line to the start-up handler and exits with the code the handler sets.
#include "core/platform/BrokenPipes.h"
#include "support/ElevatedBatchStart.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    Talmo::ignoreBrokenPipes();
    juce::ScopedJuceInitialiser_GUI juce;

    int exitCode = 0;
    if (!Talmo::Test::runElevatedBatchIfAsked (argc, argv, exitCode))
        return 64;
    return exitCode;
}
