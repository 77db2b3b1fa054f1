#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "core/CurlInputStream.h"
#include "core/CurlManager.h"
#include "core/HttpStreams.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
using Talmo::CurlInputStream;
using Talmo::Test::closedPort;
using Talmo::Test::patternBytes;

class CurlInputStreamTest : public Talmo::Test::StandinTest
{
protected:
    // Reads to the end, after which the stream's completeness and error state can be checked.
    juce::MemoryBlock readAll (CurlInputStream& stream)
    {
        juce::MemoryBlock block;
        stream.readIntoMemoryBlock (block);
        return block;
    }

    /** The last request the stand-in recorded for the path. */
    juce::var lastRequest (const juce::String& path)
    {
        juce::var found;
        const auto all = standin.requests();
        if (all.getArray() == nullptr)
            return found;
        // Scans every record and keeps the last match, so the newest request to a path wins.
        for (const auto& r : *all.getArray())
            if (r["path"].toString() == path)
                found = r;
        return found;
    }

    // Holds the shared manager for the whole test, so the library instance stays alive across all
    // the streams a test creates.
    std::shared_ptr<Talmo::CurlManager> library = Talmo::CurlManager::getInstance();
};

TEST_F (CurlInputStreamTest, BodiesWithAndWithoutLengthArriveWhole)
{
    struct Case
    {
        const char* path;
        juce::int64 expectedLength; // -1: not announced, or announced for the encoded body only
    };

    // For the gzip reply the announced length covers only the encoded body, so -1 is expected
    // while the decoded 300000 bytes still arrive.
    for (auto c : {Case{"/bytes/300000", 300000}, Case{"/chunked/300000", -1}, Case{"/gzip/300000", -1}})
    {
        CurlInputStream stream (url (c.path), false);
        ASSERT_TRUE (stream.connect (nullptr)) << c.path;
        EXPECT_EQ (stream.getStatusCode(), 200) << c.path;
        EXPECT_EQ (stream.getTotalLength(), c.expectedLength) << c.path;
        EXPECT_EQ (readAll (stream), patternBytes (300000)) << c.path;
        EXPECT_TRUE (stream.isExhausted()) << c.path;
        EXPECT_TRUE (stream.wasTransferComplete()) << c.path;
        // The position counts decoded bytes, so it equals 300000 for every case.
        EXPECT_EQ (stream.getPosition(), 300000) << c.path;
    }
}

TEST_F (CurlInputStreamTest, RequestCarriesUserAgentAndExtraHeaderLines)
{
    CurlInputStream stream (url ("/echo"), false);
    // Calls accumulate; lines split on CRLF or a bare LF, and the trailing newline adds no empty
    // header.
    stream.withExtraHeaders ("X-One: 1").withExtraHeaders ("X-Two: 2\r\nX-Three: 3\n");
    ASSERT_TRUE (stream.connect (nullptr));
    readAll (stream);

    const auto request = lastRequest ("/echo");
    // The default user agent follows the library's version string.
    EXPECT_EQ (request["headers"]["user-agent"].toString(), "curl/" + Talmo::CurlManager::getLibraryVersion());
    EXPECT_EQ (request["headers"]["x-one"].toString(), "1");
    EXPECT_EQ (request["headers"]["x-two"].toString(), "2");
    EXPECT_EQ (request["headers"]["x-three"].toString(), "3");
    EXPECT_EQ (request["httpVersion"].toString(), "1.1");
}

TEST_F (CurlInputStreamTest, RedirectsAreFollowedUpToTheLimitAndOnlyTheLastHeadersKept)
{
    juce::StringPairArray headers;
    int status = 0;
    // Five redirects allowed, so three hops are followed to the final 200.
    auto followed =
        Talmo::createInputStream (url ("/redirect/3"), false, nullptr, nullptr, {}, 0, &headers, &status, 5, {});
    ASSERT_NE (followed, nullptr);
    EXPECT_EQ (status, 200);
    // The header array ignores case here; a header repeated in the final reply arrives joined with
    // commas.
    EXPECT_EQ (headers["X-Multi"], "a,b");
    // Headers from the intermediate hops are dropped.
    EXPECT_FALSE (headers.containsKey ("x-hop"));

    // With a limit of 0 the first 302 is returned as the reply instead of failing.
    auto notFollowed =
        Talmo::createInputStream (url ("/redirect/3"), false, nullptr, nullptr, {}, 0, &headers, &status, 0, {});
    ASSERT_NE (notFollowed, nullptr);
    EXPECT_EQ (status, 302);
    EXPECT_EQ (headers["x-hop"], "3,again");
    EXPECT_TRUE (headers["location"].isNotEmpty());

    // One hop more than allowed fails in the library.
    EXPECT_EQ (Talmo::createInputStream (url ("/redirect/3"), false, nullptr, nullptr, {}, 0, nullptr, nullptr, 2, {}),
               nullptr);
}

TEST_F (CurlInputStreamTest, ErrorStatusStillGivesTheBody)
{
    int status = 0;
    // An error status still yields a stream, and its body can be read.
    auto stream = Talmo::createInputStream (url ("/status/404?body=missing"), false, nullptr, nullptr, {}, 0, nullptr,
                                            &status, 5, {});
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (status, 404);
    EXPECT_EQ (stream->readEntireStreamAsString(), "missing");

    juce::MemoryBlock body;
    // The body arrived whole, so the binary read reports success despite the 404.
    EXPECT_TRUE (Talmo::readEntireBinaryStream (url ("/status/404?body=missing"), body));
    EXPECT_EQ (body.toString(), "missing");
}

TEST_F (CurlInputStreamTest, PostSendsParametersAndDataFormEncoded)
{
    // The parameter value is escaped (space as %20, & as %26) and the post data is appended as
    // given, so the body is 14 + 4 + 6 = 24 characters, matching content-length.
    const auto target = url ("/echo/form").withParameter ("name", "a b&c").withPOSTData ("&a=1&b=%20");
    CurlInputStream stream (target, true);
    ASSERT_TRUE (stream.connect (nullptr));
    readAll (stream);

    const auto request = lastRequest ("/echo/form");
    EXPECT_EQ (request["method"].toString(), "POST");
    EXPECT_EQ (request["query"].toString(), ""); // parameters travel in the body
    EXPECT_EQ (request["body"].toString(), "name=a%20b%26c&a=1&b=%20");
    EXPECT_EQ (request["headers"]["content-type"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ (request["headers"]["content-length"].toString(), "24");
}

TEST_F (CurlInputStreamTest, PostWithFileSendsMultipartForm)
{
    Talmo::Test::TestSandbox sandbox;
    const auto zip = sandbox.getRoot().getChildFile ("report.zip");
    const auto content = juce::String::repeatedString ("PK zipped report ", 100);
    ASSERT_TRUE (zip.replaceWithText (content));

    // Each parameter becomes its own part, ahead of the file part.
    const auto target = url ("/echo/upload").withParameter ("product", "Nimbra").withParameter ("userID", "42");
    CurlInputStream stream (target, true);
    stream.withFileToUpload ("files", zip, "application/zip");
    ASSERT_TRUE (stream.connect (nullptr));
    readAll (stream);

    const auto request = lastRequest ("/echo/upload");
    const auto contentType = request["headers"]["content-type"].toString();
    ASSERT_TRUE (contentType.startsWith ("multipart/form-data; boundary="));
    // The boundary is chosen by the stream, so it is read back from the header to build the
    // expected body.
    const auto boundary = contentType.fromFirstOccurrenceOf ("boundary=", false, false);

    juce::String expected;
    expected << "--" << boundary << "\r\nContent-Disposition: form-data; name=\"product\"\r\n\r\nNimbra\r\n--"
             << boundary << "\r\nContent-Disposition: form-data; name=\"userID\"\r\n\r\n42\r\n--" << boundary
             << "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"report.zip\"\r\n"
             << "Content-Type: application/zip\r\nContent-Transfer-Encoding: binary\r\n\r\n"
             << content << "\r\n--" << boundary << "--\r\n";
    EXPECT_EQ (request["body"].toString(), expected);
}

TEST_F (CurlInputStreamTest, MultipartNamesCannotBreakTheForm)
{
    Talmo::Test::TestSandbox sandbox;
    // A quote and a CRLF in the file name, as well as in the field names below.
    const auto file = sandbox.getRoot().getChildFile ("a\"b\r\nX-Injected: 1.zip");
    ASSERT_TRUE (file.replaceWithText ("zip"));

    const auto target = url ("/echo/upload").withParameter ("pro\"duct", "Nimbra");
    CurlInputStream stream (target, true);
    stream.withFileToUpload ("fi\nles", file, "application/zip");
    ASSERT_TRUE (stream.connect (nullptr));
    readAll (stream);

    const auto body = lastRequest ("/echo/upload")["body"].toString();
    // The quote, CR and LF are percent-encoded, so they can neither close the quoted value nor
    // start a header line.
    EXPECT_TRUE (body.contains ("Content-Disposition: form-data; name=\"pro%22duct\"\r\n\r\nNimbra\r\n")) << body;
    EXPECT_TRUE (body.contains ("Content-Disposition: form-data; name=\"fi%0Ales\"; "
                                "filename=\"a%22b%0D%0AX-Injected: 1.zip\"\r\n"))
        << body;
}

TEST_F (CurlInputStreamTest, HttpsIsNeverRedirectedToCleartext)
{
    Talmo::Test::PlainHttpServer plain;
    ASSERT_TRUE (standin.script (R"({"match": "/to-plain", "replies": [{"status": 302, "location": ")" +
                                 plain.url ("/file") + R"("}]})"));

    CurlInputStream stream (url ("/to-plain"), false);
    stream.connect (nullptr);
    // The redirect to plain HTTP is refused by the library's protocol check.
    EXPECT_EQ (stream.getTransferError(), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ (Talmo::createInputStream (url ("/to-plain"), false, nullptr, nullptr, {}, 0, nullptr, nullptr, 5, {}),
               nullptr);
    // The cleartext server never saw a connection, so nothing was sent in the clear.
    EXPECT_EQ (plain.connections(), 0);
}

TEST_F (CurlInputStreamTest, PostProgressIsReportedAndCanAbort)
{
    struct Recorder : CurlInputStream::Listener
    {
        // Returning false asks the stream to abort the upload.
        bool sendProgress (CurlInputStream&, int sent, int total) override
        {
            calls.push_back ({sent, total});
            return answer;
        }
        std::vector<std::pair<int, int>> calls;
        bool answer = true;
    };

    const auto target = url ("/echo").withPOSTData (juce::String::repeatedString ("x", 5000));

    Recorder agreeing;
    CurlInputStream sent (target, true);
    ASSERT_TRUE (sent.connect (&agreeing));
    ASSERT_FALSE (agreeing.calls.empty());
    // The last report shows all 5000 bytes sent out of 5000.
    EXPECT_EQ (agreeing.calls.back(), std::make_pair (5000, 5000));

    Recorder refusing;
    refusing.answer = false;
    CurlInputStream aborted (target, true);
    // A refusing listener makes connect fail.
    EXPECT_FALSE (aborted.connect (&refusing));
    EXPECT_FALSE (aborted.connect (&refusing)); // a second connect only reports the state
    // Reading the aborted stream gives nothing and marks it exhausted.
    EXPECT_EQ (aborted.read (juce::MemoryBlock (10).getData(), 10), 0);
    EXPECT_TRUE (aborted.isExhausted());
}

TEST_F (CurlInputStreamTest, PositionMovesOnlyForward)
{
    CurlInputStream stream (url ("/bytes/200000"), false);
    char buffer[100];
    // Zero and negative sizes read nothing and leave the position at 0, so seeking to 0 still
    // succeeds.
    EXPECT_EQ (stream.read (buffer, 0), 0);
    EXPECT_EQ (stream.read (buffer, -5), 0);
    EXPECT_TRUE (stream.setPosition (0));
    EXPECT_EQ (stream.read (buffer, 10), 10);
    // Seeking backwards fails; seeking to the current position succeeds.
    EXPECT_FALSE (stream.setPosition (5));
    EXPECT_TRUE (stream.setPosition (10));

    // Far enough ahead that most of the skip happens while the body arrives.
    EXPECT_TRUE (stream.setPosition (150000));
    EXPECT_EQ (stream.getPosition(), 150000);
    ASSERT_EQ (stream.read (buffer, 100), 100);
    // The bytes read after the skip are the pattern's bytes from offset 150000.
    EXPECT_EQ (juce::MemoryBlock (buffer, 100), juce::MemoryBlock (patternBytes (150100).begin() + 150000, 100));

    // Seeking past the end reads to the end, stops at 200000 and reports failure.
    EXPECT_FALSE (stream.setPosition (300000)); // past the end
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_EQ (stream.getPosition(), 200000);
}

TEST_F (CurlInputStreamTest, RefusedConnectionGivesNoStreamAndTheLibraryCode)
{
    // A port nothing listens on, so the connection is refused.
    const juce::URL address ("https://127.0.0.1:" + juce::String (closedPort()) + "/");
    EXPECT_EQ (Talmo::createInputStream (address, false, nullptr, nullptr, {}, 0, nullptr, nullptr, 5, {}), nullptr);
    EXPECT_EQ (Talmo::readEntireTextStream (address), "");

    CurlInputStream stream (address, false);
    EXPECT_TRUE (stream.connect (nullptr)); // it connected; the transfer itself failed
    // The second connect only reports the failed state.
    EXPECT_FALSE (stream.connect (nullptr));
    EXPECT_EQ (stream.getTransferError(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ (stream.getStatusCode(), 0);

    const auto text = stream.getErrorText();
    // The error text ends with the library code in brackets; for a refused connection that code is
    // 7.
    EXPECT_TRUE (text.endsWith (" [7]")) << text;
    EXPECT_GT (text.length(), 4);
    // The second call returns only the bracketed code: the description is given out once.
    EXPECT_EQ (stream.getErrorText(), " [7]");
}

TEST_F (CurlInputStreamTest, UntrustedServerCertificateIsRefused)
{
    Talmo::CurlManager::setCertificateAuthorityFile ({}); // the system's authorities do not know the stand-in's

    EXPECT_EQ (Talmo::readEntireTextStream (url ("/bytes/10")), "");

    CurlInputStream stream (url ("/bytes/10"), false);
    stream.connect (nullptr);
    EXPECT_EQ (stream.getTransferError(), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE (lastRequest ("/bytes/10").isVoid());
}

TEST_F (CurlInputStreamTest, BodyCutShortIsNotReportedWhole)
{
    // Compressed: a complete reply whose gzip stream breaks off, and a compressed reply broken off halfway.
    ASSERT_TRUE (standin.script (Talmo::Test::cutGzipRule ("/cutgzip", 100'000)));
    ASSERT_TRUE (
        standin.script (R"({"match": "/gzipdrop", "replies": [{"fault": "drop", "bodySize": 100000, "gzip": true}]})"));

    // A body with a length, a chunked body, a gzip stream broken inside a complete reply, and a
    // gzip reply dropped halfway.
    for (auto path : {"/drop/100000", "/drop/100000?chunked=1", "/cutgzip", "/gzipdrop"})
    {
        // The block starts with content, so a failed read can be seen to leave it untouched.
        juce::MemoryBlock body ("kept", 4);
        EXPECT_FALSE (Talmo::readEntireBinaryStream (url (path), body)) << path;
        EXPECT_EQ (body.toString(), "kept") << path;
        // The text helper gives an empty string rather than the partial body.
        EXPECT_EQ (Talmo::readEntireTextStream (url (path)), "") << path;

        CurlInputStream stream (url (path), false);
        readAll (stream);
        EXPECT_TRUE (stream.isExhausted()) << path;
        EXPECT_NE (stream.getTransferError(), 0) << path;
        EXPECT_FALSE (stream.wasTransferComplete()) << path;
    }
}

TEST_F (CurlInputStreamTest, CancelFromAnotherThreadEndsAWaitingRead)
{
    // 2000 bytes at 50 bytes per second: the reply would take 40 seconds. Without a time-out the library sets no
    // timer, so only the wake-up ends the socket wait early.
    CurlInputStream stream (url ("/slow?bytes=2000&rate=50"), false);
    stream.withConnectionTimeout (-1);
    ASSERT_TRUE (stream.connect (nullptr));

    // The canceller waits 300 ms, so the read below is already blocked when cancel runs from the
    // other thread.
    std::thread canceller (
        [&]
        {
            juce::Thread::sleep (300);
            stream.cancel();
        });

    const auto start = juce::Time::getMillisecondCounter();
    juce::MemoryBlock buffer (2000);
    const auto n = stream.read (buffer.getData(), 2000);
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    // Joined before the checks, so the thread never outlives the stream it cancels.
    canceller.join();

    EXPECT_LT (n, 2000);
    // 3000 ms is far below the 40 seconds the full reply would take.
    EXPECT_LT (elapsed, 3000u);
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_FALSE (stream.wasTransferComplete());
}

TEST_F (CurlInputStreamTest, StalledTransferIsAbortedByTheLowSpeedRule)
{
    // Below 100 bytes per second for 10 seconds: the library gives up on it.
    CurlInputStream stream (url ("/slow?bytes=2000&rate=40"), false);
    // With a time-out of 0 the low-speed rule still ends the 40 bytes per second transfer.
    stream.withConnectionTimeout (0);
    readAll (stream);
    EXPECT_EQ (stream.getTransferError(), CURLE_OPERATION_TIMEDOUT);
}

TEST_F (CurlInputStreamTest, WorksWithDescriptorsBeyondTheSelectLimit)
{
    // Sockets numbered past 1024 cannot be waited for with select; push the next ones there.
    rlimit limit{};
    getrlimit (RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200)
    {
        // The soft limit can be raised only as far as the hard limit.
        limit.rlim_cur = juce::jmin ((rlim_t) 1200, limit.rlim_max);
        setrlimit (RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1200)
        GTEST_SKIP() << "cannot open enough files";

    std::vector<int> fillers;
    // Opens descriptors until one is numbered at least 1100, so the stream's socket gets a number
    // past 1024.
    while (fillers.empty() || fillers.back() < 1100)
        fillers.push_back (open ("/dev/null", O_RDONLY));

    CurlInputStream stream (url ("/bytes/100000"), false);
    const auto body = readAll (stream);

    // Closed only after the read, so the transfer ran with the high descriptor.
    for (auto fd : fillers)
        close (fd);

    EXPECT_EQ (body, patternBytes (100000));
    EXPECT_TRUE (stream.wasTransferComplete());
}

TEST_F (CurlInputStreamTest, LocalFileAddressOpensTheFile)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = sandbox.getRoot().getChildFile ("local.txt");
    ASSERT_TRUE (file.replaceWithText ("on disk"));

    // A file address is read from disk; a missing file gives an empty string.
    EXPECT_EQ (Talmo::readEntireTextStream (juce::URL (file)), "on disk");
    EXPECT_EQ (Talmo::readEntireTextStream (juce::URL (sandbox.getRoot().getChildFile ("missing"))), "");
}

TEST (CurlVersionText, NamesTheLibraryVersion)
{
    const auto text = Talmo::getCurlVersionText();
    // The version text drops the -DEV suffix from the library version.
    EXPECT_EQ (text, "curl " + Talmo::CurlManager::getLibraryVersion().replace ("-DEV", ""));
    EXPECT_FALSE (text.contains ("-DEV"));
}

} // namespace
