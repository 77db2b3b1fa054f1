// The colour effects against values worked out by hand from their formulas.
#include <gtest/gtest.h>

#include "core/platform/ImageEffects.h"

#include <array>
#include <functional>

namespace
{
using Rgb = std::array<int, 3>;

// One effect with its input row and the row expected after it; input and expected pixels pair up
// by position.
struct Case
{
    const char* name;
    std::function<void (juce::Image&)> effect;
    std::vector<Rgb> input, expected;
};

// Builds a one-row software image, cleared first, with one opaque pixel per entry; the channels
// are cast straight to uint8, so entries must lie in 0 to 255.
juce::Image imageOf (const std::vector<Rgb>& pixels, juce::Image::PixelFormat format)
{
    juce::Image image (format, (int) pixels.size(), 1, true, juce::SoftwareImageType());
    for (size_t i = 0; i < pixels.size(); ++i)
        image.setPixelAt (
            (int) i, 0,
            juce::Colour ((juce::uint8) pixels[i][0], (juce::uint8) pixels[i][1], (juce::uint8) pixels[i][2]));
    return image;
}

std::vector<Rgb> pixelsOf (const juce::Image& image)
{
    std::vector<Rgb> result;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto c = image.getPixelAt (x, 0);
        result.push_back ({c.getRed(), c.getGreen(), c.getBlue()});
        // Every effect must leave opaque input opaque, so each pixel read back is also checked for
        // full alpha.
        EXPECT_EQ (c.getAlpha(), 255);
    }
    return result;
}

const std::vector<Case>& cases()
{
    // Expected values are the formula's result truncated and then kept within 0 to 255: with
    // contrast 20, 50 gives 1.44 x -77.5 + 127.5 = 15.9, so 15, and 255 gives 311.1, so 255.
    static const std::vector<Case> table{
        // (1 + c/100)^2 (v - 127.5) + 127.5, cut: with c = 20, 1.44 (v - 127.5) + 127.5
        {"contrast 20",
         [] (juce::Image& i) { Talmo::Fx::applyContrast (i, 20); },
         {{0, 50, 100}, {128, 200, 255}, {127, 127, 127}},
         {{0, 15, 87}, {128, 231, 255}, {126, 126, 126}}},
        // c = -50: 0.25 (v - 127.5) + 127.5
        {"contrast -50", [] (juce::Image& i) { Talmo::Fx::applyContrast (i, -50); }, {{0, 100, 255}}, {{95, 120, 159}}},
        {"contrast 0", [] (juce::Image& i) { Talmo::Fx::applyContrast (i, 0); }, {{0, 37, 255}}, {{0, 37, 255}}},
        // round(0.3 r) + round(0.59 g) + round(0.11 b), halves to even: 76.5 -> 76, 4.5 -> 4, 5.5 -> 6
        {"grey",
         [] (juce::Image& i) { Talmo::Fx::applyGreyScale (i); },
         {{255, 255, 255}, {15, 0, 0}, {10, 20, 30}, {200, 100, 50}, {0, 0, 0}},
         {{254, 254, 254}, {4, 4, 4}, {18, 18, 18}, {125, 125, 125}, {0, 0, 0}}},
        // v k / 255 with k = 0x94, 0xaa, 0xc2 (148, 170, 194)
        {"multiply",
         [] (juce::Image& i) { Talmo::Fx::applyMultiply (i, juce::Colour (0xff94aac2)); },
         {{255, 255, 255}, {100, 50, 0}, {1, 1, 1}},
         {{148, 170, 194}, {58, 33, 0}, {0, 0, 0}}},
        {"multiply ignores the colour's alpha",
         [] (juce::Image& i) { Talmo::Fx::applyMultiply (i, juce::Colour (0x1094aac2)); },
         {{255, 255, 255}},
         {{148, 170, 194}}},
        // b = 10, c = 20: 1.44 (v + 25.5 - 127.5) + 127.5
        {"brightness 10 contrast 20",
         [] (juce::Image& i) { Talmo::Fx::applyBrightnessContrast (i, 10, 20); },
         {{100, 0, 200}, {150, 60, 128}},
         {{124, 0, 255}, {196, 67, 164}}},
        // b = -20, c = 0: v - 51
        {"brightness -20",
         [] (juce::Image& i) { Talmo::Fx::applyBrightnessContrast (i, -20, 0); },
         {{100, 30, 255}},
         {{49, 0, 204}}},
    };
    return table;
}
} // namespace

// Each case runs once per colour format, so ARGB and RGB images must give the same numbers;
// SCOPED_TRACE names the case and format in any failure.
TEST (ColourEffects, OpaquePixelsFollowTheFormulas)
{
    for (const auto& c : cases())
    {
        for (auto format : {juce::Image::ARGB, juce::Image::RGB})
        {
            SCOPED_TRACE (juce::String (c.name) + (format == juce::Image::ARGB ? " ARGB" : " RGB"));
            auto image = imageOf (c.input, format);
            c.effect (image);
            EXPECT_EQ (pixelsOf (image), c.expected);
        }
    }
}

// A pixel with alpha below 255 is stored premultiplied, so the effect has to act on its colour as
// if opaque and then scale back by its alpha; a fully transparent pixel must stay all zero.
TEST (ColourEffects, TranslucentPixelsAreChangedAsTheirOwnColourAndKeepTheirAlpha)
{
    juce::Image image (juce::Image::ARGB, 2, 1, true, juce::SoftwareImageType());
    {
        // The scope ends this write access before the effect opens the image itself.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        // Premultiplied: alpha 128 over the colour (128, 64, 0); the second pixel fully transparent.
        reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (0, 0))->setARGB (128, 64, 32, 0);
    }

    Talmo::Fx::applyGreyScale (image);

    // round(0.3 x 128) + round(0.59 x 64) + 0 = 38 + 38 = 76, premultiplied by 128/255: 38.
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto* first = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (0, 0));
    EXPECT_EQ (first->getAlpha(), 128);
    EXPECT_EQ (first->getRed(), 38);
    EXPECT_EQ (first->getGreen(), 38);
    EXPECT_EQ (first->getBlue(), 38);
    // The second pixel was cleared to zero on creation and must not gain colour from the effect.
    EXPECT_EQ (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (1, 0))->getNativeARGB(), 0u);
}

// A single-channel mask has no colour and a null image has no pixels: every effect in the table
// must leave the mask's alpha as it was and the null image invalid.
TEST (ColourEffects, ImagesWithoutColourAreLeftAlone)
{
    juce::Image mask (juce::Image::SingleChannel, 1, 1, true, juce::SoftwareImageType());
    mask.setPixelAt (0, 0, juce::Colours::white.withAlpha ((juce::uint8) 77));
    juce::Image none;
    for (const auto& c : cases())
    {
        c.effect (mask);
        c.effect (none);
    }
    EXPECT_EQ (mask.getPixelAt (0, 0).getAlpha(), 77);
    EXPECT_FALSE (none.isValid());
}
