/*
 * Starts a helper executable with fork and execve, with one pipe to its stdin and one from its
 * stdout, whose read end is made non-blocking. The child gets the current environment with the
 * named settings replaced or dropped. lines() adds whatever can be read to an output buffer kept
 * across calls. waitForExit() polls waitpid without blocking and keeps the status that
 * endedWithZero() reads.
 */
#include "support/HelperProcess.h"

#include "support/TestSandbox.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Talmo::Test
{

namespace
{
// Keeps each current setting whose name has no change, then appends name=value for each non-empty
// change. For example, environ A=1,C=3 with changes {A:"", B:"2"} gives C=3,B=2.
std::vector<std::string> changedEnvironment (const HelperProcess::Environment& changes)
{
    std::vector<std::string> result;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string setting (*entry);
        const auto name = setting.substr (0, setting.find ('='));
        const auto changed =
            std::any_of (changes.begin(), changes.end(), [&name] (const auto& change) { return change.first == name; });
        if (!changed)
            result.push_back (setting);
    }

    for (const auto& [name, value] : changes)
        if (!value.empty())
            result.push_back (name + "=" + value);
    return result;
}

// The pointers point into the strings' own buffers, so texts must outlive them unchanged; the
// final nullptr ends the list as execve expects.
std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

HelperProcess::HelperProcess (const juce::String& executable, std::vector<std::string> arguments,
                              const Environment& environment)
{
    int input[2], output[2];
    // With O_CLOEXEC these ends close in the child at exec, while the dup2 copies onto stdin and
    // stdout do not keep the flag and survive.
    if (::pipe2 (input, O_CLOEXEC) != 0)
        return;
    if (::pipe2 (output, O_CLOEXEC) != 0)
    {
        ::close (input[0]);
        ::close (input[1]);
        return;
    }

    // The lists are made before the fork, not in the child: until it execs, the child of a process with threads
    // may only call what is safe after a fork.
    arguments.insert (arguments.begin(), executable.toStdString());
    const auto argv = pointersTo (arguments);
    auto settings = changedEnvironment (environment);
    const auto envp = pointersTo (settings);

    pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (input[0], STDIN_FILENO);
        ::dup2 (output[1], STDOUT_FILENO);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (input[0]);
    ::close (output[1]);
    if (pid < 0)
    {
        ::close (input[1]);
        ::close (output[0]);
        return;
    }
    toChild = input[1];
    fromChild = output[0];
    ::fcntl (fromChild, F_SETFL, O_NONBLOCK);
}

HelperProcess::~HelperProcess()
{
    closeInput();
    if (pid > 0 && !waitForExit (5000))
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    if (fromChild >= 0)
        ::close (fromChild);
}

juce::StringArray HelperProcess::lines()
{
    char buffer[256];
    ssize_t count;
    // The loop ends on 0 at end of file or on -1 when nothing is waiting. Text after the last
    // newline stays buffered: "a\nb\nc" gives {"a","b"}.
    while ((count = ::read (fromChild, buffer, sizeof (buffer))) > 0)
        output += juce::String::fromUTF8 (buffer, (int) count);
    const auto end = output.lastIndexOfChar ('\n');
    return end < 0 ? juce::StringArray() : juce::StringArray::fromLines (output.substring (0, end));
}

int HelperProcess::countLines (const juce::String& line)
{
    const auto all = lines();
    return (int) std::count (all.begin(), all.end(), line);
}

void HelperProcess::closeInput()
{
    if (toChild >= 0)
        ::close (toChild);
    toChild = -1;
}

bool HelperProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return false; // never started: waitpid and kill would take -1 as "any process"
    // exited stays true once set, because a second waitpid on a reaped child would not return pid.
    return runMessageLoopUntil ([this] { return exited = exited || ::waitpid (pid, &status, WNOHANG) == pid; },
                                timeoutMs);
}

bool HelperProcess::endedWithZero() const
{
    // A child ended by a signal, as after kill(), fails WIFEXITED.
    return exited && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

void HelperProcess::kill()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    waitForExit (5000);
}

} // namespace Talmo::Test
