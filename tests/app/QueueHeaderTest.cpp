/*
 * Tests the queue header on top of the product manager fixture. Each test gets a fresh progress
 * formatter and header built on the fixture's manager, and the header is sized 1000 by 40. The
 * queue helper gives the manager a product whose one file belongs to the current download batch
 * and appends it to the manager's queue under the queue lock. A test then tells the formatter that
 * the queue size changed before it inspects the header. The tests check the fixed layout, that the
 * progress bar, cancel button and progress line show only once a download is queued, and that
 * shift-clicking cancel toggles the pause without emptying the queue.
 */
#include "app/GUI_LookAndFeel.h"
#include "app/screens/GUI_QueueHeader.h"
#include "products/ProductManagerFixture.h"

namespace Talmo::Test
{
namespace
{

class QueueHeaderTest : public ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        // The formatter is made first because the header is constructed from both the manager and
        // the formatter.
        formatter = std::make_unique<ProgressFormatter> (*manager);
        header = std::make_unique<GUI_QueueHeader> (*manager, *formatter);
        header->setSize (1000, 40);
    }

    void TearDown() override
    {
        // Modifier keys are a global static; a shift left set by one test would still be held in
        // the next.
        juce::ModifierKeys::currentModifiers = {};
        // Reverse order of construction: the header, which was given the formatter, goes before
        // it.
        header.reset();
        formatter.reset();
        ProductManagerTest::TearDown();
    }

    /** A product of the current batch with one file of this size, queued as a download or a verification. */
    product::Instance& queue (int id, juce::int64 size, int kind = ProductManager::QueueEntry::download)
    {
        auto& record = add (id, "P" + juce::String (id));
        product::Filesystem::File file;
        file.name = "file";
        file.size = size;
        // Taking the manager's current batch number makes the file count toward the batch being
        // downloaded.
        file.batch = manager->downloadBatch;
        record.files.push_back (file);
        // The queue is shared under queueLock, so the entry is appended while holding it.
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.add ({&record, kind});
        return record;
    }

    std::unique_ptr<ProgressFormatter> formatter;
    std::unique_ptr<GUI_QueueHeader> header;
};

TEST_F (QueueHeaderTest, LayoutAtWidth1000)
{
    EXPECT_EQ (header->heading.getBounds(), juce::Rectangle<int> (0, 0, 471, 40));
    EXPECT_EQ (header->progressBar.getBounds(), juce::Rectangle<int> (130, 28, 780, 4));
    EXPECT_EQ (header->cancelButton.getBounds(), juce::Rectangle<int> (893, 11, 13, 13));
    EXPECT_EQ (header->heading.getText(), "Queue");
    EXPECT_EQ (header->getTitle(), "queue");
}

TEST_F (QueueHeaderTest, ProgressLineOnlyWhileDownloading)
{
    // Verifications alone: nothing but the heading.
    queue (1, 1000, ProductManager::QueueEntry::verify);
    // With only a verification queued, the header must stay at its heading; this picture is the
    // baseline for the pixel comparison below.
    formatter->queueSizeChanged (1);
    EXPECT_FALSE (header->progressBar.isVisible());
    EXPECT_FALSE (header->cancelButton.isVisible());
    const auto quiet = header->createComponentSnapshot (header->getLocalBounds());

    auto& record = queue (2, 2000000);
    // 500000 of 2000000 bytes done shows as "500.00 kB - 2.00 MB" in the expected line; the speed
    // text is set on the formatter directly rather than measured.
    record.files[0].bytesDownloaded = 500000;
    manager->batchStartTime = juce::Time::getCurrentTime();
    formatter->speedText = "5.0 MB/s";
    formatter->queueSizeChanged (2);
    EXPECT_TRUE (header->progressBar.isVisible());
    EXPECT_TRUE (header->cancelButton.isVisible());
    EXPECT_EQ (header->progressBar.progress, formatter->progress);
    EXPECT_EQ (header->createProgressLine().getText(), "Downloading  500.00 kB - 2.00 MB // ... // 5.0 MB/s");

    // The line is painted in the text area right of the heading.
    const auto busy = header->createComponentSnapshot (header->getLocalBounds());
    bool differs = false;
    // The scanned band starts just right of the bar's left edge at x 130 and stays above its top
    // at y 28, so only a change in painted text can make it differ.
    for (int x = 132; x < 400 && !differs; ++x)
        for (int y = 0; y < 26 && !differs; ++y)
            differs = busy.getPixelAt (x, y) != quiet.getPixelAt (x, y);
    EXPECT_TRUE (differs);

    // For a person to look at: the header on the page's colour.
    GUI_LookAndFeel lookAndFeel;
    // The look-and-feel is a local of this test body while the header outlives it until TearDown,
    // so it is detached again before the scope ends.
    header->setLookAndFeel (&lookAndFeel);
    juce::Image page (juce::Image::RGB, 1000, 40, true);
    {
        juce::Graphics g (page);
        g.fillAll (juce::Colour (0xff191f26));
        g.drawImageAt (header->createComponentSnapshot (header->getLocalBounds()), 0, 0);
    }
    header->setLookAndFeel (nullptr);
    const auto file = juce::File (TALMO_BINARY_DIR).getChildFile ("screenshots/queue-header.png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // juce::FileOutputStream appends to an existing file, so the old picture is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (page, out));
}

TEST_F (QueueHeaderTest, ShiftClickPausesAndResumesWithoutAsking)
{
    queue (1, 1000);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // With shift held, each click toggles the pause directly: pause first, then resume.
    header->cancelClicked();
    EXPECT_TRUE (manager->isQueuePaused());
    header->cancelClicked();
    EXPECT_FALSE (manager->isQueuePaused());
    // Neither click removed the entry.
    EXPECT_EQ (manager->getQueueSize(), 1);
}

} // namespace
} // namespace Talmo::Test
