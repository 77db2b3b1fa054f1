#include "core/platform/ProcessRunner.h"

#include "core/Logging.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Talmo
{

namespace
{
void logFailure (const juce::String& text)
{
    Logging::logMessage (text, Logging::error);
}

bool isWindowsProgram (const juce::File& file)
{
    juce::FileInputStream stream (file);
    char magic[2] = {};
    return stream.openedOk() && stream.read (magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

// Looked up by hand rather than left to the start itself, so that a missing Wine gets its own plain message.
juce::File findInPath (const juce::String& name)
{
    const char* path = std::getenv ("PATH");
    if (path == nullptr)
        return {};

    juce::StringArray folders;
    folders.addTokens (juce::String::fromUTF8 (path), ":", "");
    for (const auto& folder : folders)
    {
        if (!juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Reaps a child nobody waits for, so that it does not stay behind as a zombie while this process lives on.
void reapInBackground (pid_t pid)
{
    std::thread (
        [pid]
        {
            int status = 0;
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
}

class SpawnSetup
{
public:
    SpawnSetup (bool ownSession, ProcessRunner::Output output)
    {
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawnattr_init (&attributes);

        if (output == ProcessRunner::Output::discard)
        {
            ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
            ::posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            ::posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        }

        // Files this process holds open (locks, sockets, pipes of other children) are none of the child's business;
        // a child keeping one open could hold a lock or a pipe long after this process is done with it.
        ::posix_spawn_file_actions_addclosefrom_np (&actions, 3);

        // Signals blocked or ignored here (a broken pipe, for one) must not stay so in the child.
        sigset_t none, all;
        sigemptyset (&none);
        sigfillset (&all);
        ::posix_spawnattr_setsigmask (&attributes, &none);
        ::posix_spawnattr_setsigdefault (&attributes, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (ownSession)
            flags |= POSIX_SPAWN_SETSID;
        ::posix_spawnattr_setflags (&attributes, flags);
    }

    ~SpawnSetup()
    {
        ::posix_spawnattr_destroy (&attributes);
        ::posix_spawn_file_actions_destroy (&actions);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    JUCE_DECLARE_NON_COPYABLE (SpawnSetup)
};

thread_local std::function<bool()> threadStopTest;

/** Waits for the child to end; with a stop test on this thread, ends it once the test says so. False when the child
    was lost (errno tells why). */
bool waitForChild (pid_t pid, int& status)
{
    if (threadStopTest == nullptr)
    {
        while (::waitpid (pid, &status, 0) < 0)
            if (errno != EINTR)
                return false;
        return true;
    }

    int signalSent = 0;
    juce::uint32 terminatedAt = 0;
    for (;;)
    {
        const auto ended = ::waitpid (pid, &status, WNOHANG);
        if (ended == pid)
            return true;
        if (ended < 0 && errno != EINTR)
            return false;

        if (signalSent == 0 && threadStopTest())
        {
            ::kill (pid, SIGTERM);
            signalSent = SIGTERM;
            terminatedAt = juce::Time::getMillisecondCounter();
        }
        else if (signalSent == SIGTERM && juce::Time::getMillisecondCounter() - terminatedAt > 2000)
        {
            ::kill (pid, SIGKILL);
            signalSent = SIGKILL;
        }
        juce::Thread::sleep (20);
    }
}

ProcessRunner::Result startProgram (const juce::File& program, const juce::StringArray& arguments, bool wait,
                                    ProcessRunner::Output output)
{
    ProcessRunner::Result result;
    const auto path = program.getFullPathName();

    struct stat info = {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
    {
        result.errorText = "Cannot start \"" + path + "\": there is no such program file";
        logFailure (result.errorText);
        return result;
    }

    // A downloaded program is written like any other file, without the execute bit. When it cannot be set, the
    // start itself says why the program does not run.
    if ((info.st_mode & S_IXUSR) == 0)
        ::chmod (path.toRawUTF8(), (info.st_mode & 07777) | S_IXUSR);

    juce::StringArray commandLine;
    if (isWindowsProgram (program))
    {
        const auto wine = findInPath ("wine");
        if (wine == juce::File())
        {
            result.errorText =
                "Cannot start the Windows program \"" + path + "\": Wine is not installed (no \"wine\" on the PATH)";
            logFailure (result.errorText);
            return result;
        }
        commandLine.add (wine.getFullPathName());
    }
    commandLine.add (path);
    commandLine.addArray (arguments);

    return ProcessRunner::spawn (commandLine, wait, output);
}
} // namespace

ProcessRunner::Result ProcessRunner::run (const juce::File& program, const juce::StringArray& arguments, Output output)
{
    return startProgram (program, arguments, true, output);
}

ProcessRunner::Result ProcessRunner::startDetached (const juce::File& program, const juce::StringArray& arguments)
{
    return startProgram (program, arguments, false, Output::discard);
}

ProcessRunner::Result ProcessRunner::spawn (const juce::StringArray& commandLine, bool wait, Output output)
{
    Result result;
    if (commandLine.isEmpty() || commandLine[0].isEmpty())
    {
        result.errorText = "Cannot start a program without a name";
        logFailure (result.errorText);
        return result;
    }

    std::vector<std::string> storage;
    for (const auto& argument : commandLine)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const auto name = commandLine[0];
    pid_t pid = 0;
    {
        // A waited-for child stays in this session, so that an elevation prompt can still reach the user.
        SpawnSetup setup (!wait, output);
        if (const auto error = ::posix_spawnp (&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
            error != 0)
        {
            result.errorText = "Could not start " + name + ": " + juce::String (std::strerror (error));
            logFailure (result.errorText);
            return result;
        }
    }

    result.started = true;
    result.processId = (int) pid;

    if (!wait)
    {
        reapInBackground (pid);
        return result;
    }

    int status = 0;
    if (!waitForChild (pid, status))
    {
        result.errorText = "Lost track of " + name + ": " + juce::String (std::strerror (errno));
        return result;
    }

    if (WIFEXITED (status))
    {
        result.exitCode = WEXITSTATUS (status);
        if (result.exitCode != 0)
            result.errorText = name + " ended with exit code " + juce::String (result.exitCode);
    }
    else if (WIFSIGNALED (status))
    {
        result.signal = WTERMSIG (status);
        result.errorText = name + " was ended by signal " + juce::String (result.signal) + " (" +
                           juce::String (::strsignal (result.signal)) + ")";
    }
    return result;
}

ProcessRunner::ScopedStopTest::ScopedStopTest (std::function<bool()> test)
    : previous (std::exchange (threadStopTest, std::move (test)))
{
}

ProcessRunner::ScopedStopTest::~ScopedStopTest()
{
    threadStopTest = std::move (previous);
}

} // namespace Talmo
