#include <curl/curl.h>
#include <gtest/gtest.h>
#include <thread>

#include "HttpTestSupport.h"
#include "core/Crc32c.h"
#include "core/ServerLogin.h"
#include "core/SystemUtilities.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

namespace
{
using Talmo::Test::StandinService;

StandinService& freshService()
{
    auto& service = StandinService::shared();
    EXPECT_TRUE (service.isRunning()) << service.getStartError();
    EXPECT_TRUE (service.reset());
    return service;
}

/** The stand-in's generic body as the text fetch() gives back. */
std::string patternBytes (int size)
{
    // Turns the pattern block into a std::string so it compares directly with Reply::body.
    const auto block = Talmo::Test::patternBytes (size);
    return {static_cast<const char*> (block.getData()), block.getSize()};
}
} // namespace

TEST (StandinService, SpeaksHttp2OverVerifiedTlsAndRecordsTheRequest)
{
    auto& service = freshService();
    // The base address is always loopback https; only the port after the colon varies.
    EXPECT_TRUE (service.baseUrl().startsWith ("https://127.0.0.1:"));

    // CURL_HTTP_VERSION_2TLS asks curl to offer HTTP/2 during the TLS handshake. The reply's
    // httpVersion then shows what was actually negotiated.
    const auto reply = service.fetch (service.url ("/bytes/1000?x=1"), "GET", {}, CURL_HTTP_VERSION_2TLS);
    ASSERT_EQ (reply.result, CURLE_OK);
    EXPECT_EQ (reply.httpVersion, CURL_HTTP_VERSION_2_0);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, patternBytes (1000));

    // requests takes a pattern over the recorded paths. Path and query are stored apart, so
    // "/bytes/1000?x=1" is recorded as path "/bytes/1000" and query "x=1".
    const auto recorded = service.requests ("^/bytes/");
    ASSERT_EQ (recorded.size(), 1);
    EXPECT_EQ (recorded[0]["path"].toString(), "/bytes/1000");
    EXPECT_EQ (recorded[0]["query"].toString(), "x=1");
    EXPECT_EQ (recorded[0]["httpVersion"].toString(), "2");
    // Nothing under /_control shows up in the record, so control traffic never inflates the
    // request counts that tests check.
    EXPECT_TRUE (service.requests ("^/_control").size() == 0);
}

TEST (StandinService, ScriptedFailureThenSuccess)
{
    auto& service = freshService();
    // With failuresBeforeSuccess 1, the first matching request gets 503 and the next one gets the
    // normal pattern body.
    ASSERT_TRUE (service.script (R"({"match": "/bytes/8", "failuresBeforeSuccess": 1})"));

    EXPECT_EQ (service.fetch (service.url ("/bytes/8")).status, 503);
    const auto second = service.fetch (service.url ("/bytes/8"));
    EXPECT_EQ (second.status, 200);
    EXPECT_EQ (second.body, patternBytes (8));
    // The record keeps both attempts, the refused one included.
    EXPECT_EQ (service.requests().size(), 2);
    // script returns false for a rule lacking the keys used above.
    EXPECT_FALSE (service.script (R"({"no": "match"})"));
}

TEST (StandinService, TruncatedBodyIsATransferError)
{
    auto& service = freshService();
    struct Case
    {
        long version;
        CURLcode expected;
    };
    // /drop/1000 sends half of a 1000-byte body and then cuts the connection. curl reports a
    // partial file over HTTP/1.1 and a stream error over HTTP/2. In both cases the body holds the
    // 500 bytes that arrived.
    for (const auto& c :
         {Case{CURL_HTTP_VERSION_1_1, CURLE_PARTIAL_FILE}, Case{CURL_HTTP_VERSION_2TLS, CURLE_HTTP2_STREAM}})
    {
        const auto reply = service.fetch (service.url ("/drop/1000"), "GET", {}, c.version);
        EXPECT_EQ (reply.result, c.expected) << c.version;
        EXPECT_EQ (reply.body, patternBytes (500)) << c.version;
    }
}

TEST (StandinService, HeldRequestGoesOnWhenReleased)
{
    auto& service = freshService();
    StandinService::Reply held;
    // fetch blocks until the hold is released, so it must run on its own thread while this thread
    // polls and releases.
    std::thread client ([&] { held = service.fetch (service.url ("/hold/gate")); });

    // Waits until exactly one request is parked on "gate". Releasing earlier could run before the
    // request arrives and leave the client hanging.
    const auto waiting = [&] { return (int) service.holds()["gate"].getProperty ("waiting", 0) == 1; };
    const bool arrived = Talmo::Test::runMessageLoopUntil (waiting, 20000);
    EXPECT_TRUE (arrived);
    EXPECT_TRUE (service.release ("gate"));
    // Joining before reading held makes sure the client thread has finished writing the reply.
    client.join();
    EXPECT_EQ (held.status, 200);
    EXPECT_EQ (held.body, "released gate\n");
}

TEST (StandinService, ServesTheFilesFolder)
{
    auto& service = freshService();
    // Files under filesFolder are served at /files/ followed by their relative path, subfolders
    // included.
    ASSERT_TRUE (service.filesFolder().getChildFile ("a").createDirectory());
    ASSERT_TRUE (service.filesFolder().getChildFile ("a/b.txt").replaceWithText ("file body"));
    const auto reply = service.fetch (service.url ("/files/a/b.txt"));
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, "file body");
}

namespace
{
class StandinCatalogueTest : public Talmo::Test::StandinTest
{
protected:
    using Result = Talmo::DownloadManager::DownloadResult;

    Result get (Talmo::ServerLogin& login, const juce::String& address)
    {
        Result received;
        bool done = false;
        // The callback stores the result and sets done; the message loop is pumped for up to 30 s
        // until that happens. An id above 0 shows that the request was accepted.
        const auto id = login.serverGet (address, [&] (Result r) { received = r, done = true; });
        EXPECT_GT (id, 0);
        EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return done; }, 30000)) << address;
        return received;
    }

    Talmo::Test::TestSandbox sandbox;
};

// One family with two categories. Product 101 lists two files with sizes. Expansion 102 names 101
// as its parent and gives only a fileCount.
const char* smallCatalogue = R"({
  "seed": 5,
  "families": [{"key": "pel", "name": "Pellar", "categories": [
    {"name": "Instruments", "products": [{"id": 101, "name": "Pellar", "version": "5.3.7",
      "files": [{"name": "Samples/a.plm", "size": 300000}, {"name": "Presets/b.fxp", "size": 100}]}]},
    {"name": "Expansions", "products": [{"id": 102, "name": "Pellar_Strings", "parents": [101], "fileCount": 1}]}]}]
})";
} // namespace

TEST_F (StandinCatalogueTest, SignedInClientGetsTheGeneratedCatalogueListsAndBlobs)
{
    // loadCatalogue returns the generated view, keyed by product id as text. It adds derived
    // fields: the family as the upper-cased family name, a display name in which the underscore of
    // "Pellar_Strings" becomes a no-break space, a logo path under /img/101_, and an installer
    // placed at $tmp$.
    const auto generated = standin.loadCatalogue (smallCatalogue);
    const auto product = generated["products"]["101"];
    ASSERT_TRUE (product.isObject()) << juce::JSON::toString (generated);
    EXPECT_EQ (product["family"].toString(), "PELLAR");
    EXPECT_EQ (product["displayName"].toString(), "Pellar");
    EXPECT_EQ (product["version"].toString(), "5.3.7");
    EXPECT_EQ (product["installer"]["NAME"].toString(), "$tmp$/Pellar Setup.exe");
    EXPECT_TRUE (product["pictures"]["LOGO"].toString().startsWith ("/img/101_"));
    EXPECT_EQ (generated["products"]["102"]["displayName"].toString(),
               juce::String (juce::CharPointer_UTF8 ("Pellar\xc2\xa0Strings")));

    // Without a session, the same catalogue address that works later answers 403.
    Talmo::ServerLogin login (sandbox.getRoot().getChildFile ("data"), "nimbra", standin.baseUrl());
    // Without a session the catalogue is refused.
    EXPECT_EQ (get (login, standin.url ("/products/owned/?includeExpired=1")).httpStatus, 403);

    Result signedIn;
    bool done = false;
    login.loginWithCredentials ("someone@example.com", "secret", {}, [&] (Result r) { signedIn = r, done = true; });
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return done; }, 30000));
    ASSERT_TRUE (signedIn.ok && login.lastError.empty()) << login.lastError;

    // After sign-in, the catalogue comes back grouped by family key, then by category name. The
    // expansion 102 sits under "Expansions".
    const auto catalogueReply = get (login, standin.url ("/products/owned/?includeExpired=1"));
    ASSERT_TRUE (catalogueReply.ok) << catalogueReply.errorText;
    const auto catalogue = juce::JSON::parse (catalogueReply.data.toString());
    EXPECT_EQ (catalogue["familyNames"]["pel"].toString(), "Pellar");
    const auto* expansions = catalogue["data"]["pel"]["Expansions"].getArray();
    ASSERT_NE (expansions, nullptr);
    ASSERT_EQ (expansions->size(), 1);
    EXPECT_EQ ((int) (*expansions)[0]["PRODUCT_ID"], 102);

    // The file list for product 101 has three entries. Only the first, the 300000-byte sample, is
    // checked here.
    const auto listReply = get (login, standin.url ("/products/urls/3.1.3/windows/101/"));
    ASSERT_TRUE (listReply.ok) << listReply.errorText;
    const auto list = juce::JSON::parse (listReply.data.toString());
    const auto* files = list["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 3);
    const auto& sample = (*files)[0];
    EXPECT_EQ (sample["NAME"].toString(), "$pellar$/Samples/a.plm");
    EXPECT_EQ ((juce::int64) sample["SIZE"], 300000);
    // The checksum in the list equals the one the generated catalogue gave for the same file.
    EXPECT_EQ ((juce::int64) sample["CRC32C"], (juce::int64) product["files"][0]["CRC32C"]);

    // The urls map is keyed by the CRC32C as text. Its address must match the url the catalogue
    // generated for that file.
    const auto address = list["urls"][juce::Identifier (sample["CRC32C"].toString())].toString();
    EXPECT_EQ (address, product["files"][0]["url"].toString());
    const auto blob = get (login, address);
    ASSERT_TRUE (blob.ok) << blob.errorText;
    EXPECT_EQ ((juce::int64) blob.data.getSize(), 300000);
    EXPECT_EQ ((juce::int64) Talmo::crc32c (blob.data), (juce::int64) sample["CRC32C"]);
}

TEST_F (StandinCatalogueTest, FakeInstallerWritesPluginsWhoseVersionTheProgramReads)
{
    const auto generated = standin.loadCatalogue (smallCatalogue);
    const auto installer = generated["products"]["101"]["installer"];
    ASSERT_TRUE (installer.isObject()) << juce::JSON::toString (generated);
    const auto reply = standin.fetch (installer["url"].toString());
    ASSERT_EQ (reply.status, 200);

    const auto root = sandbox.getRoot();
    // The script is written where the $tmp$ installer name points, inside the sandbox. It needs
    // execute permission because it is started directly through /usr/bin/env.
    const auto script = root.getChildFile ("tmp/Pellar Setup.exe");
    ASSERT_TRUE (script.getParentDirectory().createDirectory());
    ASSERT_TRUE (script.replaceWithData (reply.body.data(), reply.body.size()));
    ASSERT_TRUE (script.setExecutePermission (true));
    // The installer bytes match the checksum the catalogue gives for them.
    EXPECT_EQ ((juce::int64) Talmo::crc32c (reply.body.data(), reply.body.size()), (juce::int64) installer["CRC32C"]);

    const auto vst2 = root.getChildFile ("vst plugins");
    juce::ChildProcess process;
    // /usr/bin/env sets the Windows-style program folder variables to sandbox folders, so every
    // file the script writes lands under the sandbox root. /DIR is passed quoted.
    ASSERT_TRUE (process.start (
        juce::StringArray{"/usr/bin/env", "ProgramFiles=" + root.getChildFile ("pf").getFullPathName(),
                          "CommonProgramFiles=" + root.getChildFile ("cpf").getFullPathName(),
                          "CommonProgramFiles(x86)=" + root.getChildFile ("cpf86").getFullPathName(),
                          script.getFullPathName(), "/verysilent", "/sp-", "/DIR=" + vst2.getFullPathName().quoted()},
        juce::ChildProcess::wantStdErr));
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    EXPECT_EQ (process.getExitCode(), 0u);

    // One plugin per format: VST2 in the /DIR folder, VST3 and AAX under CommonProgramFiles. Each
    // must report the catalogue version 5.3.7 through getFileVersion.
    for (const auto& plugin :
         {vst2.getChildFile ("Pellar.dll"), root.getChildFile ("cpf/VST3/Pellar.vst3/Contents/x86_64-win/Pellar.vst3"),
          root.getChildFile ("cpf/Avid/Audio/Plug-Ins/Pellar.aaxplugin/Contents/x64/Pellar.aaxplugin")})
        EXPECT_EQ (Talmo::getFileVersion (plugin.getFullPathName()), "5.3.7") << plugin.getFullPathName();

    // The script logs each argument as an "arg ..." line in a file next to itself. The /DIR
    // argument must arrive with its quotes intact.
    const auto log = juce::StringArray::fromLines (juce::File (script.getFullPathName() + ".log").loadFileAsString());
    EXPECT_TRUE (log.contains ("arg /DIR=" + vst2.getFullPathName().quoted())) << log.joinIntoString ("\n");
}
