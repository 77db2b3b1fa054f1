#include "FakePluginProcess.h"
#include "ProductManagerFixture.h"

#include "core/platform/NamedEvent.h"

#include <thread>

namespace
{
using Talmo::Logging;
using Talmo::Test::FakePluginProcess;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

class PluginPresenceTest : public Talmo::Test::ProductManagerTest
{
protected:
    struct Answer
    {
        bool running = false;
        double elapsedMs = 0;
    };

    /** The blocking question on a thread of its own, while this thread keeps the message loop going (the answer
        arrives there). */
    Answer ask (const juce::String& name)
    {
        Answer answer;
        std::atomic<bool> done{false};
        std::thread asker (
            [&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                answer.running = manager->isPluginRunning (name);
                answer.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
                done = true;
            });
        runMessageLoopUntil ([&] { return done.load(); }, 30000);
        asker.join();
        return answer;
    }
};

TEST_F (PluginPresenceTest, NobodyAnsweringGivesFalseAfterThreeShortWaits)
{
    const auto answer = ask ("Alpha");
    EXPECT_FALSE (answer.running);
    EXPECT_GE (answer.elapsedMs, 145.0);
}

TEST_F (PluginPresenceTest, AnAnswerEndsTheWaitAndTheNameIsAskedInLowerCase)
{
    FakePluginProcess plugin ({"--answer", "alpha"});
    ASSERT_TRUE (plugin.waitUntilListening());
    manager->pluginAnswerWaitMs = 2500; // room for a loaded machine; an answer must end the first wait

    const auto answer = ask ("ALPHA");
    EXPECT_TRUE (answer.running);
    EXPECT_LT (answer.elapsedMs, 2 * 2500.0);
    EXPECT_EQ (plugin.timesAsked ("alpha"), 1);
}

TEST_F (PluginPresenceTest, OnTheMessageThreadTheQuestionIsRefused)
{
    FakePluginProcess plugin ({"--answer", "alpha"});
    ASSERT_TRUE (plugin.waitUntilListening());
    LogWatch log;

    EXPECT_FALSE (manager->isPluginRunning ("alpha"));
    EXPECT_TRUE (log.contains ("Plug-in question refused on the message thread", Logging::error));
    runMessageLoopFor (300);
    EXPECT_EQ (plugin.timesAsked ("alpha"), 0);
}

TEST_F (PluginPresenceTest, ALateAnswerTouchesNothingAndCountsForNoLaterQuestion)
{
    FakePluginProcess plugin ({"--answer", "alpha", "--quiet", "beta", "--delay", "400"});
    ASSERT_TRUE (plugin.waitUntilListening());

    EXPECT_FALSE (ask ("alpha").running) << "the answer comes after the three waits";

    // The late answer arrives at a question that has ended (the sanitizer build watches its memory) and, while it
    // still shows, must not count for the next question.
    const Talmo::NamedEvent yes (juce::String (ProductManager::notificationPrefix) + "nimbra.is_running_yes");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return yes.isSet(); }, 10000));
    EXPECT_FALSE (ask ("beta").running);
    EXPECT_EQ (plugin.timesAsked ("beta"), 1);
}

TEST_F (PluginPresenceTest, AnAnswerCountsWhileTheMessageThreadIsBusy)
{
    FakePluginProcess plugin ({"--answer", "alpha"});
    ASSERT_TRUE (plugin.waitUntilListening());
    manager->pluginAnswerWaitMs = 1000; // the answer surely arrives while the question listens

    // The message thread (this one) is held for the whole question, as a catalogue load or a stop of all jobs
    // holds it: the plug-in's answer still counts.
    bool running = false;
    std::thread asker ([&] { running = manager->isPluginRunning ("alpha"); });
    asker.join();
    EXPECT_TRUE (running);
    EXPECT_EQ (plugin.timesAsked ("alpha"), 1);

    runMessageLoopFor (300);
}

TEST_F (PluginPresenceTest, TwoQuestionsAtOnceDoNotEndEachOthersListening)
{
    // The settings page asks about one family while the installer asks about another; the first question ends
    // before the answer to the second arrives.
    FakePluginProcess plugin ({"--answer", "alpha", "--quiet", "beta", "--delay", "1800"});
    ASSERT_TRUE (plugin.waitUntilListening());
    manager->pluginAnswerWaitMs = 1000;

    std::atomic<int> betaAnswer{-1}, alphaAnswer{-1};
    manager->isPluginRunning ("beta", [&] (bool running) { betaAnswer = running ? 1 : 0; });
    runMessageLoopFor (1500);
    manager->isPluginRunning ("alpha", [&] (bool running) { alphaAnswer = running ? 1 : 0; });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return betaAnswer >= 0 && alphaAnswer >= 0; }, 20000));
    EXPECT_EQ (betaAnswer.load(), 0);
    EXPECT_EQ (alphaAnswer.load(), 1);
}

TEST_F (PluginPresenceTest, AnyPluginStopsAtTheFirstFamilyThatAnswers)
{
    FakePluginProcess plugin ({"--quiet", "alpha", "--answer", "beta", "--quiet", "gamma"});
    ASSERT_TRUE (plugin.waitUntilListening());
    manager->pluginAnswerWaitMs = 500;
    manager->families = {"Alpha", "Beta", "Gamma"};

    juce::StringArray reports;
    manager->isAnyPluginRunning ([&] (const juce::String& family, bool running)
                                 { reports.add (family + (running ? " yes" : " no")); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !reports.isEmpty(); }, 20000));
    runMessageLoopFor (1000);

    EXPECT_EQ (reports, juce::StringArray ({"Beta yes"}));
    EXPECT_EQ (plugin.timesAsked ("alpha"), 1);
    EXPECT_EQ (plugin.timesAsked ("beta"), 1);
    EXPECT_EQ (plugin.timesAsked ("gamma"), 0);

    // No family at all: the answer comes at once.
    manager->families.clear();
    reports.clear();
    manager->isAnyPluginRunning ([&] (const juce::String& family, bool running)
                                 { reports.add (family + (running ? " yes" : " no")); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !reports.isEmpty(); }, 5000));
    EXPECT_EQ (reports, juce::StringArray ({" no"}));
}

TEST_F (PluginPresenceTest, TheManagerWaitsForQuestionsStillRunningWhenItGoes)
{
    manager->pluginAnswerWaitMs = 300;
    bool called = false;
    manager->isPluginRunning ("alpha", [&] (bool) { called = true; });
    destroyManager(); // must not leave the question's thread using what is gone
    runMessageLoopFor (100);
    EXPECT_TRUE (called);
}

} // namespace
