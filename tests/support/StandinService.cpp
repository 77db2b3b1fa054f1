#include "support/StandinService.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Talmo::Test
{

namespace
{
size_t appendBody (char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*> (target)->append (data, size * count);
    return size * count;
}

bool hasExited (pid_t child, int waitMs)
{
    for (auto waited = 0;; waited += 20)
    {
        if (::waitpid (child, nullptr, WNOHANG) == child)
            return true;
        if (waited >= waitMs)
            return false;
        juce::Thread::sleep (20);
    }
}
} // namespace

StandinService& StandinService::shared()
{
    static StandinService instance;
    return instance;
}

StandinService::StandinService()
{
    curl_global_init (CURL_GLOBAL_ALL);
    start();
}

StandinService::~StandinService()
{
    stop();
    curl_global_cleanup();
}

bool StandinService::start()
{
    // Not below TALMO_ROOT: a test's own sandbox is removed after that test, while the server lives on.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("talmo-standin-" + juce::String ((int) ::getpid()), "", false);
    if (!folder.createDirectory())
    {
        startError = "cannot create " + folder.getFullPathName();
        return false;
    }
    const auto stateFile = folder.getChildFile ("state.json");
    const auto logFile = folder.getChildFile ("standin.log");
    const juce::String script = juce::String (TALMO_SOURCE_DIR) + "/tools/standin/serve";

    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        startError = "pipe failed";
        return false;
    }

    // The server's stdin is a pipe whose only writer is this process: when the test binary ends in any way, the
    // pipe closes and the server stops.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    juce::StringArray arguments{"/usr/bin/python3",       script,         "--dir",
                                folder.getFullPathName(), "--state-file", stateFile.getFullPathName(),
                                "--exit-on-stdin-eof"};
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
        startError = "cannot start " + script + ": " + juce::String (std::strerror (spawned));
        return false;
    }
    pid = child;
    stdinPipe = pipeEnds[1];

    for (auto waited = 0; waited < 20000; waited += 20)
    {
        if (stateFile.existsAsFile())
        {
            const auto state = juce::JSON::parse (stateFile);
            port = (int) state.getProperty ("port", 0);
            if (port > 0)
                return true;
        }
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
            break;
        juce::Thread::sleep (20);
    }
    startError = "the stand-in did not start; its log:\n" + logFile.loadFileAsString().getLastCharacters (4000);
    stop();
    return false;
}

void StandinService::stop()
{
    if (stdinPipe >= 0)
        ::close (stdinPipe);
    stdinPipe = -1;
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        if (!hasExited (pid, 5000))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }
    pid = -1;
    if (folder != juce::File())
        folder.deleteRecursively();
}

StandinService::Reply StandinService::fetch (const juce::String& address, const juce::String& method,
                                             const juce::String& body, long httpVersion) const
{
    Reply reply;
    auto* handle = curl_easy_init();
    if (handle == nullptr)
        return reply;

    const auto ca = caFile().getFullPathName();
    curl_easy_setopt (handle, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_CAINFO, ca.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &reply.body);
    if (httpVersion != 0)
        curl_easy_setopt (handle, CURLOPT_HTTP_VERSION, httpVersion);
    if (method == "POST" || body.isNotEmpty())
        curl_easy_setopt (handle, CURLOPT_COPYPOSTFIELDS, body.toRawUTF8());
    if (method != "GET" && method != "POST")
        curl_easy_setopt (handle, CURLOPT_CUSTOMREQUEST, method.toRawUTF8());

    reply.result = (int) curl_easy_perform (handle);
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo (handle, CURLINFO_HTTP_VERSION, &reply.httpVersion);
    curl_easy_cleanup (handle);
    return reply;
}

juce::var StandinService::control (const juce::String& method, const juce::String& path, const juce::String& body)
{
    std::lock_guard<std::mutex> guard (lock);
    if (!isRunning())
        return {};
    const auto reply = fetch (url ("/_control/" + path), method, body);
    if (reply.result != CURLE_OK || reply.status != 200)
    {
        std::fprintf (stderr, "stand-in control %s failed: curl %d, status %ld, %s\n", path.toRawUTF8(), reply.result,
                      reply.status, reply.body.c_str());
        return {};
    }
    return juce::JSON::parse (juce::String::fromUTF8 (reply.body.data(), (int) reply.body.size()));
}

bool StandinService::reset()
{
    return (bool) control ("POST", "reset").getProperty ("ok", false);
}

bool StandinService::script (const juce::String& ruleJson)
{
    return (bool) control ("POST", "script", ruleJson).getProperty ("ok", false);
}

juce::var StandinService::requests (const juce::String& pathPattern)
{
    return control ("GET",
                    "requests" + (pathPattern.isEmpty() ? juce::String()
                                                        : "?path=" + juce::URL::addEscapeChars (pathPattern, true)));
}

bool StandinService::release (const juce::String& gate, int count)
{
    const auto query = count >= 0 ? "?count=" + juce::String (count) : juce::String();
    return (bool) control ("POST", "release/" + juce::URL::addEscapeChars (gate, false) + query)
        .getProperty ("ok", false);
}

juce::var StandinService::holds()
{
    return control ("GET", "holds");
}

} // namespace Talmo::Test
