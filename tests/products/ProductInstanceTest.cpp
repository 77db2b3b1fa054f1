/*
 * Checks product::Instance on its own. A default record is idle, of unknown status, visible and
 * empty. Move assignment carries every field to the target and leaves the source's string,
 * containers and image empty. The record also has alias fields, checked here through taskProgress
 * and imagesLoaded.
 */
#include <gtest/gtest.h>

#include "products/ProductInstance.h"

namespace
{

TEST (ProductInstance, DefaultRecordIsIdleUnknownVisibleAndEmpty)
{
    product::Instance record;
    EXPECT_EQ (record.status, product::unknown);
    EXPECT_TRUE (record.isIdle());
    EXPECT_TRUE (record.visible);
    EXPECT_TRUE (record.version.empty());
    EXPECT_EQ (record.primaryColour.getARGB(), 0u);
    EXPECT_FALSE (record.fileListBusy);
    for (const auto& image : record.images)
        EXPECT_TRUE (image.isNull());
}

TEST (ProductInstance, MoveTakesEverythingAndLeavesTheSourceEmpty)
{
    product::Instance source;
    source.id = 7;
    source.status = product::outdated;
    source.activity = product::downloading;
    source.completion = 0.5;
    source.verifyProgress = 0.25;
    source.displayName = "Seven";
    source.family = "Alpha";
    source.requirements = {1, 2};
    source.files.resize (3);
    source.files[1].bytesDownloaded = 99;
    source.urls[5] = "https://x/5";
    source.fileListBusy = true;
    source.images[2] = juce::Image (juce::Image::ARGB, 4, 4, true);

    product::Instance target;
    // Assigning into an existing record exercises move assignment, not the move constructor.
    target = std::move (source);

    EXPECT_EQ (target.id, 7);
    EXPECT_EQ (target.status, product::outdated);
    EXPECT_EQ (target.activity, product::downloading);
    EXPECT_DOUBLE_EQ (target.completion, 0.5);
    EXPECT_DOUBLE_EQ (target.taskProgress, 0.25); // the screens' name reads the same value
    EXPECT_EQ (target.displayName, "Seven");
    EXPECT_EQ (target.files.size(), 3u);
    EXPECT_EQ (target.files[1].bytesDownloaded, 99);
    EXPECT_EQ (target.urls.at (5), "https://x/5");
    EXPECT_TRUE (target.fileListBusy);
    EXPECT_FALSE (target.images[2].isNull());

    EXPECT_TRUE (source.displayName.isEmpty());
    EXPECT_TRUE (source.family.empty());
    EXPECT_TRUE (source.requirements.empty());
    EXPECT_TRUE (source.files.empty());
    EXPECT_TRUE (source.urls.empty());
    EXPECT_TRUE (source.images[2].isNull());

    // The alias fields stay bound to their own record after a move.
    target.iconsReady = true;
    // Setting iconsReady on the target shows in the target's imagesLoaded and not in the source's.
    EXPECT_TRUE (target.imagesLoaded);
    EXPECT_FALSE (source.imagesLoaded);
}

} // namespace
