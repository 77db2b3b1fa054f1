#include <gtest/gtest.h>

#include "core/Crc32c.h"
#include "core/Logging.h"
#include "core/MultiplexedCurl.h"
#include "HttpTestSupport.h"
#include "support/NghttpdServer.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using Talmo::MultiplexedCurl;

namespace
{

/** Trusts one server's certificate for the length of a test, then gives the previous authority back. */
struct ScopedAuthority
{
    explicit ScopedAuthority (const juce::File& file) : previous (Talmo::CurlManager::getCertificateAuthorityFile())
    {
        Talmo::CurlManager::setCertificateAuthorityFile (file);
    }
    ~ScopedAuthority() { Talmo::CurlManager::setCertificateAuthorityFile (previous); }
    juce::File previous;
};

std::vector<char> toVector (const juce::MemoryBlock& block)
{
    auto* data = static_cast<const char*> (block.getData());
    return {data, data + block.getSize()};
}

Talmo::Test::StandinService& freshStandin()
{
    auto& service = Talmo::Test::StandinService::shared();
    EXPECT_TRUE (service.isRunning()) << service.getStartError();
    EXPECT_TRUE (service.reset());
    return service;
}

/** What a transfer's callback saw, in the order it saw it. */
struct Event
{
    int transfer;
    bool done, ok;
    juce::int64 bytesReceived;
};

} // namespace

/** One nghttpd for the whole suite, serving small files f0..f19 and two large ones. */
class MultiplexedCurlOverHttp2 : public ::testing::Test
{
protected:
    static constexpr int smallFiles = 20;
    static constexpr size_t largeSize = 32 << 20;

    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("talmo-h2-", "");
        auto documents = folder.getChildFile ("docs");
        documents.createDirectory();
        juce::Random random (1234);

        for (int i = 0; i < smallFiles; ++i)
        {
            juce::MemoryBlock block ((size_t) (i * 50'000 + 1 + i));
            random.fillBitsRandomly (block.getData(), block.getSize());
            contents[i] = block;
            documents.getChildFile ("f" + juce::String (i)).replaceWithData (block.getData(), block.getSize());
        }

        for (const auto* name : {"large0", "large1"})
        {
            juce::MemoryBlock block (largeSize);
            random.fillBitsRandomly (block.getData(), block.getSize());
            documents.getChildFile (name).replaceWithData (block.getData(), block.getSize());
        }

        server = new Talmo::Test::NghttpdServer (documents, folder.getChildFile ("tls"));
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        folder.deleteRecursively();
    }

    void SetUp() override
    {
        ASSERT_TRUE (server->isRunning());
        authority = std::make_unique<ScopedAuthority> (server->caFile());
    }

    static juce::URL url (const juce::String& name) { return juce::URL (server->baseUrl() + name); }

    inline static juce::File folder;
    inline static std::map<int, juce::MemoryBlock> contents;
    inline static Talmo::Test::NghttpdServer* server = nullptr;
    std::unique_ptr<ScopedAuthority> authority;
};

TEST_F (MultiplexedCurlOverHttp2, ManyTransfersShareOneHttp2Connection)
{
    MultiplexedCurl transfers (8);
    struct Seen
    {
        bool done = false, ok = false;
        int status = 0;
        std::vector<char> body;
        long httpVersion = 0, connects = 0;
    };
    std::map<int, Seen> seen;

    for (int i = 0; i < smallFiles; ++i)
        transfers.addTransfer (url ("f" + juce::String (i)),
                               [&seen, i] (MultiplexedCurl::Transfer& t)
                               {
                                   auto& s = seen[i];
                                   // The handle is gone by the final call, so the connection is looked at while bytes
                                   // arrive.
                                   if (t.easy != nullptr)
                                   {
                                       curl_easy_getinfo (t.easy, CURLINFO_HTTP_VERSION, &s.httpVersion);
                                       curl_easy_getinfo (t.easy, CURLINFO_NUM_CONNECTS, &s.connects);
                                   }
                                   s.done = t.done;
                                   s.ok = t.ok;
                                   s.status = t.httpStatus;
                                   s.body = t.body;
                               });

    double fastest = 0.0;
    transfers.onSpeed = [&fastest] (double speed) { fastest = std::max (fastest, speed); };

    EXPECT_TRUE (transfers.performAll());

    long connections = 0;
    for (int i = 0; i < smallFiles; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (seen[i].done);
        EXPECT_TRUE (seen[i].ok);
        EXPECT_EQ (seen[i].status, 200);
        EXPECT_TRUE (seen[i].body == toVector (contents[i]));
        EXPECT_EQ (seen[i].httpVersion, (long) CURL_HTTP_VERSION_2_0);
        connections += seen[i].connects;
    }

    EXPECT_EQ (connections, 1);
    EXPECT_GT (fastest, 0.0);
}

TEST_F (MultiplexedCurlOverHttp2, UntrustedServerIsRefused)
{
    authority.reset();
    ScopedAuthority unrelated (juce::File ("/etc/ssl/certs/ca-certificates.crt"));

    MultiplexedCurl transfers (8);
    transfers.maxTries = 1;
    bool ok = true;
    juce::String errorText;
    transfers.addTransfer (url ("f1"),
                           [&] (MultiplexedCurl::Transfer& t)
                           {
                               ok = t.ok;
                               errorText = t.errorText;
                           });

    EXPECT_TRUE (transfers.performAll());
    EXPECT_FALSE (ok);
    EXPECT_EQ (errorText, juce::String (curl_easy_strerror (CURLE_PEER_FAILED_VERIFICATION)));
}

TEST_F (MultiplexedCurlOverHttp2, FileSinkReceivesTheBodyWithItsCrc)
{
    MultiplexedCurl transfers (8);
    auto sinks = folder.getChildFile ("sinks");
    sinks.createDirectory();
    std::map<int, MultiplexedCurl::Transfer> finished;

    for (int i = 0; i < smallFiles; ++i)
    {
        // Left-over bytes of an earlier, longer download must not survive.
        auto sink = sinks.getChildFile ("f" + juce::String (i));
        sink.replaceWithText (juce::String::repeatedString ("stale", 300'000));

        transfers.addTransfer (url ("f" + juce::String (i)), sink,
                               [&finished, i] (MultiplexedCurl::Transfer& t)
                               {
                                   if (t.done)
                                   {
                                       auto& copy = finished[i];
                                       copy.ok = t.ok;
                                       copy.body = t.body;
                                       copy.bytesReceived = t.bytesReceived;
                                       copy.crc32c = t.crc32c;
                                   }
                               });
    }

    EXPECT_TRUE (transfers.performAll());

    for (int i = 0; i < smallFiles; ++i)
    {
        SCOPED_TRACE (i);
        const auto& expected = contents[i];
        juce::MemoryBlock written;
        sinks.getChildFile ("f" + juce::String (i)).loadFileAsData (written);

        EXPECT_TRUE (finished[i].ok);
        EXPECT_TRUE (finished[i].body.empty());
        EXPECT_EQ (finished[i].bytesReceived, (juce::int64) expected.getSize());
        EXPECT_TRUE (written == expected);
        EXPECT_EQ (finished[i].crc32c, Talmo::crc32cUpdate (0, expected.getData(), expected.getSize()));
    }
}

TEST_F (MultiplexedCurlOverHttp2, SinkThatCannotBeWrittenEndsTheTransferWithoutRetry)
{
    auto blocker = folder.getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");

    struct Case
    {
        const char* name;
        juce::File sink;
        rlim_t fileSizeLimit; // below the file's size: the writes fail part way
    };

    for (const auto& c : {Case{"f3", blocker.getChildFile ("f3"), RLIM_INFINITY},
                          Case{"large0", folder.getChildFile ("limited"), 1 << 20}})
    {
        SCOPED_TRACE (c.name);
        rlimit previous{};
        ::getrlimit (RLIMIT_FSIZE, &previous);
        auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited{c.fileSizeLimit, previous.rlim_max};
        ::setrlimit (RLIMIT_FSIZE, &limited);

        MultiplexedCurl transfers (8);
        std::vector<Event> events;
        juce::String errorText;
        int failedTries = 0;
        transfers.addTransfer (url (c.name), c.sink,
                               [&] (MultiplexedCurl::Transfer& t)
                               {
                                   if (t.done || t.bytesReceived == 0)
                                       events.push_back ({0, t.done, t.ok, t.bytesReceived});
                                   errorText = t.errorText;
                                   failedTries = t.failedTries;
                               });

        EXPECT_TRUE (transfers.performAll());
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);

        ASSERT_EQ (events.size(), 1u);
        EXPECT_TRUE (events[0].done);
        EXPECT_FALSE (events[0].ok);
        EXPECT_EQ (failedTries, 1);
        EXPECT_TRUE (errorText.startsWith ("Cannot write " + c.sink.getFullPathName() + ": ")) << errorText;
    }
}

TEST_F (MultiplexedCurlOverHttp2, QueuedTransfersStartInOrderWithinTheStreamLimit)
{
    {
        MultiplexedCurl transfers (1);
        std::vector<int> order;
        for (int i = 0; i < 5; ++i)
            transfers.addTransfer (url ("f" + juce::String (i + 10)),
                                   [&order, i] (MultiplexedCurl::Transfer&) { order.push_back (i); });

        EXPECT_TRUE (transfers.performAll());
        EXPECT_TRUE (std::is_sorted (order.begin(), order.end()));
        EXPECT_EQ (std::set<int> (order.begin(), order.end()).size(), 5u);
    }

    // Tiny bodies end several transfers in one pass; each of them must still let the next ones start.
    MultiplexedCurl transfers (3);
    std::set<int> started, done;
    size_t mostAtOnce = 0;
    for (int i = 0; i < 12; ++i)
        transfers.addTransfer (url ("f0"),
                               [&, i] (MultiplexedCurl::Transfer& t)
                               {
                                   started.insert (i);
                                   mostAtOnce = std::max (mostAtOnce, started.size() - done.size());
                                   if (t.done && t.ok)
                                       done.insert (i);
                               });

    EXPECT_TRUE (transfers.performAll());
    EXPECT_EQ (done.size(), 12u);
    EXPECT_LE (mostAtOnce, 3u);
}

TEST_F (MultiplexedCurlOverHttp2, CancelEndsTheRunAndDropsUnfinishedTransfers)
{
    MultiplexedCurl transfers (8);
    bool anyBytes = false, anyDone = false;
    int askedAfterYes = 0;
    bool saidYes = false;

    for (const auto* name : {"large0", "large1"})
        transfers.addTransfer (url (name), folder.getChildFile (juce::String ("cancelled-") + name),
                               [&] (MultiplexedCurl::Transfer& t)
                               {
                                   anyBytes = anyBytes || t.bytesReceived > 0;
                                   anyDone = anyDone || t.done;
                               });

    transfers.shouldCancel = [&]
    {
        askedAfterYes += saidYes ? 1 : 0;
        saidYes = saidYes || anyBytes;
        return saidYes;
    };

    EXPECT_TRUE (transfers.performAll());
    EXPECT_TRUE (saidYes);
    EXPECT_EQ (askedAfterYes, 0);
    EXPECT_FALSE (anyDone);
}

TEST (MultiplexedCurl, UnreachableHostIsTriedMaxTriesTimes)
{
    MultiplexedCurl transfers (8);
    transfers.maxTries = 5;
    int askedToGiveUp = 0;
    transfers.shouldGiveUp = [&askedToGiveUp] (int) { return ++askedToGiveUp > 0; };

    std::vector<Event> events;
    MultiplexedCurl::Transfer last;
    const auto address = "http://127.0.0.1:" + juce::String (Talmo::Test::closedPort()) + "/file";
    transfers.addTransfer (juce::URL (address + "?a=1"),
                           [&] (MultiplexedCurl::Transfer& t)
                           {
                               events.push_back ({0, t.done, t.ok, t.bytesReceived});
                               last.failedTries = t.failedTries;
                               last.errorText = t.errorText;
                               last.httpStatus = t.httpStatus;
                           });

    EXPECT_TRUE (transfers.performAll());

    ASSERT_EQ (events.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (events[i].done);
        EXPECT_FALSE (events[i].ok);
        EXPECT_EQ (events[i].bytesReceived, 0);
    }
    EXPECT_TRUE (events[4].done);
    EXPECT_FALSE (events[4].ok);
    EXPECT_EQ (last.failedTries, 5);
    EXPECT_EQ (last.httpStatus, 0);
    EXPECT_EQ (last.errorText, juce::String (curl_easy_strerror (CURLE_COULDNT_CONNECT)));
    EXPECT_EQ (askedToGiveUp, 0);
    // The address is logged without its parameters, which may carry a user's keys.
    const auto logged = Talmo::Logging::getInstance()->getEntries().getLast();
    EXPECT_EQ (logged.text, "Download failed: (0) " + last.errorText + " " + address);
    EXPECT_EQ (logged.level, Talmo::Logging::error);
    EXPECT_EQ (transfers.getLastErrorCode(), (int) CURLE_COULDNT_CONNECT);
    EXPECT_TRUE (transfers.getLastError().isNotEmpty());
    EXPECT_TRUE (transfers.getLastError().isEmpty());
}

TEST (MultiplexedCurl, NothingQueuedReturnsAtOnce)
{
    MultiplexedCurl transfers (8);
    int asked = 0;
    transfers.shouldCancel = [&asked] { return ++asked > 100; };
    EXPECT_TRUE (transfers.performAll());
    EXPECT_EQ (asked, 0);
}

TEST (MultiplexedCurl, FailedTriesAreRepeatedUnlessGivenUp)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());

    struct Case
    {
        const char* path;
        bool giveUp;
        int tries, askedToGiveUp, status;
        juce::String errorText;
    };

    const Case cases[] = {
        {"/status/403", true, 1, 1, 403, "HTTP Error 403"},
        {"/status/500", false, 3, 3, 500, "HTTP Error 500"},
        // Only 200 is a success; statuses below 300 are never offered for giving up.
        {"/status/206", true, 3, 0, 206, "HTTP Error 206"},
        {"/status/204", true, 3, 0, 204, "HTTP Error 204"},
        // A broken-off body is a library error, which is never offered for giving up either.
        {"/drop/100000", true, 3, 0, 200, curl_easy_strerror (CURLE_HTTP2_STREAM)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        service.reset();
        MultiplexedCurl transfers (8);
        transfers.maxTries = 3;
        int asked = 0;
        transfers.shouldGiveUp = [&] (int status)
        {
            ++asked;
            EXPECT_EQ (status, c.status);
            return c.giveUp;
        };

        bool done = false, ok = true;
        int failedTries = 0, status = 0;
        juce::String errorText;
        transfers.addTransfer (juce::URL (service.url (c.path)),
                               [&] (MultiplexedCurl::Transfer& t)
                               {
                                   done = t.done;
                                   ok = t.ok;
                                   failedTries = t.failedTries;
                                   status = t.httpStatus;
                                   errorText = t.errorText;
                               });

        EXPECT_TRUE (transfers.performAll());
        EXPECT_TRUE (done);
        EXPECT_FALSE (ok);
        EXPECT_EQ (failedTries, c.tries);
        EXPECT_EQ (asked, c.askedToGiveUp);
        EXPECT_EQ (status, c.status);
        EXPECT_EQ (errorText, c.errorText);
        EXPECT_EQ ((int) service.requests (c.path).size(), c.tries);

        const auto logged = Talmo::Logging::getInstance()->getEntries().getLast().text;
        if (c.status == 200)
            EXPECT_TRUE (logged.startsWith ("Download failed: (50000) " + c.errorText + " https://")) << logged;
        else
            EXPECT_EQ (logged, "Download failed: HTTP " + juce::String (c.status) + " " + service.url (c.path));
    }
}

TEST (MultiplexedCurl, RetryStartsTheBodyAndTheSinkOver)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());
    Talmo::Test::TestSandbox sandbox;
    const auto expected = toVector (Talmo::Test::patternBytes (300'000));

    for (const bool toFile : {false, true})
    {
        SCOPED_TRACE (toFile ? "file sink" : "memory");
        service.reset();
        // The first answer breaks off two thirds in; the second is whole.
        ASSERT_TRUE (service.script (R"({"match": "/bytes/300000", "failuresBeforeSuccess": 1,
                                         "failure": {"bodySize": 300000, "fault": "drop", "dropAfter": 200000}})"));

        MultiplexedCurl transfers (8);
        std::vector<Event> events;
        MultiplexedCurl::Transfer last;
        auto callback = [&] (MultiplexedCurl::Transfer& t)
        {
            events.push_back ({0, t.done, t.ok, t.bytesReceived});
            last.body = t.body;
            last.crc32c = t.crc32c;
            last.failedTries = t.failedTries;
        };
        const auto sink = sandbox.getRoot().getChildFile ("sink.bin");
        const juce::URL address (service.url ("/bytes/300000"));

        if (toFile)
            transfers.addTransfer (address, sink, callback);
        else
            transfers.addTransfer (address, callback);

        EXPECT_TRUE (transfers.performAll());

        // The try that broke off showed bytes; the retry's first call shows none and the failure.
        const auto retry = std::find_if (events.begin(), events.end(), [] (auto& e) { return !e.ok; });
        ASSERT_NE (retry, events.end());
        ASSERT_NE (retry, events.begin());
        EXPECT_GT (std::prev (retry)->bytesReceived, 0);
        EXPECT_EQ (retry->bytesReceived, 0);
        EXPECT_FALSE (retry->done);
        EXPECT_TRUE (events.back().done);
        EXPECT_TRUE (events.back().ok);
        EXPECT_EQ (events.back().bytesReceived, (juce::int64) expected.size());
        EXPECT_EQ (last.failedTries, 1);

        if (toFile)
        {
            juce::MemoryBlock written;
            sink.loadFileAsData (written);
            EXPECT_TRUE (toVector (written) == expected);
            EXPECT_EQ (last.crc32c, Talmo::crc32c (expected.data(), expected.size()));
            EXPECT_TRUE (last.body.empty());
        }
        else
        {
            EXPECT_TRUE (last.body == expected);
        }
    }
}

TEST (MultiplexedCurl, RedirectKeepsEveryResponsesHeadersAndSendsOurHeaders)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());

    MultiplexedCurl transfers (8);
    transfers.userAgent = "nimbra/3.1.3";
    juce::String headers, body;
    bool ok = false;
    transfers.addTransfer (
        juce::URL (service.url ("/redirect/2")),
        [&] (MultiplexedCurl::Transfer& t)
        {
            headers = t.responseHeaders;
            body = juce::String (t.body.data(), t.body.size());
            ok = t.done && t.ok;
        },
        "X-First: 1\nX-Second: 2");

    EXPECT_TRUE (transfers.performAll());
    EXPECT_TRUE (ok);
    EXPECT_EQ (body, "end of redirects\n");
    // The three responses' lines, in the order they came.
    juce::StringArray lines;
    lines.addLines (headers);
    lines.trim();
    int at = -1;
    for (auto* line : {"HTTP/2 302", "x-hop: 2", "HTTP/2 302", "x-hop: 1", "HTTP/2 200", "x-multi: b"})
    {
        at = lines.indexOf (line, false, at + 1);
        EXPECT_GE (at, 0) << line << " in\n" << headers;
    }

    const auto last = service.requests ("^/redirect/0$");
    ASSERT_EQ (last.size(), 1);
    EXPECT_EQ (last[0]["headers"]["user-agent"].toString(), "nimbra/3.1.3");
    EXPECT_EQ (last[0]["headers"]["x-first"].toString(), "1");
    EXPECT_EQ (last[0]["headers"]["x-second"].toString(), "2");
    EXPECT_EQ (last[0]["httpVersion"].toString(), "2");
}
