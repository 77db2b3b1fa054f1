#include <gtest/gtest.h>

#include "UpkeepFixtures.h"
#include "core/CurlManager.h"
#include "core/SystemUtilities.h"
#include "core/platform/SpecialFolders.h"
#include "products/ApplicationHooks.h"
#include "products/AutoUpdater.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

#include <atomic>
#include <cstdlib>

using namespace Talmo;

namespace
{
/** A sandbox, the stand-in trusted, the quit hook counted, and the setup program's record of its runs (it appends
    "setup VERSION" and "arg A" per argument to the file TALMO_SETUP_MARKER names). */
class AutoUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
        ASSERT_TRUE (standin.reset());
        CurlManager::setCertificateAuthorityFile (standin.caFile());
        ::setenv ("TALMO_SETUP_MARKER", marker.getFullPathName().toRawUTF8(), 1);
        // Replaces the real quit with a counter, so a successful update does not end the test run
        // and a test can check that it asked to quit exactly once.
        ApplicationHooks::setQuit ([this] { ++quits; });
    }

    void TearDown() override
    {
        // Releases the "setup" gate, so a download a test left held does not stay waiting after
        // that test.
        standin.release ("setup", -1);
        ::unsetenv ("TALMO_SETUP_MARKER");
        // Also drops the arm64 override that one test installs, so no hook leaks into the next
        // test.
        ApplicationHooks::resetAll();
        CurlManager::setCertificateAuthorityFile ({});
    }

    /** Serves an update to 3.1.4 and answers what was generated ("url", "SIZE"). */
    juce::var offerUpdate() { return standin.loadCatalogue (R"({"update": {"version": "3.1.4"}})")["update"]; }

    void scriptUpdateReply (const juce::String& replyJson)
    {
        // The rule matches request paths containing "/update/3.1.3/", with the dots escaped for
        // the regular expression; replyJson is spliced into the replies array as it stands.
        ASSERT_TRUE (standin.script (R"({"match": "/update/3\\.1\\.3/", "replies": [)" + replyJson + "]}"));
    }

    juce::String markerText (int waitMs = 10000)
    {
        // Waits for "/VERYSILENT" rather than for the file to exist, because the setup writes its
        // version line before its argument lines. On a timeout the text is still returned, so the
        // failed comparison shows what was written.
        Talmo::Test::runMessageLoopUntil ([this] { return marker.loadFileAsString().contains ("/VERYSILENT"); },
                                          waitMs);
        return marker.loadFileAsString();
    }

    /** Nothing was started and the application keeps running (a started program would have written the marker). */
    void expectNothingStarted()
    {
        // Gives an asynchronous start 300 ms of message loop in which to happen before its absence
        // is checked.
        Talmo::Test::runMessageLoopFor (300);
        EXPECT_FALSE (marker.exists()) << marker.loadFileAsString();
        EXPECT_EQ (quits.load(), 0);
    }

    static juce::String checkAsync (AutoUpdater& updater)
    {
        // The sentinel tells an empty answer (no update) apart from no callback at all; after a 30
        // s timeout the sentinel itself comes back and fails the comparison visibly.
        juce::String version = "(no answer)";
        updater.checkForUpdatesAsync ([&version] (juce::String v) { version = v; });
        Talmo::Test::runMessageLoopUntil ([&version] { return version != "(no answer)"; }, 30000);
        return version;
    }

    static int updateAsync (AutoUpdater& updater)
    {
        // -1 means the callback has not run; otherwise true maps to 1 and false to 0.
        int result = -1;
        updater.updateNowAsync ([&result] (bool ok) { result = ok ? 1 : 0; });
        Talmo::Test::runMessageLoopUntil ([&result] { return result >= 0; }, 30000);
        return result;
    }

    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::StandinService& standin = Talmo::Test::StandinService::shared();
    // Initialised after sandbox, which is declared first and so already exists when the marker
    // path is built from its root.
    juce::File marker = sandbox.getRoot().getChildFile ("setup.ran");
    // Atomic because the blocking test runs the update, and so possibly the quit hook, on a worker
    // thread.
    std::atomic<int> quits{0};
};
} // namespace

TEST_F (AutoUpdaterTest, AnnouncedUpdateIsDownloadedStartedSilentlyAndQuits)
{
    const auto offer = offerUpdate();
    AutoUpdater updater (standin.baseUrl() + "/");

    // The screens may go on to the update from inside the answer, replacing the request that answers.
    juce::String version;
    int result = -1;
    updater.checkForUpdatesAsync (
        [&] (juce::String v)
        {
            version = v;
            updater.updateNowAsync ([&result] (bool ok) { result = ok ? 1 : 0; });
        });
    Talmo::Test::runMessageLoopUntil ([&result] { return result >= 0; }, 30000);

    EXPECT_EQ (version, "3.1.4");
    // The address the check stored must be the one the catalogue generated for the setup.
    EXPECT_EQ (updater.updateUrl.toString (true), offer["url"].toString());
    EXPECT_EQ (result, 1);
    EXPECT_EQ (markerText(), "setup 3.1.4\narg /VERYSILENT\n");
    EXPECT_EQ (quits.load(), 1);
    // A setup file of the served size shows the whole download was written before the setup was
    // started.
    EXPECT_EQ (AutoUpdater::getSetupFile().getSize(), (juce::int64) offer["SIZE"]);

    const auto requests = standin.requests ("^/update/3\\.1\\.3/$");
    // Exactly one check request, whose parameters report this machine's OS, OS version and
    // architecture.
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["params"]["os"].toString(), "linux");
    EXPECT_EQ (requests[0]["params"]["os-version"].toString(), getOSVersion());
    EXPECT_EQ (requests[0]["params"]["arch"].toString(), isRunningUnderArm64() ? "arm" : "x64");
}

TEST_F (AutoUpdaterTest, BlockingFormOnAWorkerThreadAsksForArmOnArm)
{
    offerUpdate();
    // Forces the arm answer, so the "arch" parameter must be "arm" whatever machine runs the test.
    ApplicationHooks::setArm64Check ([] { return true; });
    AutoUpdater updater (standin.baseUrl());

    std::atomic<bool> announced{false}, updated{false};
    juce::WaitableEvent finished;
    // The blocking calls run on their own thread while this thread waits on the event; updateNow
    // runs only when the check announced an update.
    juce::Thread::launch (
        [&]
        {
            announced = updater.checkForUpdates();
            updated = announced && updater.updateNow();
            finished.signal();
        });
    ASSERT_TRUE (finished.wait (60000));
    // The marker is still polled after the thread finishes, since the started setup writes it in
    // its own time.
    EXPECT_EQ (markerText (30000), "setup 3.1.4\narg /VERYSILENT\n");
    EXPECT_TRUE (announced);
    EXPECT_TRUE (updated);
    EXPECT_EQ (quits.load(), 1);
    EXPECT_EQ (standin.requests ("^/update/")[0]["params"]["arch"].toString(), "arm");
}

TEST_F (AutoUpdaterTest, RepliesWithoutAnAddressOrVersionOrNot200)
{
    const auto setupUrl = offerUpdate()["url"].toString();
    struct Case
    {
        juce::String reply;
        juce::String asyncVersion;
        bool blocking;
    };
    // Each case gives the reply, the version the asynchronous check must report, and whether the
    // blocking check reports an update. For example, a reply with only "url_win" gives "" and
    // false on Linux, and a status of 500 or 404 gives the same even with a complete body.
    const Case cases[] = {
        {R"({"json": {"version": "3.1.4", "url_linux": "URL"}})", "3.1.4", true},
        {R"({"json": {"version": "3.1.4", "url_linux": ""}})", "", false},
        // An address without a version: kept, the asynchronous check reports none, the blocking one an update.
        {R"({"json": {"url_linux": "URL"}})", "", true},
        {R"({"json": {"version": "3.1.4", "url_win": "URL"}})", "", false},
        {R"({"json": ["URL"]})", "", false},
        {R"({"body": "<html>moved</html>"})", "", false},
        {R"({"status": 500, "json": {"version": "3.1.4", "url_linux": "URL"}})", "", false},
        {R"({"status": 404, "json": {"version": "3.1.4", "url_linux": "URL"}})", "", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        // Each case starts with no scripted rule and the catalogue offered again, so only this
        // case's reply applies.
        ASSERT_TRUE (standin.reset());
        offerUpdate();
        scriptUpdateReply (c.reply.replace ("URL", setupUrl));

        AutoUpdater updater (standin.baseUrl());
        EXPECT_EQ (checkAsync (updater), c.asyncVersion);
        // An address is kept exactly when the blocking check reports an update, which is how the
        // third case keeps one while the asynchronous check reports no version.
        EXPECT_EQ (updater.updateUrl.isEmpty(), !c.blocking);

        AutoUpdater blocking (standin.baseUrl());
        EXPECT_EQ (blocking.checkForUpdates(), c.blocking);
    }
}

TEST_F (AutoUpdaterTest, ASecondCheckReplacesTheFirstAndOnlyItAnswers)
{
    const auto setupUrl = offerUpdate()["url"].toString();
    scriptUpdateReply (R"({"json": {"version": "2nd", "url_linux": ")" + setupUrl + "\"}}");
    // Newest rule first: the first request waits at a gate that is never opened while it runs.
    ASSERT_TRUE (standin.script (R"({"match": "/update/3\\.1\\.3/", "times": 1, "replies": [{"fault": "hold",
        "hold": "first", "json": {"version": "1st", "url_linux": ")" +
                                 setupUrl + "\"}}]}"));

    AutoUpdater updater (standin.baseUrl());
    juce::StringArray answers;
    updater.checkForUpdatesAsync ([&answers] (juce::String v) { answers.add ("a:" + v); });
    // Waits until the first request is parked at the gate, so that the second check starts while
    // the first is still in flight.
    Talmo::Test::runMessageLoopUntil ([this] { return (int) standin.holds()["first"]["waiting"] == 1; }, 30000);
    updater.checkForUpdatesAsync ([&answers] (juce::String v) { answers.add ("b:" + v); });

    Talmo::Test::runMessageLoopUntil ([&answers] { return !answers.isEmpty(); }, 30000);
    // Opens the gate only after the second answer, then runs 300 ms, so any late answer from the
    // first check would show up in the list.
    standin.release ("first");
    Talmo::Test::runMessageLoopFor (300);
    EXPECT_EQ (answers.joinIntoString (","), "b:2nd");
}

TEST_F (AutoUpdaterTest, SetupThatIsNotAWholeHttpsDownloadIsNeverStarted)
{
    const auto offer = offerUpdate();
    const auto setupUrl = offer["url"].toString();
    const auto setupPath = "/" + juce::URL (setupUrl).getSubPath();

    // A program already lying where the setup goes, and one elsewhere on this machine: neither may run.
    const juce::String planted = "#!/bin/sh\necho planted >> \"$TALMO_SETUP_MARKER\"\n";
    // The planted script appends to the marker if it is ever run, so expectNothingStarted would
    // catch it.
    ASSERT_TRUE (AutoUpdater::getSetupFile().replaceWithText (planted, false, false, nullptr));
    const auto local = sandbox.getRoot().getChildFile ("local setup");
    ASSERT_TRUE (local.replaceWithText (planted, false, false, nullptr));

    struct Case
    {
        juce::String name, address, rule;
    };
    // The cases are a local file URL, plain http, a 404 with a runnable body, an empty body, and a
    // connection dropped after 10 bytes of a body declared at full size.
    const Case cases[] = {
        {"local file", juce::URL (local).toString (false), {}},
        {"plain http", setupUrl.replace ("https://", "http://"), {}},
        {"not found", setupUrl, R"({"match": "/SETUP", "replies": [{"status": 404, "body": "#!/bin/sh\nexit 0\n"}]})"},
        {"empty", setupUrl, R"({"match": "/SETUP", "replies": [{"body": ""}]})"},
        {"broken off", setupUrl,
         R"({"match": "/SETUP", "replies": [{"fault": "drop", "dropAfter": 10, "bodySize": )" +
             offer["SIZE"].toString() + "}]}"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.rule.isNotEmpty())
        {
            ASSERT_TRUE (standin.script (c.rule.replace ("/SETUP", setupPath)));
        }

        AutoUpdater updater (standin.baseUrl());
        // Set directly, skipping the check, so each address goes straight to the download.
        updater.updateUrl = juce::URL (c.address);
        EXPECT_EQ (updateAsync (updater), 0);
        EXPECT_FALSE (updater.updateNow());
        expectNothingStarted();
        // A failed download must leave the file already at the setup path exactly as it was.
        EXPECT_EQ (AutoUpdater::getSetupFile().loadFileAsString(), planted);
        // Resets and re-offers, so the next case sees no earlier rule and the same setup address.
        ASSERT_TRUE (standin.reset());
        offerUpdate();
    }

    // Only the planted file itself remains in the temporary folder: no half-written copy beside it.
    EXPECT_EQ (getSpecialFolder (SpecialFolder::temp).findChildFiles (juce::File::findFiles, false, "*Setup*").size(),
               1);
}

TEST_F (AutoUpdaterTest, AFailedWriteStartsNothingAndKeepsTheApplicationRunning)
{
    offerUpdate();
    // A folder where the setup program goes: no write, rename or replacement can succeed there.
    ASSERT_TRUE (AutoUpdater::getSetupFile().createDirectory());
    // A child file gives the folder contents, so it cannot be removed as an empty directory.
    ASSERT_TRUE (AutoUpdater::getSetupFile().getChildFile ("keep").replaceWithText ("x"));

    AutoUpdater updater (standin.baseUrl());
    ASSERT_EQ (checkAsync (updater), "3.1.4");
    EXPECT_EQ (updateAsync (updater), 0);
    EXPECT_FALSE (updater.updateNow());

    // Counts matching error lines first because the log may already hold some; the direct runSetup
    // call must add exactly one.
    const auto before = Talmo::Test::logLinesContaining ("Write failed: Talmo Nimbra Setup.exe", Logging::error).size();
    EXPECT_FALSE (updater.runSetup (juce::MemoryBlock ("#!/bin/sh\n", 10)));
    EXPECT_EQ (Talmo::Test::logLinesContaining ("Write failed: Talmo Nimbra Setup.exe", Logging::error).size(),
               before + 1);
    expectNothingStarted();
    // Clears the folder so later tests find the setup path free.
    ASSERT_TRUE (AutoUpdater::getSetupFile().deleteRecursively());
}

TEST_F (AutoUpdaterTest, DestroyingTheUpdaterCancelsAHeldDownload)
{
    const auto setupUrl = offerUpdate()["url"].toString();
    // Holds every request for the setup's path at the "setup" gate, so the download is still in
    // progress when the updater goes.
    ASSERT_TRUE (standin.script (R"({"match": "/)" + juce::URL (setupUrl).getSubPath() +
                                 R"(", "replies": [{"fault": "hold", "hold": "setup"}]})"));

    bool called = false;
    {
        // The updater is destroyed at the end of this block while its download waits at the gate.
        AutoUpdater updater (standin.baseUrl());
        updater.updateUrl = juce::URL (setupUrl);
        updater.updateNowAsync ([&called] (bool) { called = true; });
        ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (
            [this] { return (int) standin.holds()["setup"]["waiting"] == 1; }, 30000));
    }

    Talmo::Test::runMessageLoopFor (300);
    // After destruction the callback never runs, nothing is started, and neither a setup file nor
    // a partial copy is left in the temporary folder.
    EXPECT_FALSE (called);
    expectNothingStarted();
    EXPECT_FALSE (AutoUpdater::getSetupFile().exists());
    EXPECT_TRUE (
        getSpecialFolder (SpecialFolder::temp).findChildFiles (juce::File::findFiles, false, "*Setup*").isEmpty());
}
