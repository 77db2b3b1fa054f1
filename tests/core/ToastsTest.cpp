#include "core/Toasts.h"
#include "core/Logging.h"
#include "support/TestSandbox.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using namespace Talmo;

// The bus configuration and the fake service script are found under the source folder that
// TALMO_SOURCE_DIR names.
const juce::File supportFolder = juce::File (TALMO_SOURCE_DIR).getChildFile ("tests/support");

// Polls condition every 10 ms until it holds, or returns false once timeoutMs has passed.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

/** A session bus of the test's own, without service activation; gone with the object. */
struct PrivateSessionBus
{
    juce::String address;
    int pid = 0;

    // With --fork, dbus-daemon prints its address and then its pid on separate lines and its
    // starter exits, so readAllProcessOutput returns. With any other output the address stays
    // empty, which startBusAndServer catches by checking for the "unix:" prefix.
    PrivateSessionBus()
    {
        juce::ChildProcess daemon;
        juce::StringArray command{
            "dbus-daemon", "--config-file=" + supportFolder.getChildFile ("test_session_bus.conf").getFullPathName(),
            "--fork", "--print-address=1", "--print-pid=1"};
        if (!daemon.start (command))
            return;
        auto lines = juce::StringArray::fromLines (daemon.readAllProcessOutput().trim());
        if (lines.size() == 2)
        {
            address = lines[0].trim();
            pid = lines[1].getIntValue();
        }
    }

    // The forked daemon is not the ChildProcess's own process, so it is stopped by pid.
    ~PrivateSessionBus()
    {
        if (pid > 0)
            ::kill (pid, SIGTERM);
    }
};

/** The stand-in notification service on a bus, and what it was asked. */
struct FakeNotificationServer
{
    juce::ChildProcess process;
    juce::String address;
    juce::File log;

    FakeNotificationServer (const juce::String& busAddress, const juce::File& logFile)
        : address (busAddress), log (logFile)
    {
        // Flags 0 leave the service's output uncaptured. The log file, not the output, shows when
        // it is ready.
        process.start (juce::StringArray{"/usr/bin/python3",
                                         supportFolder.getChildFile ("fake_notification_server.py").getFullPathName(),
                                         "--address", address, "--log", log.getFullPathName()},
                       0);
    }

    ~FakeNotificationServer() { process.kill(); }

    // The service creates its log file once it is on the bus, so readiness means that file exists,
    // checked for up to 10 s.
    bool isReady()
    {
        return waitFor ([this] { return log.existsAsFile(); });
    }

    // Re-reads the whole log on each call and keeps the parsed lines whose method matches.
    juce::Array<juce::var> calls (const juce::String& method) const
    {
        juce::Array<juce::var> found;
        for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (auto call = juce::JSON::parse (line); call["method"].toString() == method)
                found.add (call);
        return found;
    }

    juce::Array<juce::int64> closedIds() const
    {
        juce::Array<juce::int64> ids;
        for (auto& call : calls ("CloseNotification"))
            ids.add ((juce::int64) call["id"]);
        return ids;
    }

    // Calls the fake service's test-only interface through dbus-send. Success needs the sender to
    // start, finish within 10 s and exit with 0.
    bool control (const juce::String& member, const juce::StringArray& arguments)
    {
        juce::StringArray command{"dbus-send",
                                  "--bus=" + address,
                                  "--print-reply",
                                  "--type=method_call",
                                  "--dest=org.freedesktop.Notifications",
                                  "/org/freedesktop/Notifications",
                                  "org.talmo.test.FakeNotifications." + member};
        command.addArray (arguments);
        juce::ChildProcess sender;
        return sender.start (command) && sender.waitForProcessToFinish (10000) && sender.getExitCode() == 0;
    }

    // Asks the service to announce that toast id was closed, with a fixed second uint32 of 2.
    bool dismiss (juce::int64 id) { return control ("Dismiss", {"uint32:" + juce::String (id), "uint32:2"}); }
    // Sets when the service closes each new toast on its own; the tests use "before-reply" and
    // "after-reply".
    bool autoDismiss (const juce::String& mode) { return control ("AutoDismiss", {"string:" + mode}); }
};

// Looks only at log entries added after index entriesBefore, for an error whose text starts
// "Desktop notification".
bool errorLoggedSince (int entriesBefore)
{
    auto entries = Logging::getInstance()->getEntries();
    for (int i = entriesBefore; i < entries.size(); ++i)
        if (entries[i].level == Logging::error && entries[i].text.startsWith ("Desktop notification"))
            return true;
    return false;
}

int logSize()
{
    return Logging::getInstance()->getEntries().size();
}

class ToastsTest : public ::testing::Test
{
protected:
    Talmo::Test::TestSandbox sandbox;
    // Captured when the fixture is built, before any test changes it. An unset variable is
    // restored as an empty string.
    juce::String previousAddress = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
    // Months count from zero in juce::Time, so this is 31 January 2024 at 23:59. The clock lambda
    // returns the current value, so a test can move the day.
    juce::Time day = juce::Time (2024, 0, 31, 23, 59);
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<FakeNotificationServer> server;

    void SetUp() override
    {
        resetToastsForTesting ([this] { return day; });
    }

    // Toasts are reset while the bus and service still exist, then the service and the bus go, and
    // only then is the address restored.
    void TearDown() override
    {
        resetToastsForTesting();
        server.reset();
        bus.reset();
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", previousAddress.toRawUTF8(), 1);
    }

    void useAddress (const juce::String& address) { ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1); }

    void startBusAndServer (bool withServer = true)
    {
        bus = std::make_unique<PrivateSessionBus>();
        ASSERT_TRUE (bus->address.startsWith ("unix:")) << bus->address;
        useAddress (bus->address);
        if (!withServer)
            return;
        server =
            std::make_unique<FakeNotificationServer> (bus->address, sandbox.getRoot().getChildFile ("calls.jsonl"));
        ASSERT_TRUE (server->isReady());
    }
};

TEST_F (ToastsTest, FirstToastFixesNameAndIdAndShowsSummaryAndBody)
{
    startBusAndServer();

    showToast ("Talmo Nimbra", "Download Complete", "Pellar Keys, Pellar Strings");
    // Even after midnight and under another name, the app name and the date 20240131 in the
    // desktop-entry hint stay those of the first toast.
    day = day + juce::RelativeTime::minutes (2); // past midnight
    showToast ("Other Name", "Download Complete", "Pellar Drums");
    ASSERT_TRUE (waitForToastsForTesting());

    auto notes = server->calls ("Notify");
    ASSERT_EQ (notes.size(), 2);
    EXPECT_EQ (notes[0]["summary"].toString(), "Download Complete");
    EXPECT_EQ (notes[0]["body"].toString(), "Pellar Keys, Pellar Strings");
    EXPECT_EQ (notes[1]["body"].toString(), "Pellar Drums");
    for (auto& note : notes)
    {
        EXPECT_EQ (note["app_name"].toString(), "Talmo Nimbra");
        EXPECT_EQ (note["hints"]["desktop-entry"].toString(), "Talmo.Talmo Nimbra.Talmo Nimbra.20240131");
    }
    // Ids are listed in the order their toasts were shown.
    EXPECT_EQ (getShownToasts(),
               (std::vector<juce::int64>{(juce::int64) notes[0]["id"], (juce::int64) notes[1]["id"]}));
}

TEST_F (ToastsTest, DismissedToastLeavesTheListAndIsNotClosedAgain)
{
    startBusAndServer();
    showToast ("Talmo Nimbra", "Download Complete", "one");
    showToast ("Talmo Nimbra", "Download Complete", "two");
    ASSERT_TRUE (waitForToastsForTesting());
    const auto shown = getShownToasts();
    ASSERT_EQ (shown.size(), 2u);

    // The closing announced by the service reaches the notifier's thread later, hence the wait.
    ASSERT_TRUE (server->dismiss (shown[0]));
    EXPECT_TRUE (waitFor ([&] { return getShownToasts() == std::vector<juce::int64>{shown[1]}; }));

    // Only the toast still listed is closed; the one the service dismissed is not closed again.
    hideAllToasts();
    EXPECT_EQ (server->closedIds(), juce::Array<juce::int64>{shown[1]});
    EXPECT_TRUE (getShownToasts().empty());
}

TEST_F (ToastsTest, HideAllClosesEveryShownToastOnce)
{
    startBusAndServer();
    for (auto text : {"a", "b", "c"})
        showToast ("Talmo Nimbra", "Download Complete", text);
    ASSERT_TRUE (waitForToastsForTesting());
    auto shown = getShownToasts();
    ASSERT_EQ (shown.size(), 3u);

    // The first call empties the list, so the second closes nothing. Closing order is not fixed,
    // hence the sort.
    hideAllToasts();
    hideAllToasts();

    auto closed = server->closedIds();
    closed.sort();
    EXPECT_EQ (closed, juce::Array<juce::int64> (shown.data(), 3));
    EXPECT_TRUE (getShownToasts().empty());
}

TEST_F (ToastsTest, HideAllBeforeAnyToastTouchesNoBus)
{
    // With nothing shown, hideAllToasts must not set up the notifier, send any call or log
    // anything.
    startBusAndServer();
    const auto before = logSize();

    hideAllToasts();

    EXPECT_FALSE (DesktopNotifier::getInstance().isInitialised());
    EXPECT_TRUE (server->calls ("CloseNotification").isEmpty());
    EXPECT_EQ (logSize(), before);
}

// A service that announces the closing before (or right after) its answer to Notify: the dismissal arrives on the
// notifier's thread while the message thread is still recording the id.
TEST_F (ToastsTest, ToastsClosedByTheServiceAtOnceLeaveNoIdBehind)
{
    startBusAndServer();
    for (auto mode : {"before-reply", "after-reply"})
    {
        SCOPED_TRACE (mode);
        // Each mode sends 150 toasts; two modes give the 300 Notify calls checked at the end.
        ASSERT_TRUE (server->autoDismiss (mode));
        for (int i = 0; i < 150; ++i)
            showToast ("Talmo Nimbra", "Download Complete", juce::String (i));
        ASSERT_TRUE (waitForToastsForTesting (120000)); // every toast handed to the service and its id listed

        // Every id recorded on the message thread must also be removed, whether the closing came
        // first or second.
        EXPECT_TRUE (waitFor ([] { return getShownToasts().empty(); }));
    }
    EXPECT_EQ (server->calls ("Notify").size(), 300);
}

// A bus that accepts the connection and never answers must cost a time-out, not the message thread.
struct SilentBus
{
    int socket = -1;
    juce::String address;

    explicit SilentBus (const juce::File& path)
    {
        // Bound and listening but never accepting: a client's connect can succeed, yet no reply
        // ever comes. address is set only if both bind and listen succeed.
        socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        path.getFullPathName().copyToUTF8 (where.sun_path, sizeof (where.sun_path));
        if (::bind (socket, reinterpret_cast<sockaddr*> (&where), sizeof (where)) == 0 && ::listen (socket, 4) == 0)
            address = "unix:path=" + path.getFullPathName();
    }

    ~SilentBus() { ::close (socket); }
};

TEST_F (ToastsTest, WithoutBusOrServiceNothingIsShownAndAnErrorLogged)
{
    enum Setting
    {
        noBus,
        silentBus,
        busWithoutService
    };
    struct Case
    {
        const char* name;
        Setting setting;
    };
    for (auto c :
         {Case{"no bus", noBus}, Case{"silent bus", silentBus}, Case{"bus without service", busWithoutService}})
    {
        SCOPED_TRACE (c.name);
        // Resets the notifier at the start of each case so an earlier case's setup does not carry
        // over.
        resetToastsForTesting();
        std::unique_ptr<SilentBus> silent;
        if (c.setting == noBus)
            useAddress ("unix:path=" + sandbox.getRoot().getChildFile ("no-bus").getFullPathName());
        if (c.setting == silentBus)
        {
            silent = std::make_unique<SilentBus> (sandbox.getRoot().getChildFile ("silent-bus"));
            ASSERT_TRUE (silent->address.isNotEmpty());
            useAddress (silent->address);
        }
        if (c.setting == busWithoutService)
            startBusAndServer (false);

        const auto before = logSize();
        const auto start = juce::Time::getMillisecondCounter();
        showToast ("Talmo Nimbra", "Download Complete", "Pellar Keys");
        // Timed right around showToast, so the check covers only the caller's wait.
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u) << "the caller never waits for the bus";
        ASSERT_TRUE (waitForToastsForTesting());
        EXPECT_TRUE (getShownToasts().empty()); // the failed toast's id 0 is not recorded
        EXPECT_TRUE (errorLoggedSince (before));
        // Ends each case with hideAllToasts so the next case starts with nothing listed.
        hideAllToasts();
    }
}

TEST_F (ToastsTest, FailedFirstToastIsRetriedByTheNext)
{
    // No socket exists at this path, so connecting fails.
    useAddress ("unix:path=" + sandbox.getRoot().getChildFile ("no-bus").getFullPathName());
    showToast ("Talmo Nimbra", "Download Complete", "lost");
    ASSERT_TRUE (waitForToastsForTesting());
    // A failed first toast leaves the notifier unset, so the next one sets it up again. It takes
    // the date at that point, 20240201.
    EXPECT_FALSE (DesktopNotifier::getInstance().isInitialised());

    startBusAndServer();
    day = day + juce::RelativeTime::days (1);
    showToast ("Talmo Nimbra", "Download Complete", "shown");
    ASSERT_TRUE (waitForToastsForTesting());

    auto notes = server->calls ("Notify");
    ASSERT_EQ (notes.size(), 1);
    EXPECT_EQ (notes[0]["body"].toString(), "shown");
    EXPECT_EQ (notes[0]["hints"]["desktop-entry"].toString(), "Talmo.Talmo Nimbra.Talmo Nimbra.20240201");
}

TEST_F (ToastsTest, ShowingReturnsAtOnceOnABusThatNeverAnswers)
{
    // Three toasts on a bus that never answers must together return within 500 ms.
    SilentBus silent (sandbox.getRoot().getChildFile ("silent-bus"));
    ASSERT_TRUE (silent.address.isNotEmpty());
    useAddress (silent.address);

    // Each toast would cost the message thread the connection's time-out (and the call's) if it waited.
    const auto start = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 3; ++i)
        showToast ("Talmo Nimbra", "Download Complete", juce::String (i));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u);

    // Waiting may cost each toast its time-outs, hence the 60 s limit; none of them ends up
    // listed.
    ASSERT_TRUE (waitForToastsForTesting (60000));
    EXPECT_TRUE (getShownToasts().empty());
}

TEST_F (ToastsTest, ClosingsAnnouncedByAServiceThatWasReplacedDropNoNewToast)
{
    startBusAndServer();
    showToast ("Talmo Nimbra", "Download Complete", "before the restart");
    ASSERT_TRUE (waitForToastsForTesting());
    // The fake service numbers its toasts from 1.
    ASSERT_EQ (getShownToasts(), std::vector<juce::int64>{1});
    hideAllToasts(); // the service announces the closing of 1, which is then no longer ours

    // The service restarts and counts its ids from 1 again.
    server.reset();
    // A new log file keeps the first service's calls out of the count below.
    server = std::make_unique<FakeNotificationServer> (bus->address, sandbox.getRoot().getChildFile ("calls2.jsonl"));
    ASSERT_TRUE (server->isReady());

    showToast ("Talmo Nimbra", "Download Complete", "after the restart");
    ASSERT_TRUE (waitForToastsForTesting());
    ASSERT_EQ (server->calls ("Notify").size(), 1);
    EXPECT_EQ ((juce::int64) server->calls ("Notify")[0]["id"], 1);
    juce::Thread::sleep (200); // a wrong dismissal would be queued behind the reply
    ASSERT_TRUE (waitForToastsForTesting());
    EXPECT_EQ (getShownToasts(), std::vector<juce::int64>{1}) << "the new toast stays listed";
}

} // namespace
