#include <curl/curl.h>
#include <gtest/gtest.h>
#include <thread>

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

std::string patternBytes (int size)
{
    std::string bytes;
    for (int i = 0; i < size; ++i)
        bytes.push_back ((char) (i % 251));
    return bytes;
}
} // namespace

TEST (StandinService, SpeaksHttp2OverVerifiedTlsAndRecordsTheRequest)
{
    auto& service = freshService();
    EXPECT_TRUE (service.baseUrl().startsWith ("https://127.0.0.1:"));

    const auto reply = service.fetch (service.url ("/bytes/1000?x=1"), "GET", {}, CURL_HTTP_VERSION_2TLS);
    ASSERT_EQ (reply.result, CURLE_OK);
    EXPECT_EQ (reply.httpVersion, CURL_HTTP_VERSION_2_0);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, patternBytes (1000));

    const auto recorded = service.requests ("^/bytes/");
    ASSERT_EQ (recorded.size(), 1);
    EXPECT_EQ (recorded[0]["path"].toString(), "/bytes/1000");
    EXPECT_EQ (recorded[0]["query"].toString(), "x=1");
    EXPECT_EQ (recorded[0]["httpVersion"].toString(), "2");
    EXPECT_TRUE (service.requests ("^/_control").size() == 0);
}

TEST (StandinService, ScriptedFailureThenSuccess)
{
    auto& service = freshService();
    ASSERT_TRUE (service.script (R"({"match": "/bytes/8", "failuresBeforeSuccess": 1})"));

    EXPECT_EQ (service.fetch (service.url ("/bytes/8")).status, 503);
    const auto second = service.fetch (service.url ("/bytes/8"));
    EXPECT_EQ (second.status, 200);
    EXPECT_EQ (second.body, patternBytes (8));
    EXPECT_EQ (service.requests().size(), 2);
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
    std::thread client ([&] { held = service.fetch (service.url ("/hold/gate")); });

    const auto waiting = [&] { return (int) service.holds()["gate"].getProperty ("waiting", 0) == 1; };
    const bool arrived = Talmo::Test::runMessageLoopUntil (waiting, 20000);
    EXPECT_TRUE (arrived);
    EXPECT_TRUE (service.release ("gate"));
    client.join();
    EXPECT_EQ (held.status, 200);
    EXPECT_EQ (held.body, "released gate\n");
}

TEST (StandinService, ServesTheFilesFolder)
{
    auto& service = freshService();
    ASSERT_TRUE (service.filesFolder().getChildFile ("a").createDirectory());
    ASSERT_TRUE (service.filesFolder().getChildFile ("a/b.txt").replaceWithText ("file body"));
    const auto reply = service.fetch (service.url ("/files/a/b.txt"));
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body, "file body");
}
