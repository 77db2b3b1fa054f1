/*
 * Checks that `GUI_IconLoader::fitImages` shrinks the images from `makeImages` to the sizes the
 * product cards draw them at. The first four images are fitted to the card's largest picture side
 * and the last two to its resting shadow side, keeping their shape and colour. Images already
 * small enough, or given a side of 0, come back as the same image objects. An empty source gives
 * only invalid images.
 */
#include "app/screens/GUI_IconLoader.h"
#include "app/screens/GUI_ProductCard.h"

#include <gtest/gtest.h>

namespace
{

juce::Image solid (juce::Colour colour, int width, int height)
{
    // A software image, so pixels can be read back with `getPixelAt`.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

TEST (IconLoaderFit, ImagesAreKeptAtTheSizesTheCardsDrawThem)
{
    const juce::Colour orange (200, 100, 50);
    const auto images = GUI_IconLoader::makeImages (solid (orange, 256, 128));
    const auto picture = GUI_ProductCard::getLargestPictureSide(), shadow = GUI_ProductCard::getRestingShadowSide();
    EXPECT_EQ (picture, 109); // 125 less 2 x 6.6 %
    EXPECT_EQ (shadow, 125);

    // A 256 by 128 source becomes 109 wide and about 54 high, keeping its 2:1 shape.
    const auto fitted = GUI_IconLoader::fitImages (images, picture, shadow);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fitted[i].getWidth(), picture) << i;
        EXPECT_NEAR (fitted[i].getHeight(), picture / 2, 1) << i; // the shape is kept
        // The middle of the fitted image is compared with the middle of the source, showing the
        // colour survives scaling.
        const auto middle = fitted[i].getPixelAt (54, 27), before = images[i].getPixelAt (128, 64);
        EXPECT_NEAR (middle.getRed(), before.getRed(), 2) << i;
        EXPECT_NEAR (middle.getGreen(), before.getGreen(), 2) << i;
        EXPECT_NEAR (middle.getAlpha(), before.getAlpha(), 2) << i;
    }
    for (size_t i = 4; i < 6; ++i)
        EXPECT_EQ (fitted[i].getWidth(), shadow) << i; // 376 wide before

    // Smaller images, and a side of 0, stay as they are: the very same images.
    const auto small = GUI_IconLoader::makeImages (solid (orange, 30, 20));
    const auto keptSmall = GUI_IconLoader::fitImages (small, picture, shadow);
    const auto keptWhole = GUI_IconLoader::fitImages (images, 0, 0);
    for (size_t i = 0; i < 4; ++i)
    {
        // Compared with `==`, which holds only for the same image object; an equal-looking copy
        // would fail.
        EXPECT_TRUE (keptSmall[i] == small[i]) << i;
        EXPECT_TRUE (keptWhole[i] == images[i]) << i;
    }
    // Fitting nothing still yields a full set of images, each of them invalid.
    for (const auto& image : GUI_IconLoader::fitImages ({}, picture, shadow))
        EXPECT_FALSE (image.isValid());
}

} // namespace
