#pragma once

#include "products/ProductManager.h"
#include "support/TestSandbox.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Talmo::Test
{

/** The fake plug-in (tests/helpers/fake_plugin.cpp) as a child process in the test's sandbox: it answers the
    plug-in question for some names, optionally after a delay, and reports each question it hears. Closing its
    input ends it. */
class FakePluginProcess
{
public:
    /** Options as the helper takes them: "--answer", name, "--quiet", name, "--delay", milliseconds. */
    explicit FakePluginProcess (std::vector<std::string> options)
    {
        int input[2], output[2];
        if (::pipe2 (input, O_CLOEXEC) != 0 || ::pipe2 (output, O_CLOEXEC) != 0)
            return;

        options.insert (options.begin(), ProductManager::notificationPrefix);
        options.insert (options.begin(), TALMO_FAKE_PLUGIN);
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (input[0], STDIN_FILENO);
            ::dup2 (output[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& option : options)
                argv.push_back (option.data());
            argv.push_back (nullptr);
            ::execv (argv[0], argv.data()); // inherits TALMO_ROOT: the same notification folder
            ::_exit (127);
        }
        ::close (input[0]);
        ::close (output[1]);
        toChild = input[1];
        fromChild = output[0];
        ::fcntl (fromChild, F_SETFL, O_NONBLOCK);
    }

    ~FakePluginProcess()
    {
        if (pid <= 0)
            return;
        ::close (toChild);
        if (!runMessageLoopUntil ([this] { return ::waitpid (pid, nullptr, WNOHANG) == pid; }, 5000))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        ::close (fromChild);
    }

    bool waitUntilListening()
    {
        return runMessageLoopUntil ([this] { return count ("ready") == 1; }, 10000);
    }

    /** How often the plug-in heard the question for this name (as asked: in lower case). */
    int timesAsked (const juce::String& name) { return count ("asked " + name); }

private:
    int count (const juce::String& line)
    {
        char buffer[256];
        ssize_t n;
        while ((n = ::read (fromChild, buffer, sizeof (buffer))) > 0)
            output += juce::String::fromUTF8 (buffer, (int) n);
        int found = 0;
        for (const auto& l : juce::StringArray::fromLines (output))
            found += l == line ? 1 : 0;
        return found;
    }

    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    juce::String output;
};

} // namespace Talmo::Test
