/*
 * Tests MultiplexedCurl, which runs many HTTP transfers at once and calls each transfer's callback
 * as bytes arrive and once more when it ends. It retries failed tries up to maxTries and writes
 * each body either to memory or to a file sink. One suite uses a local nghttpd over HTTP/2 that
 * serves generated files. The other tests use the shared StandinService, which is scripted to
 * return chosen statuses, drops, redirects and compressed bodies, and which records the requests
 * it got. ScopedAuthority sets the certificate authority for one test; callbacks copy what they
 * see into local records, and the test checks those after performAll returns.
 */
#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "core/Crc32c.h"
#include "core/Logging.h"
#include "core/MultiplexedCurl.h"
#include "support/NghttpdServer.h"
#include "support/StalledNameLookup.h"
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
using Talmo::Test::namesIn;

namespace
{

/** Trusts one server's certificate for the length of a test, then gives the previous authority back. */
struct ScopedAuthority
{
    // The current authority file is saved before it is replaced, so the destructor can put it
    // back.
    explicit ScopedAuthority (const juce::File& file) : previous (Talmo::CurlManager::getCertificateAuthorityFile())
    {
        Talmo::CurlManager::setCertificateAuthorityFile (file);
    }
    // Restoring in the destructor keeps the setting from outlasting the test, even when an
    // assertion returns early.
    ~ScopedAuthority() { Talmo::CurlManager::setCertificateAuthorityFile (previous); }
    juce::File previous;
};

// Copies the block's bytes so they can be compared with a Transfer's std::vector<char> body.
std::vector<char> toVector (const juce::MemoryBlock& block)
{
    auto* data = static_cast<const char*> (block.getData());
    return {data, data + block.getSize()};
}

// Checks that the shared service is running and resets it, so every test starts from its reset
// state. A failure is reported, but the service is still returned.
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
    // Always 0 here, since each run that records events has a single transfer.
    int transfer;
    bool done, ok;
    // Bytes received so far, as the callback saw them.
    juce::int64 bytesReceived;
};

} // namespace

/** One nghttpd for the whole suite, serving small files f0..f19 and two large ones. */
class MultiplexedCurlOverHttp2 : public ::testing::Test
{
protected:
    // f(i) holds i*50000+1+i bytes, so f0 has 1 byte and f19 has 950020.
    static constexpr int smallFiles = 20;
    // 32 MiB, large enough that cancelling and the file size limit take effect while the transfer
    // is still running.
    static constexpr size_t largeSize = 32 << 20;

    // Built once for the whole suite. The random files go under a fresh temp folder, the small
    // ones are also kept in contents for comparison, and then the server is started on docs with
    // its TLS material in tls.
    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("talmo-h2-", "");
        auto documents = folder.getChildFile ("docs");
        documents.createDirectory();
        // A fixed seed gives the same bytes on every run.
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

        // Owned through this raw pointer and deleted in TearDownTestSuite.
        server = new Talmo::Test::NghttpdServer (documents, folder.getChildFile ("tls"));
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        folder.deleteRecursively();
    }

    // Each test stops at once if the server did not start, and trusts the server's certificate for
    // that test only.
    void SetUp() override
    {
        ASSERT_TRUE (server->isRunning());
        authority = std::make_unique<ScopedAuthority> (server->caFile());
    }

    // The name is appended to baseUrl as it is.
    static juce::URL url (const juce::String& name) { return juce::URL (server->baseUrl() + name); }

    inline static juce::File folder;
    // The bytes each small file was written with, keyed by file index.
    inline static std::map<int, juce::MemoryBlock> contents;
    inline static Talmo::Test::NghttpdServer* server = nullptr;
    std::unique_ptr<ScopedAuthority> authority;
};

// All twenty transfers, run eight at a time, must come over HTTP/2, and the connection counts
// summed over them must be 1.
TEST_F (MultiplexedCurlOverHttp2, ManyTransfersShareOneHttp2Connection)
{
    // The argument caps how many transfers run at once, as the stream limit test shows with 1 and
    // 3.
    MultiplexedCurl transfers (8);
    struct Seen
    {
        bool done = false, ok = false;
        int status = 0;
        std::vector<char> body;
        // connects holds the number of new connections curl reports for the transfer, so only a
        // transfer that opened a connection adds to the sum.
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

    // onSpeed reports speeds during the run; only the highest is kept, and it must be above zero.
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

    // A sum of 1 means every other transfer reused the one connection that was opened.
    EXPECT_EQ (connections, 1);
    EXPECT_GT (fastest, 0.0);
}

// With only the system certificate bundle trusted, the server's own certificate fails
// verification.
TEST_F (MultiplexedCurlOverHttp2, UntrustedServerIsRefused)
{
    // The fixture's authority is restored first, so unrelated saves the original setting and puts
    // it back at the end.
    authority.reset();
    ScopedAuthority unrelated (juce::File ("/etc/ssl/certs/ca-certificates.crt"));

    MultiplexedCurl transfers (8);
    // A single try, so the callback's last state holds the verification error.
    transfers.maxTries = 1;
    bool ok = true;
    juce::String errorText;
    transfers.addTransfer (url ("f1"),
                           [&] (MultiplexedCurl::Transfer& t)
                           {
                               ok = t.ok;
                               errorText = t.errorText;
                           });

    // performAll returns true here even though the transfer failed, as it does in every test in
    // this file.
    EXPECT_TRUE (transfers.performAll());
    EXPECT_FALSE (ok);
    EXPECT_EQ (errorText, juce::String (curl_easy_strerror (CURLE_PEER_FAILED_VERIFICATION)));
}

// With a file sink the body goes to the file and Transfer::body stays empty; crc32c holds the
// CRC-32C of the bytes written.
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
        // 300000 repeats of "stale" make 1.5 MB, more than f19's 950020 bytes, so any stale tail
        // left in the file would make the contents differ.
        sink.replaceWithText (juce::String::repeatedString ("stale", 300'000));

        transfers.addTransfer (url ("f" + juce::String (i)), sink,
                               [&finished, i] (MultiplexedCurl::Transfer& t)
                               {
                                   if (t.done)
                                   {
                                       // Only the final call is copied into finished.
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
        // crc32cUpdate from a start value of 0 over the whole body gives the value expected.
        EXPECT_EQ (finished[i].crc32c, Talmo::crc32cUpdate (0, expected.getData(), expected.getSize()));
    }
}

// A write error on the sink ends the transfer at once as failed, with one failed try. This is
// checked both for a sink that cannot be created and for one whose writes fail part way.
TEST_F (MultiplexedCurlOverHttp2, SinkThatCannotBeWrittenEndsTheTransferWithoutRetry)
{
    // This is a plain file, so no sink path below it can be created.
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
        // SIGXFSZ is ignored so that going over the size limit makes the write fail instead of
        // ending the process.
        auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Only the soft limit changes; the hard limit stays, so the old limit can be set back.
        rlimit limited{c.fileSizeLimit, previous.rlim_max};
        ::setrlimit (RLIMIT_FSIZE, &limited);

        MultiplexedCurl transfers (8);
        std::vector<Event> events;
        juce::String errorText;
        int failedTries = 0;
        transfers.addTransfer (url (c.name), c.sink,
                               [&] (MultiplexedCurl::Transfer& t)
                               {
                                   // A retry's first call has no bytes yet, so recording those
                                   // calls as well as the final one would expose any retry.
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
        // The error text names the sink's full path, followed by the system's reason.
        EXPECT_TRUE (errorText.startsWith ("Cannot write " + c.sink.getFullPathName() + ": ")) << errorText;
    }
}

// Queued transfers start in the order they were added, and no more than the limit run at the same
// time.
TEST_F (MultiplexedCurlOverHttp2, QueuedTransfersStartInOrderWithinTheStreamLimit)
{
    {
        // With a limit of one, the callbacks must fire in the order the transfers were added, and
        // all five must appear.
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
                                   // Any call counts as started, including the final one; the set
                                   // ignores repeats.
                                   started.insert (i);
                                   // Transfers that have started but not yet finished successfully
                                   // are counted as running, and that count must never exceed 3.
                                   mostAtOnce = std::max (mostAtOnce, started.size() - done.size());
                                   if (t.done && t.ok)
                                       done.insert (i);
                               });

    EXPECT_TRUE (transfers.performAll());
    EXPECT_EQ (done.size(), 12u);
    EXPECT_LE (mostAtOnce, 3u);
}

// Once shouldCancel says yes, performAll stops, and neither large transfer reaches its final call.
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

    // Says yes only after some bytes have arrived, and counts any question asked after the first
    // yes; there must be none.
    transfers.shouldCancel = [&]
    {
        askedAfterYes += saidYes ? 1 : 0;
        saidYes = saidYes || anyBytes;
        return saidYes;
    };

    EXPECT_TRUE (transfers.performAll());
    EXPECT_TRUE (saidYes);
    EXPECT_EQ (askedAfterYes, 0);
    // A cancelled run gives its unfinished transfers no final call with done set.
    EXPECT_FALSE (anyDone);
}

// A refused connection is tried five times. Each failed try calls back without done, and the fifth
// ends the transfer.
TEST (MultiplexedCurl, UnreachableHostIsTriedMaxTriesTimes)
{
    MultiplexedCurl transfers (8);
    transfers.maxTries = 5;
    int askedToGiveUp = 0;
    // This would give up whenever asked, so a count of 0 shows that connection failures are never
    // offered to shouldGiveUp.
    transfers.shouldGiveUp = [&askedToGiveUp] (int) { return ++askedToGiveUp > 0; };

    std::vector<Event> events;
    MultiplexedCurl::Transfer last;
    // A port on which nothing listens, so every connect is refused.
    const auto address = "http://127.0.0.1:" + juce::String (Talmo::Test::closedPort()) + "/file";
    // The query string is added here but must not reach the log.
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
    // No response arrived, so the status stays 0.
    EXPECT_EQ (last.httpStatus, 0);
    EXPECT_EQ (last.errorText, juce::String (curl_easy_strerror (CURLE_COULDNT_CONNECT)));
    EXPECT_EQ (askedToGiveUp, 0);
    // The address is logged without its parameters, which may carry a user's keys.
    const auto logged = Talmo::Logging::getInstance()->getEntries().getLast();
    EXPECT_EQ (logged.text, "Download failed: (0) " + last.errorText + " " + address);
    EXPECT_EQ (logged.level, Talmo::Logging::error);
    // getLastErrorCode holds the curl code of the last failure as an int.
    EXPECT_EQ (transfers.getLastErrorCode(), (int) CURLE_COULDNT_CONNECT);
    EXPECT_TRUE (transfers.getLastError().isNotEmpty());
    // The first read returned text and this one must be empty, so reading the last error clears
    // it.
    EXPECT_TRUE (transfers.getLastError().isEmpty());
}

// With nothing queued, performAll returns true without asking shouldCancel even once.
TEST (MultiplexedCurl, NothingQueuedReturnsAtOnce)
{
    MultiplexedCurl transfers (8);
    int asked = 0;
    transfers.shouldCancel = [&asked] { return ++asked > 100; };
    EXPECT_TRUE (transfers.performAll());
    EXPECT_EQ (asked, 0);
}

// Each case sets which failure happens, whether shouldGiveUp says yes, and the expected tries,
// questions asked, status and error text.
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
            // The value passed to shouldGiveUp is the response's HTTP status.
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
        // The service must have seen exactly one request per try.
        EXPECT_EQ ((int) service.requests (c.path).size(), c.tries);

        const auto logged = Talmo::Logging::getInstance()->getEntries().getLast().text;
        // A body that broke off under status 200 logs the library error and the address; an HTTP
        // failure logs the status and the full address.
        if (c.status == 200)
            EXPECT_TRUE (logged.startsWith ("Download failed: (50000) " + c.errorText + " https://")) << logged;
        else
            EXPECT_EQ (logged, "Download failed: HTTP " + juce::String (c.status) + " " + service.url (c.path));
    }
}

// A try that breaks off is discarded; the retry starts bytesReceived, the body or file, and the
// CRC over from zero.
TEST (MultiplexedCurl, RetryStartsTheBodyAndTheSinkOver)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());
    Talmo::Test::TestSandbox sandbox;
    // The bytes the test expects from /bytes/300000 once a try succeeds.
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
        // bytesReceived counts only the last try's 300000 bytes, not the 200000 from the try that
        // broke off.
        EXPECT_EQ (events.back().bytesReceived, (juce::int64) expected.size());
        EXPECT_EQ (last.failedTries, 1);

        if (toFile)
        {
            juce::MemoryBlock written;
            sink.loadFileAsData (written);
            EXPECT_TRUE (toVector (written) == expected);
            // The CRC covers only what the successful try wrote.
            EXPECT_EQ (last.crc32c, Talmo::crc32c (expected.data(), expected.size()));
            EXPECT_TRUE (last.body.empty());
        }
        else
        {
            EXPECT_TRUE (last.body == expected);
        }
    }
}

// Across two redirects, responseHeaders keeps every response's header lines in the order they
// came, and the user agent and extra headers reach the last request.
TEST (MultiplexedCurl, RedirectKeepsEveryResponsesHeadersAndSendsOurHeaders)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());

    MultiplexedCurl transfers (8);
    // The user agent sent with every request of this run.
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
    // Each search starts after the previous match, so the lines must appear in exactly this order;
    // /redirect/2 answers first, with hop 2.
    for (auto* line : {"HTTP/2 302", "x-hop: 2", "HTTP/2 302", "x-hop: 1", "HTTP/2 200", "x-multi: b"})
    {
        at = lines.indexOf (line, false, at + 1);
        EXPECT_GE (at, 0) << line << " in\n" << headers;
    }

    // The last request of the chain, for /redirect/0, shows what was sent after both redirects.
    const auto last = service.requests ("^/redirect/0$");
    ASSERT_EQ (last.size(), 1);
    EXPECT_EQ (last[0]["headers"]["user-agent"].toString(), "nimbra/3.1.3");
    EXPECT_EQ (last[0]["headers"]["x-first"].toString(), "1");
    EXPECT_EQ (last[0]["headers"]["x-second"].toString(), "2");
    EXPECT_EQ (last[0]["httpVersion"].toString(), "2");
}

namespace
{
/** The last state a transfer's callback saw, and how often it was called with done set. */
struct Outcome
{
    bool done = false, ok = false;
    int doneCalls = 0, failedTries = 0, status = 0;
    juce::int64 bytesReceived = 0;
    juce::uint32 crc32c = 0;
    std::vector<char> body;
    juce::String errorText;

    // The returned callback captures this Outcome, so the Outcome must outlive the run it records.
    std::function<void (MultiplexedCurl::Transfer&)> recorder()
    {
        return [this] (MultiplexedCurl::Transfer& t)
        {
            done = t.done;
            ok = t.ok;
            doneCalls += t.done ? 1 : 0;
            failedTries = t.failedTries;
            status = t.httpStatus;
            bytesReceived = t.bytesReceived;
            crc32c = t.crc32c;
            body = t.body;
            errorText = t.errorText;
        };
    }
};
} // namespace

// For every kind of failure, an existing target keeps its old text and a missing target stays
// missing; only a whole download replaces it.
TEST (MultiplexedCurl, FileTargetChangesOnlyWhenTheTransferEndsOk)
{
    auto& service = freshStandin();
    Talmo::Test::TestSandbox sandbox;

    struct Case
    {
        const char* name;
        juce::String path, rule;
        bool trustServer, cancelOnBytes;
    };

    const Case cases[] = {
        {"connection cut", "/drop/300000", {}, true, false},
        {"error page", "/status/404?body=not%20here", {}, true, false},
        {"server error", "/status/500", {}, true, false},
        {"too many redirects", "/redirect/7", {}, true, false},
        {"compressed body cut short", "/cutgzip", Talmo::Test::cutGzipRule ("/cutgzip", 100'000), true, false},
        {"untrusted certificate", "/bytes/1000", {}, false, false},
        {"cancelled", "/slow?bytes=100000&rate=20000", {}, true, true},
        {"whole", "/bytes/300000", {}, true, false},
    };

    for (const auto& c : cases)
    {
        for (const bool targetExists : {true, false})
        {
            SCOPED_TRACE (juce::String (c.name) + (targetExists ? ", existing target" : ", no target"));
            service.reset();
            if (c.rule.isNotEmpty())
            {
                ASSERT_TRUE (service.script (c.rule));
            }

            // In the untrusted case only the system bundle is trusted, so the service's
            // certificate fails verification.
            ScopedAuthority authority (c.trustServer ? service.caFile()
                                                     : juce::File ("/etc/ssl/certs/ca-certificates.crt"));
            const auto folder = sandbox.getRoot().getChildFile (juce::String (c.name).replace (" ", "-") +
                                                                (targetExists ? "-1" : "-0"));
            folder.createDirectory();
            const auto target = folder.getChildFile ("preset.bin");
            if (targetExists)
                target.replaceWithText ("what was there before");

            MultiplexedCurl transfers (8);
            // Two tries, so each failure is retried once, and the retry must not leave anything
            // behind either.
            transfers.maxTries = 2;
            Outcome outcome;
            transfers.addTransfer (juce::URL (service.url (c.path)), target, outcome.recorder());
            // Cancels once any bytes have arrived, in the cancelled case only.
            transfers.shouldCancel = [&] { return c.cancelOnBytes && outcome.bytesReceived > 0; };

            EXPECT_TRUE (transfers.performAll());

            if (juce::String (c.name) == "whole")
            {
                EXPECT_TRUE (outcome.done && outcome.ok);
                juce::MemoryBlock written;
                target.loadFileAsData (written);
                EXPECT_EQ (written, Talmo::Test::patternBytes (300'000));
            }
            else
            {
                // A cancelled transfer never ends; the others end failed.
                EXPECT_EQ (outcome.done, !c.cancelOnBytes);
                EXPECT_FALSE (outcome.done && outcome.ok);
                EXPECT_EQ (target.existsAsFile(), targetExists);
                // A missing target reads as empty text.
                EXPECT_EQ (target.loadFileAsString(), targetExists ? "what was there before" : "");
            }

            // Nothing but the target, whatever happened to the tries.
            EXPECT_EQ (namesIn (folder), targetExists || juce::String (c.name) == "whole"
                                             ? juce::StringArray ("preset.bin")
                                             : juce::StringArray());
        }
    }
}

// The expected size and CRC-32C set on a Transfer are checked before it counts as ok, for both a
// file and memory. A mismatch fails the transfer, and a file target keeps its old text.
TEST (MultiplexedCurl, ExpectedSizeAndCrcAreCheckedBeforeTheFileIsInPlace)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());
    Talmo::Test::TestSandbox sandbox;
    const auto expected = Talmo::Test::patternBytes (100'000);
    const auto rightCrc = Talmo::crc32c (expected.getData(), expected.getSize());

    struct Case
    {
        const char* name;
        juce::int64 size;
        bool checkCrc;
        juce::uint32 crc;
        bool ok;
        const char* error;
    };

    // A size of -1 with checkCrc false turns both checks off. 100001 expected against 100000
    // received fails with a message naming both counts, and a CRC with its lowest bit flipped
    // fails as well.
    const Case cases[] = {
        {"nothing checked", -1, false, 0, true, ""},
        {"both right", 100'000, true, rightCrc, true, ""},
        {"size wrong", 100'001, true, rightCrc, false, "Corrupt body: 100000 bytes where 100001 were expected"},
        {"CRC wrong", 100'000, true, rightCrc ^ 1, false, "Corrupt body: CRC-32C "},
    };

    for (const auto& c : cases)
    {
        for (const bool toFile : {true, false})
        {
            SCOPED_TRACE (juce::String (c.name) + (toFile ? ", file" : ", memory"));
            service.reset();
            const auto target = sandbox.getRoot().getChildFile ("checked.bin");
            target.replaceWithText ("old");

            MultiplexedCurl transfers (8);
            transfers.maxTries = 2;
            Outcome outcome;
            const juce::URL address (service.url ("/bytes/100000"));
            // addTransfer returns the queued Transfer by reference, so its checks can be set
            // before performAll.
            auto& transfer = toFile ? transfers.addTransfer (address, target, outcome.recorder())
                                    : transfers.addTransfer (address, outcome.recorder());
            transfer.expectedSize = c.size;
            transfer.checkCrc32c = c.checkCrc;
            transfer.expectedCrc32c = c.crc;

            EXPECT_TRUE (transfers.performAll());
            EXPECT_TRUE (outcome.done);
            EXPECT_EQ (outcome.ok, c.ok);
            EXPECT_TRUE (outcome.errorText.startsWith (c.error)) << outcome.errorText;
            // A mismatch counts as a failed try and is retried, so with maxTries 2 both tries
            // fail.
            EXPECT_EQ (outcome.failedTries, c.ok ? 0 : 2);
            // Memory bodies have their CRC too, so that any body can be checked by its caller.
            EXPECT_EQ (outcome.crc32c, rightCrc);
            // Only a successful transfer to the file replaces the old text; in memory mode the
            // file is never written.
            EXPECT_EQ (target.loadFileAsString() == "old", !(c.ok && toFile));
            // The target is the only file left in the sandbox root, so no partial file remains.
            EXPECT_EQ (sandbox.getRoot().getNumberOfChildFiles (juce::File::findFiles), 1);
        }
    }
}

// A gzip body counts as whole only when the compressed stream itself ends, whether or not the HTTP
// reply completed.
TEST (MultiplexedCurl, CompressedBodyCountsOnlyWhenItsStreamEnds)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());
    const auto original = Talmo::Test::patternBytes (100'000);

    struct Case
    {
        const char* name;
        juce::String path, rule;
        bool ok;
    };

    const Case cases[] = {
        {"whole", "/gzip/100000", {}, true},
        // A complete HTTP reply that carries only the start of the compressed stream.
        {"stream cut inside a complete reply", "/cut", Talmo::Test::cutGzipRule ("/cut", 100'000), false},
        {"reply broken off", "/dropped",
         R"({"match": "/dropped", "replies": [{"fault": "drop", "bodySize": 100000, "gzip": true}]})", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.reset();
        if (c.rule.isNotEmpty())
        {
            ASSERT_TRUE (service.script (c.rule));
        }

        MultiplexedCurl transfers (8);
        // A single try, so each case sends exactly one request to the service.
        transfers.maxTries = 1;
        Outcome outcome;
        transfers.addTransfer (juce::URL (service.url (c.path)), outcome.recorder());

        EXPECT_TRUE (transfers.performAll());
        EXPECT_TRUE (outcome.done);
        EXPECT_EQ (outcome.ok, c.ok) << outcome.errorText;

        if (c.ok)
        {
            EXPECT_TRUE (outcome.body == toVector (original));
            EXPECT_EQ (outcome.crc32c, Talmo::crc32c (original.getData(), original.getSize()));
        }
        else
        {
            // Fewer bytes than the 100000 of the whole body are reported.
            EXPECT_LT (outcome.bytesReceived, 100'000);
        }

        const auto sent = service.requests (c.path);
        ASSERT_EQ (sent.size(), 1);
        // The request offers both gzip and deflate.
        EXPECT_EQ (sent[0]["headers"]["accept-encoding"].toString(), "gzip, deflate");
    }
}

// From https, a redirect to plain http is refused before any connection is made, and a redirect to
// another host is followed but without Cookie and Authorization.
TEST (MultiplexedCurl, HttpsIsOnlyRedirectedToHttpsAndNoSecretFollowsToAnotherHost)
{
    auto& service = freshStandin();
    ScopedAuthority authority (service.caFile());
    Talmo::Test::PlainHttpServer plain;
    // The same service under the name localhost, which counts as a different host from 127.0.0.1.
    const auto otherHost = service.baseUrl().replace ("127.0.0.1", "localhost");

    ASSERT_TRUE (service.script (R"([{"match": "/to-plain", "replies": [{"status": 302, "location": ")" +
                                 plain.url ("/file") +
                                 R"("}]}, {"match": "/to-other-host", "replies": [{"status": 302, "location": ")" +
                                 otherHost + R"(/echo"}]}])"));

    struct Case
    {
        const char* path;
        bool ok;
    };

    for (const auto& c : {Case{"/to-plain", false}, Case{"/to-other-host", true}})
    {
        SCOPED_TRACE (c.path);
        MultiplexedCurl transfers (8);
        transfers.maxTries = 1;
        Outcome outcome;
        transfers.addTransfer (juce::URL (service.url (c.path)), outcome.recorder(),
                               "Cookie: sid=s3cret\nAuthorization: Bearer t0ken\nX-Plain: 1");

        EXPECT_TRUE (transfers.performAll());
        EXPECT_TRUE (outcome.done);
        EXPECT_EQ (outcome.ok, c.ok) << outcome.errorText;
    }

    // The plain server never received a connection, so the refusal came before any request was
    // sent to it.
    EXPECT_EQ (plain.connections(), 0);

    const auto followed = service.requests ("^/echo$");
    ASSERT_EQ (followed.size(), 1);
    // Other custom headers still follow the redirect to the new host.
    EXPECT_EQ (followed[0]["headers"]["x-plain"].toString(), "1");
    EXPECT_FALSE (followed[0]["headers"].hasProperty ("cookie"));
    EXPECT_FALSE (followed[0]["headers"].hasProperty ("authorization"));
}

// When the security options cannot be set, the transfer fails on its first try, is not retried
// despite maxTries 3, and sends nothing.
TEST (MultiplexedCurl, TransferWithoutItsSecurityOptionsIsNeverMade)
{
    auto& service = freshStandin();
    // A path longer than the library takes: the authority file is refused.
    ScopedAuthority authority (juce::File ("/" + juce::String::repeatedString ("a", 9'000'000)));

    MultiplexedCurl transfers (8);
    transfers.maxTries = 3;
    Outcome outcome;
    transfers.addTransfer (juce::URL (service.url ("/bytes/10")), outcome.recorder());

    EXPECT_TRUE (transfers.performAll());
    EXPECT_TRUE (outcome.done);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.failedTries, 1);
    EXPECT_TRUE (outcome.errorText.startsWith ("Cannot apply the security options")) << outcome.errorText;
    // No request reached the service.
    EXPECT_EQ (service.requests ("/bytes").size(), 0);
}

// shouldCancel is asked while a name lookup is still pending, and the run returns long before the
// lookup is released.
TEST (MultiplexedCurl, CancelDuringASlowNameLookupDoesNotWaitForIt)
{
    Talmo::Test::StalledNameLookup lookup;
    MultiplexedCurl transfers (8);
    Outcome outcome;
    transfers.addTransfer (juce::URL ("https://" + juce::String (lookup.hostName) + "/file"), outcome.recorder());
    // Cancels as soon as any lookup is waiting.
    transfers.shouldCancel = [&lookup] { return lookup.waiting() > 0; };

    // Without the fix the run would wait for the lookup: it is let go after a while, so the test ends.
    const Talmo::Test::StalledNameLookup::ReleaseLater rescue (lookup, 10000);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (transfers.performAll());
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // The 5000 ms bound stays well below the delay given to ReleaseLater.
    EXPECT_LT (elapsed, 5000.0);
    // The transfer was cancelled before it ended, so it never got a final call.
    EXPECT_FALSE (outcome.done);
}
