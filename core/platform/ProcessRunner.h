#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Talmo
{

/** Starts other programs from an argument list, never through a shell, so that every argument arrives exactly as
    given (blanks, quotes and all): the installers and the setup program the service sends, and the commands of the
    elevated file operations.

    A program file is made executable for its owner first. A Windows program (a file starting with "MZ") is started
    through `wine` when Wine is installed; without it the start fails with an error text that says so. Scripts and
    Linux programs start directly. The child gets no open file of this process but its standard input, output and
    error, which are either this process's own or /dev/null: never a pipe that nobody reads.
*/
class ProcessRunner
{
public:
    struct Result
    {
        bool started = false;   // false: the program could not be started at all (see errorText)
        int exitCode = -1;      // the exit code when it ended by itself; -1 when it did not, or was not waited for
        int signal = 0;         // the signal that ended it; 0 when it ended by itself
        int processId = 0;      // the child's process id once started
        juce::String errorText; // why it did not start, or how it failed

        /** Started, ended by itself, exit code 0. */
        bool succeeded() const { return started && signal == 0 && exitCode == 0; }
    };

    enum class Output
    {
        inherit, // this process's standard input, output and error
        discard  // /dev/null for all three
    };

    /** Runs the program file with these arguments and waits for it to end, without a time limit. */
    static Result run (const juce::File& program, const juce::StringArray& arguments, Output output = Output::inherit);

    /** Starts the program file and returns at once; it runs on in a session of its own with its output discarded
        and goes on after this process ends (the setup program that replaces this application). `exitCode` stays -1. */
    static Result startDetached (const juce::File& program, const juce::StringArray& arguments);

    /** The bare start: the first element is the program (looked up in PATH when it holds no "/"), the others are its
        arguments; no execute bit is set and no Wine is put in front. Waits for it when asked. */
    static Result spawn (const juce::StringArray& commandLine, bool wait, Output output = Output::inherit);

    /** While one lives, every wait of `run` and `spawn` on its thread asks the test about every 20 ms; once the
        test answers true the program is ended (SIGTERM, SIGKILL 2 s later) and the call returns with its signal.
        For waits with no time limit that a job must be able to give up, such as an elevation prompt. */
    class ScopedStopTest
    {
    public:
        explicit ScopedStopTest (std::function<bool()> test);
        ~ScopedStopTest();

    private:
        std::function<bool()> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedStopTest)
    };

private:
    ProcessRunner() = delete;
};

} // namespace Talmo
