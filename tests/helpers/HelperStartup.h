#pragma once

// The start-up shared by the helper processes of the tests: they take their arguments as UTF-8, report to the test
// line by line on their standard output, and end when the test closes their standard input.

#include <cstdio>
#include <juce_events/juce_events.h>
#include <poll.h>
#include <unistd.h>

namespace Talmo::TestHelper
{

/** The arguments after the program's name. */
inline juce::StringArray arguments (int argc, char** argv)
{
    juce::StringArray result;
    for (int i = 1; i < argc; ++i)
        result.add (juce::String::fromUTF8 (argv[i]));
    return result;
}

/** Writes one line for the test at once: the test waits for it while the helper goes on. */
inline void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

inline bool standardInputClosed()
{
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    if (::poll (&entry, 1, 0) <= 0)
        return false;
    char byte;
    return ::read (STDIN_FILENO, &byte, 1) <= 0;
}

/** Says "ready" and runs the message loop (where the helper's callbacks arrive) until the test closes the input. */
inline void runUntilInputCloses()
{
    say ("ready");
    while (!standardInputClosed())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

} // namespace Talmo::TestHelper
