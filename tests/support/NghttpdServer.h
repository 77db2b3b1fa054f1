#pragma once

// Header-only so that the transfer benchmark can start the same server without the test support library.

#include <csignal>
#include <fcntl.h>
#include <juce_core/juce_core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Talmo::Test
{

/** Debian's nghttpd serving a folder over HTTP/2 with TLS on a free port of 127.0.0.1, through
    tools/standin/nghttpd-serve, which makes a test authority that clients trust. The server stops with the object,
    and with the process that started it, however that ends. */
class NghttpdServer
{
public:
    /** Starts serving documentRoot; certificates go into workFolder. isRunning() tells whether it worked. */
    NghttpdServer (const juce::File& documentRoot, const juce::File& workFolder,
                   const juce::StringArray& nghttpdOptions = {})
    {
        workFolder.createDirectory();
        const auto stateFile = workFolder.getChildFile ("state.json");
        stateFile.deleteFile();

        juce::StringArray arguments{"/usr/bin/python3",
                                    juce::String (TALMO_SOURCE_DIR) + "/tools/standin/nghttpd-serve",
                                    "--docroot",
                                    documentRoot.getFullPathName(),
                                    "--dir",
                                    workFolder.getFullPathName(),
                                    "--state-file",
                                    stateFile.getFullPathName(),
                                    "--exit-on-stdin-eof"};
        if (!nghttpdOptions.isEmpty())
        {
            arguments.add ("--");
            arguments.addArray (nghttpdOptions);
        }

        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.toRawUTF8()));
        argv.push_back (nullptr);

        // The launcher's stdin is a pipe only this process writes to: it closes, and the server stops, whenever this
        // process ends.
        int pipeEnds[2];
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeEnds[0]);
        stdinPipe = pipeEnds[1];

        if (spawned != 0)
        {
            pid = -1;
            return;
        }

        for (int waited = 0; waited < 20000 && port == 0; waited += 20)
        {
            if (stateFile.existsAsFile())
            {
                const auto state = juce::JSON::parse (stateFile);
                port = (int) state.getProperty ("port", 0);
                certificateAuthority = juce::File (state.getProperty ("ca", "").toString());
                serverPid = (int) state.getProperty ("pid", 0);
            }
            else if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return;
            }
            else
            {
                juce::Thread::sleep (20);
            }
        }
    }

    ~NghttpdServer()
    {
        ::close (stdinPipe);

        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const { return pid > 0 && port > 0; }
    juce::String baseUrl() const { return "https://127.0.0.1:" + juce::String (port) + "/"; }
    const juce::File& caFile() const { return certificateAuthority; }
    /** The nghttpd process itself (not its launcher), e.g. to read its processor time. */
    int getServerPid() const { return serverPid; }

private:
    pid_t pid = -1;
    int stdinPipe = -1;
    int port = 0, serverPid = 0;
    juce::File certificateAuthority;

    JUCE_DECLARE_NON_COPYABLE (NghttpdServer)
};

} // namespace Talmo::Test
