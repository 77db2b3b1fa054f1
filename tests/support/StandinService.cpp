#include "support/StandinService.h"

#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <unistd.h>

namespace Talmo::Test
{

namespace
{
// libcurl write callback: appends each chunk to the std::string given as WRITEDATA. Returning the
// full size accepts it, while any other amount makes libcurl abort the transfer.
size_t appendBody (char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*> (target)->append (data, size * count);
    return size * count;
}

} // namespace

StandinService& StandinService::shared()
{
    static StandinService instance;
    return instance;
}

StandinService::StandinService()
{
    // Must come before any easy handle is made; the destructor pairs it with curl_global_cleanup.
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

    const juce::StringArray arguments{"/usr/bin/python3",       script,         "--dir",
                                      folder.getFullPathName(), "--state-file", stateFile.getFullPathName(),
                                      "--exit-on-stdin-eof"};
    juce::String error;
    // On failure the var is void, so port reads 0 and the error text says why.
    const auto state = server.start (arguments, stateFile, logFile, error);
    port = (int) state.getProperty ("port", 0);
    if (port > 0)
        return true;

    // The log is read before stop(), which deletes the folder it lives in; only its last 4000
    // characters are kept.
    startError = error + "; the stand-in's log:\n" + logFile.loadFileAsString().getLastCharacters (4000);
    stop();
    return false;
}

void StandinService::stop()
{
    server.stop();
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
    // Keeps libcurl from using signals for its timeouts, as several threads may fetch at once.
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_TIMEOUT, 300L); // a large sample catalogue takes a while to generate
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &reply.body);
    if (httpVersion != 0)
        curl_easy_setopt (handle, CURLOPT_HTTP_VERSION, httpVersion);
    // COPYPOSTFIELDS copies the body, so the temporary UTF-8 text may go away. It also makes the
    // request a POST, which the custom method below replaces: PUT with a body stays PUT.
    if (method == "POST" || body.isNotEmpty())
        curl_easy_setopt (handle, CURLOPT_COPYPOSTFIELDS, body.toRawUTF8());
    if (method != "GET" && method != "POST")
        curl_easy_setopt (handle, CURLOPT_CUSTOMREQUEST, method.toRawUTF8());

    // Status and version are read even after a failed transfer; with no response the status is 0.
    reply.result = (int) curl_easy_perform (handle);
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo (handle, CURLINFO_HTTP_VERSION, &reply.httpVersion);
    curl_easy_cleanup (handle);
    return reply;
}

juce::var StandinService::control (const juce::String& method, const juce::String& path, const juce::String& body)
{
    // Serialises control calls; fetch() itself takes no lock.
    std::lock_guard<std::mutex> guard (lock);
    if (!isRunning())
        return {};
    const auto reply = fetch (url ("/_control/" + path), method, body);
    // A transport error or any non-200 answer gives a void var, so the wrappers read "ok" as
    // false.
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
    // A negative count sends no query, which asks the server to release all. For example,
    // release("g", 2) posts to release/g?count=2.
    const auto query = count >= 0 ? "?count=" + juce::String (count) : juce::String();
    return (bool) control ("POST", "release/" + juce::URL::addEscapeChars (gate, false) + query)
        .getProperty ("ok", false);
}

juce::var StandinService::holds()
{
    return control ("GET", "holds");
}

juce::var StandinService::loadCatalogue (const juce::String& descriptionJson)
{
    return control ("POST", "catalogue", descriptionJson);
}

} // namespace Talmo::Test
