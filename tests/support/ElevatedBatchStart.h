#pragma once

#include "core/ElevatedFileOperations.h"

#include <juce_core/juce_core.h>

namespace Talmo::Test
{

/** What the application does first when it starts, for a process that stands in for it: a command line holding
    "--elevatedfilecopy" runs the batch it names and nothing else. The arguments are joined as JUCE gives the
    application its command line, where an argument holding a blank comes quoted. True when the option was there;
    the process should then end at once with `exitCode`. */
inline bool runElevatedBatchIfAsked (int argc, char** argv, int& exitCode)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);
        arguments.add (argument.containsChar (' ') && !argument.isQuotedString() ? argument.quoted() : argument);
    }

    return ElevatedFileOperations::handleCommandLine (arguments.joinIntoString (" "), exitCode);
}

} // namespace Talmo::Test
