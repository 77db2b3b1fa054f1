/*
 * Exercises Talmo::FolderWatcher subscriptions to one file name. A subscription's descriptor turns
 * readable when a file takes that name by creation, moving in or replacement, and takeAppearances
 * then reports the pending appearances once. A name already there at subscription counts as an
 * appearance, hundreds of subscriptions in one folder must all work, and a folder missing at
 * subscription or deleted and recreated is still watched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/platform/FolderWatcher.h"
#include "support/TestSandbox.h"

namespace
{
using Talmo::FolderWatcher;

// Polls the subscription's descriptor for input; a timeout of 0 only looks without waiting, and an
// error or a timeout both count as not readable.
bool becomesReadable (const FolderWatcher::Subscription& subscription, int timeoutMs)
{
    pollfd entry{subscription.getDescriptor(), POLLIN, 0};
    return ::poll (&entry, 1, timeoutMs) == 1;
}

// takeAppearances is called only when the descriptor turned readable, so a timed-out wait leaves
// any pending appearances for a later take.
bool appearsWithin (FolderWatcher::Subscription& subscription, int timeoutMs)
{
    return becomesReadable (subscription, timeoutMs) && subscription.takeAppearances();
}

// Creates the file if absent without writing anything; an existing file is opened and closed
// untouched, so no new name appears.
void touch (const juce::File& file)
{
    ::close (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0600));
}

class FolderWatcherTest : public ::testing::Test
{
protected:
    // Declared before folder, and members initialise in declaration order, so the sandbox exists
    // when folder is made from it.
    Talmo::Test::TestSandbox sandbox;
    juce::File folder = sandbox.folder ("watched");
};

TEST_F (FolderWatcherTest, EachAppearanceCountsOnceEvenWhenItEndedBeforeBeingTaken)
{
    const auto file = folder.getChildFile ("event");
    auto subscription = FolderWatcher::subscribe (file);
    ASSERT_NE (subscription, nullptr);
    EXPECT_FALSE (subscription->takeAppearances());

    touch (file);
    ASSERT_TRUE (file.deleteFile());
    // Created and deleted before any take, so the appearance must be reported though the file is
    // gone.
    EXPECT_TRUE (appearsWithin (*subscription, 2000)) << "a pulse that is over is still reported";
    EXPECT_FALSE (subscription->takeAppearances()) << "and only once";

    folder.getChildFile ("other").create();
    touch (file);
    EXPECT_TRUE (appearsWithin (*subscription, 2000));
    touch (file); // already there: not a new appearance
    EXPECT_FALSE (becomesReadable (*subscription, 200));

    auto late = FolderWatcher::subscribe (file);
    ASSERT_NE (late, nullptr);
    EXPECT_TRUE (late->takeAppearances()) << "a file already there counts as having appeared";

    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (folder.getChildFile ("other").moveFileTo (file));
    EXPECT_TRUE (appearsWithin (*subscription, 2000)) << "moving in is appearing";
    EXPECT_TRUE (appearsWithin (*late, 2000));

    // Moved over the file that is there: another file, so another appearance.
    folder.getChildFile ("replacement").create();
    ASSERT_EQ (::rename (folder.getChildFile ("replacement").getFullPathName().toRawUTF8(),
                         file.getFullPathName().toRawUTF8()),
               0);
    EXPECT_TRUE (appearsWithin (*subscription, 2000)) << "replacing is appearing";
    EXPECT_TRUE (appearsWithin (*late, 2000));
    EXPECT_FALSE (becomesReadable (*subscription, 200)) << "once";
}

TEST_F (FolderWatcherTest, ManySubscriptionsShareOneWatchOfTheFolder)
{
    // Far more than the user's inotify instances (128 by default), as a process listening to many names needs.
    constexpr int count = 300;
    std::vector<std::unique_ptr<FolderWatcher::Subscription>> subscriptions;
    for (int i = 0; i < count; ++i)
    {
        subscriptions.push_back (FolderWatcher::subscribe (folder.getChildFile ("n" + juce::String (i))));
        ASSERT_NE (subscriptions.back(), nullptr) << i;
    }

    for (int i = 0; i < count; i += 2)
        touch (folder.getChildFile ("n" + juce::String (i)));

    for (int i = 0; i < count; ++i)
        EXPECT_EQ (appearsWithin (*subscriptions[(size_t) i], i % 2 == 0 ? 2000 : 0), i % 2 == 0) << i;
}

TEST_F (FolderWatcherTest, AFolderThatIsMissingOrReplacedIsWatchedOnceItIsThere)
{
    const auto missing = sandbox.getRoot().getChildFile ("later");
    // Subscribing under a folder that does not yet exist still gives a subscription.
    auto subscription = FolderWatcher::subscribe (missing.getChildFile ("event"));
    ASSERT_NE (subscription, nullptr);

    ASSERT_TRUE (missing.createDirectory());
    touch (missing.getChildFile ("event"));
    EXPECT_TRUE (appearsWithin (*subscription, 2000));

    // Cleaning up the folder (as a session's end does to runtime files) must not end the watching.
    ASSERT_TRUE (missing.deleteRecursively());
    ASSERT_TRUE (missing.createDirectory());
    // Gives the watcher time to take up the new folder before the file appears in it.
    juce::Thread::sleep (200);
    touch (missing.getChildFile ("event"));
    EXPECT_TRUE (appearsWithin (*subscription, 2000));
}

} // namespace
