#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "core/CurlManager.h"
#include "core/DownloadManager.h"
#include "core/Logging.h"
#include "support/StalledNameLookup.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

#include <limits>

namespace
{
using Talmo::DownloadManager;
using Talmo::Test::closedPort;
using Talmo::Test::patternBytes;
using Talmo::Test::runMessageLoopUntil;
using Result = DownloadManager::DownloadResult;

/** Log lines at level 4 that mention the text. */
juce::StringArray errorLinesAbout (const juce::String& text)
{
    juce::StringArray lines;
    for (const auto& entry : Talmo::Logging::getInstance()->getEntries())
        if ((int) entry.level == 4 && entry.text.contains (text))
            lines.add (entry.text);
    return lines;
}

struct RecordingListener : DownloadManager::Listener
{
    void allRequestsFinished() override { events.add ("all finished"); }
    void requestsChanged (juce::URL url, juce::int64 downloaded, juce::int64 total, juce::int64 newBytes) override
    {
        // Records each change as, for example, "changed /chunked/5000 5000/5000 +0".
        events.add ("changed /" + url.getSubPath() + " " + juce::String (downloaded) + "/" + juce::String (total) +
                    " +" + juce::String (newBytes));
    }
    juce::StringArray events;
};

class DownloadManagerTest : public Talmo::Test::StandinTest
{
protected:
    int heldInside (const juce::String& gate) { return standin.holds()[gate.toRawUTF8()]["current"]; }

    /** Waits for the result of every request started so far. */
    bool waitFor (const std::vector<Result>& results, size_t count, int timeoutMs = 10000)
    {
        // Results are appended by callbacks on the message loop, so the size is checked while the
        // loop runs.
        return runMessageLoopUntil ([&] { return results.size() >= count; }, timeoutMs);
    }

    /** Runs the message loop until everything posted so far has been handled. */
    static void drainMessages()
    {
        bool reached = false;
        // Posted behind everything already queued, so when it runs the earlier messages have been
        // handled.
        juce::MessageManager::callAsync ([&] { reached = true; });
        runMessageLoopUntil ([&] { return reached; });
    }
};

TEST_F (DownloadManagerTest, RequestsAreNumberedAndDeliverTheirBodies)
{
    DownloadManager manager (3000, 1000);
    std::vector<Result> results;
    const auto collect = [&] (Result r) { results.push_back (r); };

    EXPECT_EQ (manager.startDownload (url ("/bytes/300000"), collect), 1);
    // The overload with post data sends a POST carrying it.
    EXPECT_EQ (manager.startDownload (standin.baseUrl() + "/echo", "&a=1", collect), 2);
    EXPECT_EQ (manager.startDownload (url ("/chunked/1000"), collect, {}, "X-Cookie: c=1"), 3);
    ASSERT_TRUE (waitFor (results, 3));

    // Copied, not assigned: assigning a juce::URL copies its empty post data through a null pointer.
    std::map<int, Result> byId;
    for (auto& r : results)
        byId.emplace (r.downloadId, r);

    EXPECT_TRUE (byId[1].ok);
    EXPECT_EQ (byId[1].attempts, 1);
    EXPECT_EQ (byId[1].httpStatus, 200);
    EXPECT_EQ (byId[1].data, patternBytes (300000));
    // The header lookup ignores case.
    EXPECT_EQ (byId[1].responseHeaders["CONTENT-LENGTH"], "300000");
    EXPECT_EQ (byId[1].errorText, "");

    const auto echoed = juce::JSON::parse (byId[2].data.toString());
    EXPECT_EQ (echoed["method"].toString(), "POST");
    EXPECT_EQ (echoed["body"].toString(), "&a=1");

    EXPECT_TRUE (byId[3].ok); // no announced length, ended cleanly
    EXPECT_EQ (byId[3].data, patternBytes (1000));

    const auto blocking = manager.download (url ("/bytes/10"));
    // A blocking download takes no number, so it does not affect the ids of started requests.
    EXPECT_EQ (blocking.downloadId, 0);
    EXPECT_TRUE (blocking.ok);
    EXPECT_EQ (blocking.data, patternBytes (10));
}

TEST_F (DownloadManagerTest, UnsuccessfulRepliesAreNotOk)
{
    struct Case
    {
        const char* path;
        int status;
        const char* body;
        bool logged;
    };

    DownloadManager manager (3000, 1000);
    // A 204 with no body is not ok and not logged; a 200 with an empty body is not ok and is
    // logged.
    for (auto c : {Case{"/status/404?body=gone", 404, "gone", true}, Case{"/status/204", 204, "", false},
                   Case{"/bytes/0", 200, "", true}, Case{"/status/500?body=oops", 500, "oops", true}})
    {
        const auto address = url (c.path);
        const auto result = manager.download (address);
        EXPECT_FALSE (result.ok) << c.path;
        EXPECT_EQ (result.httpStatus, c.status) << c.path;
        EXPECT_EQ (result.data.toString(), c.body) << c.path;
        // The transfer itself succeeded, so there is no library error text.
        EXPECT_EQ (result.errorText, "") << c.path;

        const auto lines = errorLinesAbout (address.toString (false));
        if (c.logged)
            EXPECT_EQ (lines[lines.size() - 1], "Failed to download: " + address.toString (false) + " ") << c.path;
        else
            EXPECT_TRUE (lines.isEmpty()) << c.path;
    }
}

TEST_F (DownloadManagerTest, BodyCutShortIsNotOk)
{
    DownloadManager manager (3000, 1000);
    ASSERT_TRUE (standin.script (Talmo::Test::cutGzipRule ("/cutgzip", 100'000)));

    for (auto path : {"/drop/100000?chunked=1", "/drop/100000", "/cutgzip"})
    {
        const auto result = manager.download (url (path));
        EXPECT_FALSE (result.ok) << path;
        EXPECT_EQ (result.httpStatus, 200) << path;
        EXPECT_LT (result.data.getSize(), (size_t) 100000) << path;
        // The error text ends with the bracketed library code.
        EXPECT_TRUE (result.errorText.endsWith ("]")) << result.errorText;
    }
}

TEST_F (DownloadManagerTest, RefusedConnectionReportsTheLibraryError)
{
    DownloadManager manager (3000, 1000);
    // The query holds a value that must not reach the log; the address is logged without its
    // parameters.
    const juce::URL address ("https://127.0.0.1:" + juce::String (closedPort()) + "/nothing?secret=1");
    const auto result = manager.download (address);

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.httpStatus, 0);
    EXPECT_TRUE (result.errorText.endsWith (" [7]")) << result.errorText;
    EXPECT_GT (result.errorText.length(), 4);

    const auto lines = errorLinesAbout ("/nothing");
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[lines.size() - 1], "Failed to download: " + address.toString (false) + " " + result.errorText);
    EXPECT_FALSE (lines.joinIntoString ("").contains ("secret"));
}

TEST_F (DownloadManagerTest, ProgressAndCompletionReachListenersInOrder)
{
    DownloadManager manager (3000, 1000);
    RecordingListener listener;
    manager.addListener (&listener);

    std::vector<Result> results;
    juce::StringArray progress;
    manager.startDownload (
        url ("/chunked/5000"),
        [&] (Result r)
        {
            listener.events.add ("complete");
            results.push_back (r);
        },
        [&] (juce::int64 done, juce::int64 total, juce::int64 added)
        { progress.add (juce::String (done) + "/" + juce::String (total) + " +" + juce::String (added)); });
    ASSERT_TRUE (waitFor (results, 1));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listener.events.contains ("all finished"); }));

    // A body without a length reports the largest total; the forced last report always comes.
    const auto unknown = juce::String (std::numeric_limits<juce::int64>::max());
    ASSERT_FALSE (progress.isEmpty());
    // The last report adds all 5000 bytes at once, counted from 0.
    EXPECT_EQ (progress[progress.size() - 1], "5000/" + unknown + " +" + juce::String (5000 - 0));
    // Order: progress with an unknown total, the forced final report with the real total, the
    // completion callback, then allRequestsFinished.
    EXPECT_EQ (listener.events.joinIntoString ("|"),
               "changed /chunked/5000 5000/" + unknown +
                   " +5000|changed /chunked/5000 5000/5000 +0|complete|all finished");
    manager.removeListener (&listener);
}

TEST_F (DownloadManagerTest, AtMostTheLimitRunAtOnce)
{
    // A hundred handshakes at once take a while on a loaded machine; the limit, not the time-out, is tested here.
    DownloadManager manager (30000, 1000);
    std::vector<Result> results;
    // 101 requests against a limit of 100.
    for (int i = 0; i < 101; ++i)
        manager.startDownload (url ("/hold/limit?n=" + juce::String (i)), [&] (Result r) { results.push_back (r); });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return heldInside ("limit") == 100; }, 30000));
    // Handles anything already posted and checks again, so a 101st request cannot have slipped in.
    drainMessages();
    EXPECT_EQ (heldInside ("limit"), 100);
    EXPECT_TRUE (results.empty());

    // Releasing one request frees a slot for the waiting one.
    standin.release ("limit", 1);
    ASSERT_TRUE (waitFor (results, 1));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return heldInside ("limit") == 100; }));

    const auto requests = standin.requests();
    int last = 0;
    for (const auto& r : *requests.getArray())
        if (r["path"].toString() == "/hold/limit")
            last = juce::jmax (last, r["params"]["n"].toString().getIntValue());
    EXPECT_EQ (last, 100); // the 101st request arrived only now

    standin.release ("limit");
    // All 101 complete ok once the gate is fully released.
    ASSERT_TRUE (waitFor (results, 101, 30000));
    for (const auto& r : results)
        EXPECT_TRUE (r.ok);
}

TEST_F (DownloadManagerTest, CancelAllDropsEveryCallbackEvenAlreadyPostedOnes)
{
    DownloadManager manager (3000, 1000);
    RecordingListener listener;
    manager.addListener (&listener);
    int completions = 0;

    const auto fast = manager.startDownload (url ("/bytes/10"), [&] (Result) { ++completions; });
    manager.startDownload (url ("/hold/cancel"), [&] (Result) { ++completions; });

    // The fast request's completion is now waiting in the message queue.
    while (manager.isRequestRunning (fast))
        juce::Thread::sleep (5);
    // Waits without running the message loop, which would deliver the completion this test wants dropped.
    for (int waited = 0; waited < 30000 && heldInside ("cancel") != 1; waited += 20)
        juce::Thread::sleep (20);
    // The held request is inside the gate when cancelAll runs.
    ASSERT_EQ (heldInside ("cancel"), 1);

    manager.cancelAll(); // wakes the held request's wait; returns once its thread has ended
    drainMessages();

    // Both callbacks are dropped, including the fast one already waiting in the queue.
    EXPECT_EQ (completions, 0);
    EXPECT_TRUE (listener.events.isEmpty()) << listener.events.joinIntoString ("|");

    // The manager goes on working afterwards, numbering on.
    std::vector<Result> results;
    // Ids 1 and 2 were used before, and cancelAll does not reset numbering.
    EXPECT_EQ (manager.startDownload (url ("/bytes/10"), [&] (Result r) { results.push_back (r); }), 3);
    ASSERT_TRUE (waitFor (results, 1));
    EXPECT_TRUE (results[0].ok);
    standin.release ("cancel");
    manager.removeListener (&listener);
}

TEST_F (DownloadManagerTest, DeletingTheManagerLetsRunningRequestsEndByThemselves)
{
    // Even with no grace time the request's thread is not killed: the cancelled transfer ends it, and it still
    // gets to log its failure.
    auto manager = std::make_unique<DownloadManager> (3000, 0);
    const auto address = url ("/hold/shutdown");
    // The completion must never run once the manager is gone.
    manager->startDownload (address, [] (Result) { ADD_FAILURE() << "no completion after deletion"; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return heldInside ("shutdown") == 1; }));

    manager.reset();
    // The failure line is already logged when reset returns.
    EXPECT_FALSE (errorLinesAbout (address.toString (false)).isEmpty());
    drainMessages();
    // The gate opens only afterwards, so the request was ended by cancellation, not by the server.
    standin.release ("shutdown");
}

} // namespace

TEST (DownloadManager, RequestWhoseThreadCannotStartCompletesAsFailed)
{
    // The request runs in a process that may start no more threads.
    juce::ChildProcess helper;
    ASSERT_TRUE (helper.start (
        juce::File (TALMO_BINARY_DIR).getChildFile ("tests/talmo_download_start_helper").getFullPathName()));
    // The helper's last output line is its completion report.
    const auto output = juce::StringArray::fromLines (helper.readAllProcessOutput().trim());
    EXPECT_EQ (output[output.size() - 1], "completed ok=0 status=0 error=Cannot start a thread for the request")
        << output.joinIntoString ("\n");
}

TEST (DownloadManager, EndingRequestsDuringASlowNameLookupDoesNotWaitForIt)
{
    // Once ending by cancelAll, once by deleting the manager.
    for (const bool deleteManager : {false, true})
    {
        SCOPED_TRACE (deleteManager ? "manager deleted" : "all cancelled");
        Talmo::Test::StalledNameLookup lookup;
        // Long time-outs, so only the ending path, not a time-out, could return quickly.
        auto manager = std::make_unique<DownloadManager> (30000, 30000);
        bool completed = false;
        manager->startDownload (juce::URL ("https://" + juce::String (lookup.hostName) + "/file"),
                                [&completed] (auto) { completed = true; });
        // Waits until the lookup is stalled before ending the request.
        ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return lookup.waiting() == 1; }, 20000));

        double elapsed = 0;
        {
            // Without the fix the caller would wait for the lookup: it is let go after a while, so the test ends.
            const Talmo::Test::StalledNameLookup::ReleaseLater rescue (lookup, 10000);
            const auto start = juce::Time::getMillisecondCounterHiRes();

            if (deleteManager)
                manager.reset();
            else
                manager->cancelAll();

            elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        }
        // 5000 ms is half the 10000 ms release, so waiting for the lookup would fail this check.
        EXPECT_LT (elapsed, 5000.0);
        // Runs the loop briefly so any stray completion would arrive before the check.
        Talmo::Test::runMessageLoopFor (100);
        EXPECT_FALSE (completed);
    }
}
