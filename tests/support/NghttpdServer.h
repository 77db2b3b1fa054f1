#pragma once

// Header-only so that the transfer benchmark can start the same server without the test support library.

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <juce_core/juce_core.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Talmo::Test
{

/** Debian's nghttpd serving a folder over HTTP/2 with TLS on a free port of 127.0.0.1, with a certificate for
    127.0.0.1 made for it, which clients trust as their authority file. The server dies with the process that
    started it, even when that process crashes. */
class NghttpdServer
{
public:
    /** Starts serving documentRoot; key and certificate go into workFolder. isRunning() tells whether it worked. */
    NghttpdServer (const juce::File& documentRoot, const juce::File& workFolder,
                   const juce::StringArray& extraOptions = {})
    {
        workFolder.createDirectory();
        keyFile = workFolder.getChildFile ("server.key");
        certificateFile = workFolder.getChildFile ("server.crt");

        juce::ChildProcess openssl;
        const juce::StringArray makeCertificate { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                                  "-keyout", keyFile.getFullPathName(), "-out",
                                                  certificateFile.getFullPathName(), "-days", "30", "-subj",
                                                  "/CN=localhost", "-addext",
                                                  "subjectAltName=DNS:localhost,IP:127.0.0.1" };

        if (! openssl.start (makeCertificate, juce::ChildProcess::wantStdErr) || ! openssl.waitForProcessToFinish (30000)
            || openssl.getExitCode() != 0)
            return;

        // The free port is found by binding port 0; another process could take it before nghttpd does, so try again.
        for (int attempt = 0; attempt < 5 && pid <= 0; ++attempt)
        {
            port = findFreePort();

            if (port > 0)
                launch (documentRoot, extraOptions);
        }
    }

    ~NghttpdServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const { return pid > 0; }
    int getPort() const { return port; }
    juce::String baseUrl() const { return "https://127.0.0.1:" + juce::String (port) + "/"; }
    const juce::File& caFile() const { return certificateFile; }

private:
    juce::File keyFile, certificateFile;
    int port = 0;
    pid_t pid = -1;

    static int findFreePort()
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        int found = 0;

        if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            found = ntohs (address.sin_port);

        ::close (s);
        return found;
    }

    static bool accepts (int portToTry)
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) portToTry);
        const bool connected = ::connect (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        ::close (s);
        return connected;
    }

    void launch (const juce::File& documentRoot, const juce::StringArray& extraOptions)
    {
        juce::StringArray arguments { "/usr/sbin/nghttpd", "-a", "127.0.0.1", "-d", documentRoot.getFullPathName() };
        arguments.addArray (extraOptions);
        arguments.addArray ({ juce::String (port), keyFile.getFullPathName(), certificateFile.getFullPathName() });

        // Everything the child needs is prepared before fork: only async-signal-safe calls may follow it.
        std::vector<std::string> storage;
        for (auto& a : arguments)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        const pid_t parent = ::getpid();

        const pid_t child = ::fork();

        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit (1);
            const int devNull = ::open ("/dev/null", O_RDWR);
            ::dup2 (devNull, 0);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        if (child < 0)
            return;

        for (int waited = 0; waited < 10000; waited += 20)
        {
            if (::waitpid (child, nullptr, WNOHANG) == child)
                return; // it ended, most likely because the port was taken meanwhile

            if (accepts (port))
            {
                pid = child;
                return;
            }

            juce::Thread::sleep (20);
        }

        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }

    JUCE_DECLARE_NON_COPYABLE (NghttpdServer)
};

} // namespace Talmo::Test
