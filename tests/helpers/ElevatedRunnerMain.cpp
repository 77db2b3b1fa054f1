// Stands in for the application's start-up when the tests need "this program" as the elevated runner: hands its
// command line to the start-up handler and exits with the code the handler sets.
#include "core/ElevatedFileOperations.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Joined as the application is given its command line: an argument holding a blank comes quoted.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);
        arguments.add (argument.containsChar (' ') && !argument.isQuotedString() ? argument.quoted() : argument);
    }

    int exitCode = 0;
    if (!Talmo::ElevatedFileOperations::handleCommandLine (arguments.joinIntoString (" "), exitCode))
        return 64;
    return exitCode;
}
