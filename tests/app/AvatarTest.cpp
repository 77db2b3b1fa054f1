#include "app/screens/GUI_Avatar.h"

#include <gtest/gtest.h>

namespace
{
juce::Image paint (GUI_Avatar& avatar, bool highlighted)
{
    juce::Image image (juce::Image::ARGB, 49, 49, true);
    juce::Graphics g (image);
    avatar.paintButton (g, highlighted, false);
    return image;
}

TEST (Avatar, RingAloneWithoutAPictureAndTheContrastCopyUnderTheMouse)
{
    GUI_Avatar avatar;
    avatar.setSize (49, 49);
    EXPECT_EQ (avatar.getButtonText(), "user menu");

    // No picture: the ring, nothing inside it.
    for (bool highlighted : {false, true})
    {
        const auto image = paint (avatar, highlighted);
        EXPECT_EQ (image.getPixelAt (24, 24).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (24, 1).getARGB(), GUI_Avatar::ringColour);
        EXPECT_EQ (image.getPixelAt (47, 24).getARGB(), GUI_Avatar::ringColour);
    }

    juce::Image picture (juce::Image::ARGB, 20, 10, true);
    picture.clear (picture.getBounds(), juce::Colour (0xff5070a0));
    avatar.setPicture (picture);
    ASSERT_TRUE (avatar.highlightedPicture.isValid());

    const auto plain = paint (avatar, false);
    const auto hovered = paint (avatar, true);
    EXPECT_EQ (plain.getPixelAt (24, 24).getARGB(), 0xff5070a0u);
    EXPECT_NE (hovered.getPixelAt (24, 24).getARGB(), 0xff5070a0u) << "the contrast-raised copy";
    EXPECT_EQ (hovered.getPixelAt (24, 24).getARGB(), avatar.highlightedPicture.getPixelAt (10, 5).getARGB());
    // Scaled to fit and centred: a wide picture leaves the top and bottom of the circle empty.
    EXPECT_EQ (plain.getPixelAt (24, 10).getAlpha(), 0);
    // Clipped to the circle: the corners of the inner square stay empty.
    EXPECT_EQ (plain.getPixelAt (5, 16).getAlpha(), 0);
    EXPECT_EQ (plain.getPixelAt (24, 24).getAlpha(), 255);

    // An unreadable file leaves both pictures empty.
    avatar.setPicture ({});
    EXPECT_FALSE (avatar.picture.isValid() || avatar.highlightedPicture.isValid());
}
} // namespace
