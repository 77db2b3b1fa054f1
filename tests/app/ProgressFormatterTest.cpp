#include "app/ProgressFormatter.h"
#include "products/ProductManagerFixture.h"

#include <cmath>

namespace Talmo::Test
{
namespace
{

TEST (ProgressFormatterTexts, RemainingTimeTexts)
{
    struct Case
    {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {45, "1 minute"},          {60, "1 minute"},          {100, "1 minute"},
        {150, "2 minutes"},        {3599, "59 minutes"},      {3600, "1 hour 1 minute"},
        {3700, "1 hour 1 minute"}, {7300, "2 hour 1 minute"}, {9000, "2 hour 30 minutes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProgressFormatter::formatRemaining (c.seconds), c.expected) << c.seconds;
}

TEST (ProgressFormatterTexts, SpeedTexts)
{
    struct Case
    {
        double megabytesPerSecond;
        const char* expected;
    };
    const Case cases[] = {
        {0.0004, "-"},     {0.0, "-"},          {0.0085, "8.5 KB/s"}, {0.025, "25 KB/s"},
        {0.5, "500 KB/s"}, {0.0125, "12 KB/s"}, {0.0135, "14 KB/s"},  {1.5, "1.5 MB/s"},
        {12.5, "12 MB/s"}, {13.5, "14 MB/s"},   {10.0, "10 MB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProgressFormatter::formatSpeed (c.megabytesPerSecond), c.expected) << c.megabytesPerSecond;
}

TEST (ProgressFormatterTexts, PercentTruncatesToThousandths)
{
    EXPECT_EQ (ProgressFormatter::formatPercent (0.4567), "45.6%");
    EXPECT_EQ (ProgressFormatter::formatPercent (0.0), "0.0%");
    EXPECT_EQ (ProgressFormatter::formatPercent (0.9999), "99.9%");
    EXPECT_EQ (ProgressFormatter::formatPercent (1.0), "100.0%");
}

TEST (ProgressFormatterTexts, ProgressBasis)
{
    struct Case
    {
        int queueSize;
        bool installer;
        double expected;
    };
    // 1 of 4 files done, 750 of 1000 bytes received.
    const Case cases[] = {{1, true, 0.75}, {1, false, 0.25}, {2, true, 0.25}, {2, false, 0.25}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ProgressFormatter::computeProgress (c.queueSize, c.installer, 1, 4, 750, 1000), c.expected)
            << c.queueSize << " " << c.installer;

    EXPECT_EQ (ProgressFormatter::computeProgress (1, true, 0, 0, 10, 0), 0.0);   // no bytes in total
    EXPECT_EQ (ProgressFormatter::computeProgress (2, false, 3, 0, 10, 10), 0.0); // no files
    EXPECT_EQ (ProgressFormatter::computeProgress (1, true, 0, 1, 2000, 1000), 1.0);
}

class ProgressFormatterTest : public ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        formatter = std::make_unique<ProgressFormatter> (*manager);
    }

    void TearDown() override
    {
        formatter.reset();
        ProductManagerTest::TearDown();
    }

    /** A product of the current batch with files of these sizes, queued for download. */
    product::Instance& queueProduct (int id, std::initializer_list<juce::int64> sizes, bool installer = false)
    {
        auto& record = add (id, "P" + juce::String (id));
        int index = 0;
        for (auto size : sizes)
        {
            product::Filesystem::File file;
            file.name = (installer && index == 0) ? "$tmp$/setup.exe" : "file" + std::to_string (index);
            file.size = size;
            file.batch = manager->downloadBatch;
            record.files.push_back (file);
            ++index;
        }
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.add ({&record, ProductManager::QueueEntry::download});
        return record;
    }

    static void receive (product::Instance& record, size_t file, juce::int64 bytes)
    {
        record.files[file].bytesDownloaded = bytes;
    }

    std::unique_ptr<ProgressFormatter> formatter;
};

TEST_F (ProgressFormatterTest, RemainingTimeRules)
{
    struct Case
    {
        double elapsed;
        juce::uint64 received, total;
        const char* expected;
    };
    const Case cases[] = {
        {4.9, 100, 1000, "..."},      // the first five seconds
        {10, 0, 1000, "..."},         // nothing received yet: an infinite estimate
        {10, 0, 0, "---"},            // r = T = 0: not a number
        {10, 1000, 1000, "---"},      // done
        {10, 500, 1000, "< 1 min"},   // 10 s more
        {10, 1, 100000, "..."},       // about 11.6 days
        {10, 1000, 1000000, nullptr}, // 9990 s: an estimate, smoothed
    };
    for (const auto& c : cases)
    {
        formatter->smoothedRemaining = 0.0;
        const auto text = formatter->estimateRemaining (c.elapsed, c.received, c.total);
        if (c.expected != nullptr)
        {
            EXPECT_EQ (text, c.expected) << c.elapsed << " " << c.received << " " << c.total;
            EXPECT_EQ (formatter->smoothedRemaining, 0.0);
        }
        else
        {
            // Not seeded with the estimate: the first step goes 2 % of the way from 0.
            EXPECT_NEAR (formatter->smoothedRemaining, 0.02 * 9990.0, 1e-9);
            EXPECT_EQ (text, "3 minutes");
        }
    }

    // The smoothing carries on from where it stands.
    formatter->smoothedRemaining = 9000.0;
    EXPECT_EQ (formatter->estimateRemaining (10, 1000, 1000000), "2 hour 30 minutes");
    EXPECT_NEAR (formatter->smoothedRemaining, 9000.0 + 0.02 * 990.0, 1e-9);
}

TEST_F (ProgressFormatterTest, RebuildsOnlyWhenProgressMovedEnough)
{
    int calls = 0;
    juce::Component reader;
    formatter->callbacks[&reader] = [&] { ++calls; };

    // Two products: the basis is files (1 of 2000 files done would move by 0.0005 only).
    std::initializer_list<juce::int64> sizes = {10, 10, 10, 10};
    auto& first = queueProduct (1, sizes);
    queueProduct (2, {1000000});
    manager->batchStartTime = juce::Time::getCurrentTime();

    formatter->queueSizeChanged (2); // the queue grew: a rebuild
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (formatter->percentText, "0.0%");
    EXPECT_EQ (formatter->doneText, "0.00 ");
    EXPECT_EQ (formatter->totalText, "1.00 MB");
    EXPECT_EQ (formatter->remainingText, "...");
    EXPECT_TRUE (formatter->isTimerRunning());

    manager->getProduct (2).files[0].bytesDownloaded = 100000; // exactly 100000 more bytes: not enough
    formatter->progressUpdated (2);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (formatter->doneText, "0.00 ");

    manager->getProduct (2).files[0].bytesDownloaded = 100001;
    formatter->progressUpdated (2);
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (formatter->doneText, "100.00 kB");

    receive (first, 0, 10); // one of five files: progress 0.2
    formatter->progressUpdated (1);
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (formatter->percentText, "20.0%");
    EXPECT_DOUBLE_EQ (formatter->progress, 0.2);

    // The queue shrinks without progress: the readers hear of it, the texts stay.
    {
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.remove (1);
    }
    formatter->queueSizeChanged (1);
    EXPECT_EQ (calls, 4);
    EXPECT_EQ (formatter->percentText, "20.0%");
    EXPECT_EQ (formatter->lastQueueSize, 1);

    // The same again: nothing at all.
    formatter->progressUpdated (1);
    EXPECT_EQ (calls, 4);

    // An emptied queue clears every text but the speed.
    formatter->speedText = "5 MB/s";
    {
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.clear();
    }
    formatter->queueSizeChanged (0);
    EXPECT_EQ (calls, 5);
    EXPECT_TRUE (formatter->percentText.isEmpty() && formatter->doneText.isEmpty() && formatter->totalText.isEmpty() &&
                 formatter->remainingText.isEmpty());
    EXPECT_EQ (formatter->speedText, "5 MB/s");
    EXPECT_EQ (formatter->progress, 0.0);
    EXPECT_FALSE (formatter->isTimerRunning());

    formatter->callbacks.erase (&reader);
}

TEST_F (ProgressFormatterTest, OneInstallerFollowsBytes)
{
    auto& record = queueProduct (1, {1000, 3000}, true);
    receive (record, 1, 1500);
    formatter->queueSizeChanged (1);
    EXPECT_EQ (formatter->percentText, "37.5%");

    // A second product in the queue: files again (none of three done).
    queueProduct (2, {10});
    formatter->queueSizeChanged (2);
    EXPECT_EQ (formatter->percentText, "0.0%");
}

TEST_F (ProgressFormatterTest, SpeedTickSmoothsAndShowsDashWhilePaused)
{
    queueProduct (1, {10});
    manager->downloadSpeed = 2000000.0;
    formatter->timerCallback();
    EXPECT_EQ (formatter->smoothedSpeed, 2.0); // the first value is taken as it is
    EXPECT_EQ (formatter->speedText, "2.0 MB/s");

    manager->downloadSpeed = 12000000.0;
    formatter->timerCallback();
    EXPECT_NEAR (formatter->smoothedSpeed, 2.5, 1e-12);
    EXPECT_EQ (formatter->speedText, "2.5 MB/s");

    manager->pauseQueue();
    formatter->timerCallback();
    EXPECT_EQ (formatter->speedText, "-");
    EXPECT_EQ (formatter->smoothedSpeed, 0.0);

    manager->resumeQueue();
    formatter->timerCallback();
    EXPECT_EQ (formatter->smoothedSpeed, 12.0); // smoothing starts again from the first value
    EXPECT_EQ (formatter->speedText, "12 MB/s");
}

TEST_F (ProgressFormatterTest, NoUpdateFunctionRunsAfterItsComponentIsGone)
{
    // Whichever of the two comes first in the map deletes the other from its update function.
    auto a = std::make_unique<juce::Component>();
    auto b = std::make_unique<juce::Component>();
    auto* firstKey = std::min (a.get(), b.get());
    auto& second = firstKey == a.get() ? b : a;
    auto& first = firstKey == a.get() ? a : b;

    int secondCalls = 0;
    formatter->callbacks[second.get()] = [&] { ++secondCalls; };
    formatter->callbacks[first.get()] = [&]
    {
        formatter->callbacks.erase (second.get());
        second.reset();
    };

    queueProduct (1, {10});
    formatter->queueSizeChanged (1);
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (secondCalls, 0);

    formatter->callbacks.erase (first.get());
}

} // namespace
} // namespace Talmo::Test
