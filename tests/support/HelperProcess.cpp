#include "support/HelperProcess.h"

#include "support/TestSandbox.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Talmo::Test
{

HelperProcess::HelperProcess (const juce::String& executable, std::vector<std::string> arguments)
{
    int input[2], output[2];
    if (::pipe2 (input, O_CLOEXEC) != 0)
        return;
    if (::pipe2 (output, O_CLOEXEC) != 0)
    {
        ::close (input[0]);
        ::close (input[1]);
        return;
    }

    // The argument list is made before the fork, not in the child: until it execs, the child of a process with
    // threads may only call what is safe after a fork.
    arguments.insert (arguments.begin(), executable.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (input[0], STDIN_FILENO);
        ::dup2 (output[1], STDOUT_FILENO);
        ::execv (argv[0], argv.data());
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
    if (toChild >= 0)
        ::close (toChild);
    if (pid > 0 && !waitForExit (5000))
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    if (fromChild >= 0)
        ::close (fromChild);
}

int HelperProcess::countLines (const juce::String& line)
{
    char buffer[256];
    ssize_t count;
    while ((count = ::read (fromChild, buffer, sizeof (buffer))) > 0)
        output += juce::String::fromUTF8 (buffer, (int) count);
    const auto lines = juce::StringArray::fromLines (output);
    return (int) std::count (lines.begin(), lines.end(), line);
}

bool HelperProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return false; // never started: waitpid and kill would take -1 as "any process"
    return runMessageLoopUntil ([this] { return exited = exited || ::waitpid (pid, &status, WNOHANG) == pid; },
                                timeoutMs);
}

void HelperProcess::kill()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    waitForExit (5000);
}

} // namespace Talmo::Test
