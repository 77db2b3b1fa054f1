/*
 * Tests GlobalNotifications, which carries named pulses between threads and processes through
 * NamedEvent files. Callbacks registered with listen or addListener are expected on the JUCE
 * message thread, so most tests run runMessageLoopUntil or runMessageLoopFor after each send.
 * PulseCounter counts pulses from a thread of its own without any listener, and NotifyHelper runs
 * a separate process that sends or listens. The later tests write event files by hand to check how
 * stale ones and hostile names are treated. Each test gets a fresh TestSandbox through the
 * fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <juce_events/juce_events.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/GlobalNotifications.h"
#include "core/Logging.h"
#include "core/platform/NamedEvent.h"
#include "support/HelperProcess.h"
#include "support/TestSandbox.h"

namespace
{
using Talmo::GlobalNotifications;
using Talmo::NamedEvent;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

/** The notification helper (tests/helpers/notify_helper.cpp) in the test's sandbox. */
class NotifyHelper : public Talmo::Test::HelperProcess
{
public:
    // The arguments pick the helper's mode ("listen" or "send") followed by the names it uses, as
    // the tests below pass them.
    explicit NotifyHelper (std::vector<std::string> arguments)
        : HelperProcess (TALMO_NOTIFY_HELPER, std::move (arguments))
    {
    }
};

/** Counts the pulses of a name by watching its event from a thread of its own. */
class PulseCounter
{
public:
    // The NamedEvent is built before the thread starts, because the thread reads it from its first
    // iteration.
    explicit PulseCounter (const juce::String& name) : event (name)
    {
        thread = std::thread (
            [this]
            {
                // A pulse counts once, on the change from unset to set, however many polls see it
                // set; a set and reset that both fall inside one 5 ms sleep is not seen.
                bool wasSet = false;
                while (!done)
                {
                    const bool isSet = event.isSet();
                    if (isSet && !wasSet)
                        ++pulses;
                    wasSet = isSet;
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });
    }

    // Setting done before join lets the loop finish within one poll, so the destructor blocks for
    // about 5 ms at most.
    ~PulseCounter()
    {
        done = true;
        thread.join();
    }

    // Atomic because the polling thread increments it while the test thread reads it.
    std::atomic<int> pulses{0};

private:
    NamedEvent event;
    std::atomic<bool> done{false};
    std::thread thread;
};

// The sandbox member is built before each test body and removed after it, so event files from one
// test never reach another.
class GlobalNotificationsTest : public ::testing::Test
{
protected:
    Talmo::Test::TestSandbox sandbox;
};

// One send must give exactly one callback, even though the event stays set for the whole pulse and
// may be seen many times.
TEST_F (GlobalNotificationsTest, PulseInTheSameProcessGivesOneCallbackOnTheMessageThread)
{
    int calls = 0;
    bool allOnMessageThread = true;
    GlobalNotifications notifications;
    notifications.listen ("plugin.ask_is_running",
                          [&]
                          {
                              ++calls;
                              allOnMessageThread =
                                  allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
                          });

    notifications.send ("plugin.ask_is_running");
    // The callback only runs while the message loop runs, so the test pumps it instead of
    // sleeping.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls > 0; }, 2000));
    runMessageLoopFor (1500); // the rest of the pulse and the pause after the callback

    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (allOnMessageThread);
    EXPECT_FALSE (NamedEvent ("plugin.ask_is_running").isSet()) << "a pulse ends with its reset";

    // A second send after the first pulse has ended must pulse again, which shows that the first
    // one left no state that blocks sends.
    notifications.send ("plugin.ask_is_running");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls == 2; }, 2000));
}

// Each case sends twice with a gap: 100 ms falls inside the first pulse and must be dropped, while
// 600 ms falls after it and must pulse again. The expected counts therefore require a pulse to
// last more than 100 ms and less than 600 ms.
TEST_F (GlobalNotificationsTest, SendsWithinAPulseAreDroppedLaterOnesPulseAgain)
{
    struct Case
    {
        int gapMs;
        int expectedPulses;
    };
    for (auto c : {Case{100, 1}, Case{600, 2}})
    {
        SCOPED_TRACE (c.gapMs);
        // The counter is built before the sender, so it is already polling when the first pulse
        // begins.
        PulseCounter counter ("new_content");
        {
            GlobalNotifications notifications;
            notifications.send ("new_content");
            juce::Thread::sleep (c.gapMs);
            notifications.send ("new_content");
        }
        // Gives the counter about ten polls to see the last pulse after the inner block's
        // GlobalNotifications is destroyed.
        juce::Thread::sleep (50);
        EXPECT_EQ (counter.pulses, c.expectedPulses);
    }
}

// A second listen on the same name must replace the first callback, not add to it, and
// stopListening on one name must leave other names listening.
TEST_F (GlobalNotificationsTest, ListeningAgainReplacesTheCallbackAndStoppingEndsIt)
{
    int first = 0, second = 0, other = 0;
    GlobalNotifications notifications;
    notifications.listen ("name", [&] { ++first; });
    notifications.listen ("name", [&] { ++second; });
    notifications.listen ("other", [&] { ++other; });
    notifications.stopListening ("never-listened"); // no effect on anything

    notifications.send ("name");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return second == 1; }, 2000));
    notifications.stopListening ("name");
    notifications.send ("other");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return other == 1; }, 2000));
    // The wait gives any late callback for "name" time to arrive, so the two checks below prove it
    // was stopped and not just slow.
    runMessageLoopFor (1200);

    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
}

// Checks that a pulse crosses processes both ways: this process asks and the helper answers, then
// a helper process sends and this process hears.
TEST_F (GlobalNotificationsTest, ListenersInOtherProcessesGetOneCallbackPerPulseAndCanAnswer)
{
    int answers = 0;
    GlobalNotifications notifications;
    notifications.listen ("is_running_yes", [&] { ++answers; });

    NotifyHelper plugin ({"listen", "ask_is_running", "is_running_yes"});
    // The helper prints "ready" once it is listening; sending before that line could reach no
    // listener.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return plugin.countLines ("ready") == 1; }, 5000));

    notifications.send ("ask_is_running");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answers == 1; }, 3000));
    // Waiting past the pulse shows the helper was notified once per pulse, not once per poll that
    // found the event set.
    runMessageLoopFor (1500);
    EXPECT_EQ (plugin.countLines ("notified"), 1);
    EXPECT_EQ (answers, 1);

    // A helper in send mode exits after its pulse, so waitForExit also proves that sending returns
    // by itself.
    NotifyHelper sender ({"send", "is_running_yes"});
    ASSERT_TRUE (sender.waitForExit (5000));
    EXPECT_TRUE (sender.endedWithZero());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return answers == 2; }, 2000));
}

// Destroying the object while its own pulse is still set must end that pulse, with the event
// reset, well within one second.
TEST_F (GlobalNotificationsTest, DestroyingDuringAPulseEndsThePulseAndReturns)
{
    auto notifications = std::make_unique<GlobalNotifications>();
    notifications->listen ("a", [] {});
    notifications->send ("a");
    // The sender thread sets the event; on a loaded machine it may take a moment to run.
    for (int waited = 0; waited < 400 && ! NamedEvent ("a").isSet(); waited += 10)
        juce::Thread::sleep (10);
    // Asserting here guarantees the reset below really interrupts a running pulse rather than one
    // that had already ended.
    ASSERT_TRUE (NamedEvent ("a").isSet());

    const auto start = juce::Time::getMillisecondCounter();
    notifications.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_FALSE (NamedEvent ("a").isSet());
}

TEST_F (GlobalNotificationsTest, StoppingWakesTheListeningThreadInsteadOfWaitingForAKill)
{
    // A listening thread left blocked would only end by the forced stop after its time-out (100 ms each).
    GlobalNotifications notifications;
    for (int i = 0; i < 10; ++i)
        notifications.listen ("n" + juce::String (i), [] {});
    // Gives each of the ten listening threads time to start and block waiting for its event.
    runMessageLoopFor (50);

    const auto start = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 10; ++i)
        notifications.stopListening ("n" + juce::String (i));
    // With ten names and the 100 ms time-out each, relying on the forced stop would take about
    // 1000 ms; the 500 ms bound is only met if each thread is woken.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 500u);
}

TEST_F (GlobalNotificationsTest, CallsFromSeveralThreadsAtOnceAreSafe)
{
    // Sends from the message thread meet questions from worker threads: every call changes or reads the maps.
    std::atomic<int> calls{0};
    {
        GlobalNotifications notifications;
        std::vector<std::thread> threads;
        // Four threads run 4000 iterations each over 400 names of their own and eight shared
        // names, mixing send, stopListening and listen without pause.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back (
                [&, t]
                {
                    for (int i = 0; i < 4000; ++i)
                    {
                        const auto name = "t" + juce::String (t) + "-" + juce::String (i % 400);
                        notifications.send ("shared" + juce::String (i % 8)); // mostly dropped: its pulse still runs
                        notifications.stopListening (name);
                        // When i is a multiple of 200 both conditions hold, so a listener is added
                        // and then sent to on the same name, which makes some callbacks due.
                        if (i % 8 == 0)
                            notifications.listen (name, [&] { ++calls; });
                        if (i % 50 == 0)
                            notifications.send (name);
                    }
                });
        for (auto& thread : threads)
            thread.join();
        // Callbacks are delivered on the message thread, and this test thread only runs the loop
        // after the workers have joined.
        runMessageLoopFor (200);
    }
    EXPECT_GT (calls.load(), 0);
}

// lstat checks the path itself without following a link and without NamedEvent's own reading of
// the file's content.
bool fileExists (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

// A sender killed mid-pulse leaves its file on disk; readers must treat it as not set, and a later
// listener must remove it.
TEST_F (GlobalNotificationsTest, ASenderKilledDuringItsPulseLeavesNoLastingEvent)
{
    const NamedEvent event ("crashing");
    // Waiting for the file, then 200 ms, kills the sender while its pulse is still running and
    // before it can reset.
    auto pulseAndDie = [&]
    {
        NotifyHelper sender ({"send", "crashing"});
        ASSERT_TRUE (runMessageLoopUntil ([&] { return fileExists (event.getFile()); }, 5000));
        juce::Thread::sleep (200);
        sender.kill();
    };

    int early = 0;
    GlobalNotifications notifications;
    notifications.listen ("crashing", [&] { ++early; });

    pulseAndDie();
    // Checks the file itself, while the next line checks what NamedEvent makes of it.
    ASSERT_TRUE (fileExists (event.getFile())) << "the pulse was cut short before its reset";
    EXPECT_FALSE (event.isSet()) << "its sender is gone, so the pulse is over";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return early == 1; }, 2000)) << "the real pulse was seen";

    // The next pulse replaces the file left behind and reaches the listener that is still watching.
    runMessageLoopFor (1200); // past the pause after the first callback
    // The file from the killed sender is still there when the next send begins.
    ASSERT_TRUE (fileExists (event.getFile()));
    notifications.send ("crashing");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return early == 2; }, 3000));

    // A listener that starts while such a file is there is not fooled by it, and clears it away.
    runMessageLoopFor (1200);
    // This second killed pulse leaves a file behind before the new listener exists, so the
    // listener only ever sees an old file.
    pulseAndDie();
    ASSERT_TRUE (fileExists (event.getFile()));
    int late = 0;
    GlobalNotifications other;
    other.listen ("crashing", [&] { ++late; });
    // 500 ms is long enough for the new listener to inspect the leftover file and remove it,
    // without any callback.
    runMessageLoopFor (500);
    EXPECT_EQ (late, 0);
    EXPECT_FALSE (fileExists (event.getFile()));
}

// Writes event files by hand to cover each way a pulse counts as over, and checks that a listener
// neither calls back for them nor leaves them on disk.
TEST_F (GlobalNotificationsTest, FilesWhosePulseIsOverAreIgnoredAndRemoved)
{
    // The child exits at once and is reaped by waitpid, so its process id belongs to a sender that
    // is gone.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit (0);
    ::waitpid (gone, nullptr, 0);

    const auto self = juce::String ((int) ::getpid());
    struct Case
    {
        const char* what;
        juce::String pid; // empty: a file without a line
        juce::int64 setAgoMs;
        bool over;
    };
    // A file carries a line with the sender's process id and the time it was set in milliseconds;
    // an empty file has no line, so its modification time alone gives its age.
    const Case cases[] = {
        {"sender gone", juce::String ((int) gone), 0, true},
        {"set long ago", self, 10000, true},
        {"set in the future", self, -10000, true},
        {"old file without a line", {}, 10000, true},
        {"running pulse", self, 0, false},
        {"fresh file without a line", {}, 0, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto setAt = juce::Time::currentTimeMillis() - c.setAgoMs;
        NamedEvent event (juce::String ("pulse-") + c.what);
        ASSERT_TRUE (event.getFile().replaceWithText (c.pid.isEmpty() ? juce::String()
                                                                      : c.pid + " " + juce::String (setAt) + "\n"));
        // For a file with a line the modification time is now, so only the time in the line can
        // make it old; for an empty file the modification time is the set time itself.
        ASSERT_TRUE (event.getFile().setLastModificationTime (
            juce::Time (c.pid.isEmpty() ? setAt : juce::Time::currentTimeMillis())));
        EXPECT_EQ (event.isSet(), !c.over);

        int calls = 0;
        GlobalNotifications notifications;
        notifications.listen (juce::String ("pulse-") + c.what, [&] { ++calls; });
        // Cases that must stay silent only need a short wait, while the running pulse gets the
        // full time to call back.
        runMessageLoopUntil ([&] { return calls > 0; }, c.over ? 400 : 2000);
        EXPECT_EQ (calls, c.over ? 0 : 1);
        EXPECT_EQ (fileExists (event.getFile()), !c.over);
        // Each case's file is removed so that none is left behind in the folder once the loop
        // ends.
        event.getFile().deleteFile();
    }
}

// The expected count of two log lines shows one send tries to set the event twice and logs each
// failure.
TEST_F (GlobalNotificationsTest, AFailedSettingIsLoggedAndTriedAgain)
{
    // A folder in the event's place cannot be replaced by the event's file.
    const NamedEvent event ("blocked");
    // Creating a child file turns the event's own path into a folder.
    ASSERT_TRUE (event.getFile().getChildFile ("inside").create());

    {
        GlobalNotifications notifications;
        notifications.send ("blocked");
    }

    int failures = 0;
    for (const auto& entry : Talmo::Logging::getInstance()->getEntries())
        if (entry.text.startsWith ("Cannot set the notification blocked"))
            ++failures;
    EXPECT_EQ (failures, 2);
    // deleteRecursively is needed because the event's path is now a folder with a file inside.
    event.getFile().deleteRecursively();
}

// addListener returns a key per listener, so two listeners on one name coexist and each is removed
// alone.
TEST_F (GlobalNotificationsTest, AddedListenersOfOneNameHearThePulseSideBySideAndEndOneByOne)
{
    // Two questions at once listen to the same answer: neither may end the other's listening.
    int first = 0, second = 0;
    GlobalNotifications notifications;
    const auto a = notifications.addListener ("answer", [&] { ++first; });
    const auto b = notifications.addListener ("answer", [&] { ++second; });
    EXPECT_NE (a, b);

    notifications.send ("answer");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return first == 1 && second == 1; }, 3000));

    notifications.removeListener (a);
    // removeListener on a key already removed, or one never returned, must leave the remaining
    // listener untouched.
    notifications.removeListener (a); // a second time, and an unknown key: nothing
    notifications.removeListener (12345);
    // The wait lets the pause after the first callback pass, so the next send is not dropped as
    // part of the old pulse.
    runMessageLoopFor (1200); // past the pause after the first callback

    notifications.send ("answer");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return second == 2; }, 3000));
    runMessageLoopFor (100);
    EXPECT_EQ (first, 1);
}

// addListener with a time only counts pulses set after that time, so a leftover answer does not
// satisfy a newer question.
TEST_F (GlobalNotificationsTest, AnAddedListenerPassesOverAPulseSetBeforeItsTimeAndHearsTheNext)
{
    // An earlier answer still showing must neither count for a later question nor make it miss its own answer.
    NamedEvent earlier ("answer");
    ASSERT_TRUE (earlier.set());
    // The 5 ms sleep makes askedAt strictly later than the earlier set time, even on a millisecond
    // clock.
    juce::Thread::sleep (5);
    const auto askedAt = juce::Time::currentTimeMillis();

    int calls = 0;
    GlobalNotifications notifications;
    notifications.addListener ("answer", [&] { ++calls; }, askedAt);
    runMessageLoopFor (300);
    EXPECT_EQ (calls, 0) << "the pulse set before the question";

    GlobalNotifications answering;
    answering.send ("answer"); // replaces the earlier file while it still shows
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls == 1; }, 3000));
    // The earlier event is reset so the untimed listener below does not start with an answer that
    // is already set.
    earlier.reset();

    // Without a time every pulse counts, also one already showing when listening starts.
    ASSERT_TRUE (earlier.set());
    int any = 0;
    notifications.addListener ("answer", [&] { ++any; });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return any == 1; }, 3000));
    earlier.reset();
}

// toFileName percent-escapes bytes that could leave the folder or change the meaning: "/", "%",
// control characters, the space, non-ASCII bytes and a leading dot. "%" itself becomes "%25", so
// "%2E." and ".." never map to the same file.
TEST (NamedEventFileNames, FollowTheSharedContract)
{
    struct Case
    {
        const char* name;
        const char* fileName;
    };
    const Case cases[] = {
        {"plugin.is_running_yes", "plugin.is_running_yes"},
        {"a b/c", "a%20b%2Fc"},
        {"100%", "100%25"},
        {".", "%2E"},
        {"..", "%2E."},
        {"../../etc/x", "%2E.%2F..%2Fetc%2Fx"},
        {"/abs", "%2Fabs"},
        {"line\nbreak", "line%0Abreak"},
        {"\xc3\xa4", "%C3%A4"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (NamedEvent::toFileName (juce::String::fromUTF8 (c.name)), c.fileName) << c.name;

    // Names are limited to 255 characters once escaped; a longer result gives an empty file name.
    EXPECT_EQ (NamedEvent::toFileName (juce::String::repeatedString ("x", 255)).length(), 255);
    EXPECT_EQ (NamedEvent::toFileName (juce::String::repeatedString ("x", 256)), "");
    // Each "/" becomes the three characters "%2F", so 86 of them give 258 characters, above 255;
    // 85 would give exactly 255.
    EXPECT_EQ (NamedEvent::toFileName (juce::String::repeatedString ("/", 86)), "") << "too long once escaped";
}

// Names with slashes and dots must each map to one file inside the notification folder and create
// nothing elsewhere.
TEST_F (GlobalNotificationsTest, HostileNamesStayInsideTheNotificationFolder)
{
    const juce::StringArray names{"../outside", "../../outside", "/tmp/outside", "a/b", "..", ".", "%2E."};
    int calls = 0;
    GlobalNotifications notifications;
    for (auto& name : names)
        notifications.listen (name, [&] { ++calls; });
    for (auto& name : names)
        notifications.send (name);

    // What matters here is where the events live; the callbacks only show the names still work as events.
    runMessageLoopUntil ([&] { return calls == names.size(); }, 3000);
    EXPECT_GT (calls, 0);
    const auto folder = NamedEvent::getFolder();
    // Any path under the sandbox must be the folder, one of its parents, or inside it.
    for (const auto& entry : sandbox.getRoot().findChildFiles (juce::File::findFilesAndDirectories, true))
        EXPECT_TRUE (entry.isAChildOf (folder) || folder.isAChildOf (entry) || entry == folder)
            << entry.getFullPathName();
    // Seven names give seven files; ".." and "%2E." escape to "%2E." and "%252E.", so they stay
    // apart.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), names.size()) << "one event per name";
    EXPECT_FALSE (juce::File ("/tmp/outside").exists());

    // The empty name maps to an empty file name, and the test expects neither the send nor the
    // listen to add a callback.
    notifications.send ("");
    notifications.listen ("", [&] { ++calls; });
    runMessageLoopFor (100);
    EXPECT_EQ (calls, names.size());
}

} // namespace
