#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "support/LaunchedServer.h"

namespace Talmo::Test
{

/** The local stand-in service (tools/standin) for tests: one server process per test binary, started on first use,
    stopped at exit (or when the binary dies, as its stdin closes). It speaks HTTP/2 and HTTP/1.1 over TLS on
    127.0.0.1 with a test authority; tests script it and read its request log through its control routes. */
class StandinService
{
public:
    /** The shared instance, started on the first call. */
    static StandinService& shared();
    ~StandinService();

    bool isRunning() const { return server.isRunning() && port > 0; }
    /** Why the server is not running, with the end of its log. */
    const juce::String& getStartError() const { return startError; }

    juce::String baseUrl() const { return "https://127.0.0.1:" + juce::String (port); }
    juce::String url (const juce::String& path) const { return baseUrl() + path; }
    /** The authority to trust: clients keep certificate verification on. */
    juce::File caFile() const { return folder.getChildFile ("ca.crt"); }
    /** Served under /files/. */
    juce::File filesFolder() const { return folder.getChildFile ("files"); }

    /** Forgets recorded requests, rules, gates and the areas' state. */
    bool reset();
    /** Adds a rule (or a JSON array of rules), see tools/standin/README.md. */
    bool script (const juce::String& ruleJson);
    /** The recorded requests, oldest first; pathPattern is a regular expression searched in the path. */
    juce::var requests (const juce::String& pathPattern = {});
    /** Lets count requests waiting at the gate go on, or (count < 0) all of them and every later one. */
    bool release (const juce::String& gate, int count = -1);
    /** Per gate: current, max, total, waiting, released. */
    juce::var holds();

    /** Generates a sample catalogue from a description (tools/standin/README.md, "Sample catalogues") and serves
        it until the next reset(). Answers what was generated, with finished addresses: "products" keyed by the id
        as text, each with "displayName", "family", "version", "files" (NAME, SIZE, CRC32C, MTIME when written,
        "url" of the content), "installer" (NAME, SIZE, CRC32C, url, plugin, formats, version, exitCode, or null),
        "pictures" (LOGO, NIMBRA_LOGO, NIMBRA_SCREENSHOT as the catalogue writes them) and "pictureUrls" (the same,
        absolute); also "families", "account", "autoDownloads", "update", "counts" and "folder". Void when the
        description was refused. */
    juce::var loadCatalogue (const juce::String& descriptionJson);

    struct Reply
    {
        int result = -1; // CURLcode
        long status = 0;
        long httpVersion = 0; // CURLINFO_HTTP_VERSION
        std::string body;
    };

    /** One blocking request with libcurl, verifying the server with caFile(); for the control routes and for tests
        that need the library without this project's HTTP layer. */
    Reply fetch (const juce::String& address, const juce::String& method = "GET", const juce::String& body = {},
                 long httpVersion = 0) const;

private:
    StandinService();
    bool start();
    void stop();
    juce::var control (const juce::String& method, const juce::String& path, const juce::String& body = {});

    std::mutex lock;
    juce::File folder;
    LaunchedServer server;
    int port = 0;
    juce::String startError;

    JUCE_DECLARE_NON_COPYABLE (StandinService)
};

} // namespace Talmo::Test
