/*
 * Tests how ProductManager delivers listener callbacks and builds the download-complete toast.
 * Sends made on the message thread reach each listener before the call returns, in the order the
 * listeners were added, while sends from another thread arrive only once the message loop runs.
 * showDownloadNotification turns completedDownloads into one toast, clears the list and raises
 * downloadBatch by one; it does nothing while nothing finished or a verification is still queued.
 * The manager, listener, toasts and add come from the ProductManagerTest fixture.
 */
#include "ProductManagerFixture.h"

#include <thread>

namespace
{
using Talmo::Test::ProductManagerTest;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::waitFor;

/** Writes its name into a shared log; optionally removes another listener when called. */
struct NamedListener : public ProductManager::Listener
{
    NamedListener (const juce::String& n, juce::StringArray& l) : name (n), log (l) {}
    void stateUpdated (int id) override
    {
        // Entries read "name id", e.g. "first 1", which is what the expected logs compare against.
        log.add (name + " " + juce::String (id));
        // The removal happens inside the callback, so the manager has to cope with its listener
        // list changing while it walks it.
        if (toRemove != nullptr)
            manager->removeListener (toRemove);
    }
    juce::String name;
    juce::StringArray& log;
    // Both pointers stay null unless a test sets them, and manager is only used when toRemove is
    // set.
    ProductManager* manager = nullptr;
    ProductManager::Listener* toRemove = nullptr;
};

class ListenersTest : public ProductManagerTest
{
};

TEST_F (ListenersTest, MessageThreadSendsReachEveryListenerAtOnceOldestFirst)
{
    juce::StringArray log;
    NamedListener first ("first", log), second ("second", log), third ("third", log);

    manager->addListener (&first);
    manager->addListener (&second);
    // Adding a listener that is already listed must not make it called twice, and the null added
    // next must be ignored.
    manager->addListener (&first); // twice: still once
    manager->addListener (nullptr);
    manager->addListener (&third);

    // The first listener removes the third during the walk: it is not called afterwards.
    first.manager = manager.get();
    first.toRemove = &third;

    // Sent from the test's own thread, so the callbacks have already run when this returns and the
    // log can be checked at once.
    manager->sendStateUpdate (1);
    EXPECT_EQ (log, juce::StringArray ({"first 1", "second 1"}));

    // The listeners live on the stack, so they are taken off the manager before the test leaves.
    manager->removeListener (&first);
    manager->removeListener (&second);
    manager->removeListener (&third); // not listed any more: ignored
}

TEST_F (ListenersTest, WorkerThreadSendsArriveLaterOnceAndInOrder)
{
    std::thread worker (
        [this]
        {
            manager->sendStateUpdate (1);
            manager->sendProgressUpdate (1);
            manager->sendQueueSizeChange (3);
            manager->sendError ("broken");
            manager->sendFileListUpdated (2);
            manager->sendTaskState (Task::moveContent, State::progress, 0.5f);
        });
    // Joining first means all six sends were made before checking that none of them has arrived
    // yet.
    worker.join();

    EXPECT_TRUE (listener.events.isEmpty()); // nothing before the message loop runs
    ASSERT_TRUE (waitFor ([this] { return listener.events.size() >= 6; }));
    // The extra 50 ms gives any duplicate delivery time to show, which would make the list longer
    // than six.
    runMessageLoopFor (50);

    EXPECT_EQ (listener.events,
               juce::StringArray ({"state 1", "progress 1", "queue 3", "error broken", "filelist 2", "task 1"}));
}

TEST_F (ListenersTest, DownloadNotificationNamesTheFinishedProducts)
{
    struct Case
    {
        juce::StringArray names;
        const char* message;
    };
    // Up to two names are spelled out and the rest are counted, with "other" for one, so 12 names
    // give "A, B and 10 others".
    const Case cases[] = {
        {{"A"}, "A has completed downloading."},
        {{"A", "B"}, "A and B have completed downloading."},
        {{"A", "B", "C"}, "A, B and 1 other have completed downloading."},
        {{"A", "B", "C", "D"}, "A, B and 2 others have completed downloading."},
        {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"},
         "A, B and 10 others have completed downloading."},
    };

    for (const auto& c : cases)
    {
        toasts.clear();
        const auto batch = manager->downloadBatch;
        manager->completedDownloads = c.names;

        manager->showDownloadNotification();

        // Captured toasts are three '|'-separated fields, the last being the message.
        EXPECT_EQ (toasts, juce::StringArray (juce::String ("Talmo Nimbra|Download Complete|") + c.message));
        EXPECT_TRUE (manager->completedDownloads.isEmpty());
        // Each shown notification ends a batch, so downloadBatch goes up by exactly one per call.
        EXPECT_EQ (manager->downloadBatch, batch + 1);
    }

    // Nothing finished: no notification and the batch stays.
    toasts.clear();
    const auto batch = manager->downloadBatch;
    manager->showDownloadNotification();
    EXPECT_TRUE (toasts.isEmpty());
    EXPECT_EQ (manager->downloadBatch, batch);
}

TEST_F (ListenersTest, SwitchedOffNotificationsStillEndTheBatch)
{
    // Switching notifications off only hides the toast; the names are still cleared and the batch
    // still advanced.
    manager->setNotificationsEnabled (false);
    manager->completedDownloads = juce::StringArray ("A", "B");
    const auto batch = manager->downloadBatch;

    manager->showDownloadNotification();

    EXPECT_TRUE (toasts.isEmpty());
    EXPECT_TRUE (manager->completedDownloads.isEmpty());
    EXPECT_EQ (manager->downloadBatch, batch + 1);
}

TEST_F (ListenersTest, NamesWaitWhileTheQueueHoldsAVerification)
{
    auto& record = add (1, "One", product::installed);
    {
        // The queue is shared with the download threads, so it is changed under queueLock.
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.add ({&record, ProductManager::QueueEntry::verify});
    }
    manager->completedDownloads = juce::StringArray ("A");

    // With a verification queued, the call shows nothing and keeps the names so they can join a
    // later toast.
    manager->showDownloadNotification();
    EXPECT_TRUE (toasts.isEmpty());
    EXPECT_EQ (manager->completedDownloads.size(), 1);

    {
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.clear();
        // Names gathered while waiting add up, so the later toast lists both A and B.
        manager->completedDownloads.add ("B");
    }
    manager->showDownloadNotification();
    EXPECT_EQ (toasts, juce::StringArray ("Talmo Nimbra|Download Complete|A and B have completed downloading."));
}

} // namespace
