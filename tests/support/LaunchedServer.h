#pragma once

// Header-only so that the benchmarks can start the same servers without the test support library.

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <juce_core/juce_core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Talmo::Test
{

/** A server process started through one of the launchers in tools/standin/, which reports its port and files as a
    JSON state file once it listens. Its stdin is a pipe only this process writes to, so the server stops when this
    object goes, and also when this process ends in any other way. */
class LaunchedServer
{
public:
    LaunchedServer() = default;
    ~LaunchedServer() { stop(); }

    /** Starts the launcher and waits until it reports a port; stdout and stderr go to outputFile (or stdout to
        /dev/null when none is given). The state, or a void var with the reason in `error`. */
    juce::var start (const juce::StringArray& arguments, const juce::File& stateFile, const juce::File& outputFile,
                     juce::String& error)
    {
        stop();
        stateFile.deleteFile();

        int pipeEnds[2];
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        {
            error = "pipe failed";
            return {};
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[0], STDIN_FILENO);
        if (outputFile != juce::File())
        {
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        else
        {
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }

        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.toRawUTF8()));
        argv.push_back (nullptr);

        pid_t child = -1;
        const auto spawned = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeEnds[0]);
        if (spawned != 0)
        {
            ::close (pipeEnds[1]);
            error = "cannot start " + arguments[0] + ": " + juce::String (std::strerror (spawned));
            return {};
        }
        pid = child;
        stdinPipe = pipeEnds[1];

        for (auto waited = 0; waited < 20000; waited += 20)
        {
            if (stateFile.existsAsFile())
            {
                auto state = juce::JSON::parse (stateFile);
                if ((int) state.getProperty ("port", 0) > 0)
                    return state;
            }
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                break;
            }
            juce::Thread::sleep (20);
        }
        error = "the server did not report a port";
        stop();
        return {};
    }

    /** Asks the server to stop (stdin closed, SIGTERM) and, after a grace time, makes it. */
    void stop()
    {
        if (stdinPipe >= 0)
            ::close (stdinPipe);
        stdinPipe = -1;
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            if (! hasExited (5000))
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }
        pid = -1;
    }

    bool isRunning() const { return pid > 0; }

private:
    bool hasExited (int waitMs)
    {
        for (auto waited = 0;; waited += 20)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return true;
            if (waited >= waitMs)
                return false;
            juce::Thread::sleep (20);
        }
    }

    pid_t pid = -1;
    int stdinPipe = -1;

    JUCE_DECLARE_NON_COPYABLE (LaunchedServer)
};

} // namespace Talmo::Test
