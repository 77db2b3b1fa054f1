// The stack blur against a plain two-pass triangle-weighted average, on every image format and at the edges.
#include <gtest/gtest.h>

#include "core/platform/ImageEffects.h"

namespace
{
// Bytes per pixel for the three formats the tests use: 4 for ARGB, 3 for RGB and 1 otherwise.
int channelsOf (const juce::Image& image)
{
    return image.getFormat() == juce::Image::ARGB ? 4 : image.getFormat() == juce::Image::RGB ? 3 : 1;
}

// Flattens the bytes row by row, pixel by pixel, channel by channel in memory order, the layout
// referenceBlur indexes as (y * w + x) * channels + c.
std::vector<int> readBytes (const juce::Image& image)
{
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const int channels = channelsOf (image);
    std::vector<int> out;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            for (int c = 0; c < channels; ++c)
                out.push_back (data.getPixelPointer (x, y)[c]);
    return out;
}

// The definition, slowly: each value is sum((r+1-|i|) * v[clamp(x+i)]) / (r+1)^2, truncated, rows then columns.
std::vector<int> referenceBlur (std::vector<int> v, int w, int h, int channels, int r)
{
    auto pass = [&] (bool alongRows)
    {
        // Each pass reads a copy, so every output uses only values from before that pass; reading
        // v itself would feed already blurred neighbours into later pixels.
        auto src = v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    long sum = 0;
                    for (int i = -r; i <= r; ++i)
                    {
                        // Taps past an edge repeat the edge pixel, which is how a radius larger
                        // than the image, as in the 6x5 case with radius 20, still has values.
                        const int sx = alongRows ? juce::jlimit (0, w - 1, x + i) : x;
                        const int sy = alongRows ? y : juce::jlimit (0, h - 1, y + i);
                        sum += (r + 1 - std::abs (i)) * src[(size_t) ((sy * w + sx) * channels + c)];
                    }
                    // The weights sum to (r + 1)^2, so this is a weighted mean: with r = 1 the
                    // weights are 1, 2, 1 over 4, and 3, 6, 9 gives (3 + 12 + 9) / 4 = 6.
                    // Truncating after each pass means rows are rounded before columns are summed.
                    v[(size_t) ((y * w + x) * channels + c)] = (int) (sum / ((r + 1) * (r + 1)));
                }
    };
    pass (true);
    pass (false);
    return v;
}

juce::Image makeImage (juce::Image::PixelFormat format, int w, int h, juce::Random& random)
{
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            if (format == juce::Image::ARGB)
            {
                // Premultiplied: no colour channel above the alpha.
                const auto alpha = (juce::uint8) random.nextInt (256);
                // Byte 3 is taken as alpha here and in the premultiplied check of the impulse
                // test.
                p[3] = alpha;
                for (int c = 0; c < 3; ++c)
                    p[c] = (juce::uint8) random.nextInt (alpha + 1);
            }
            else
            {
                for (int c = 0; c < channelsOf (image); ++c)
                    p[c] = (juce::uint8) random.nextInt (256);
            }
        }
    return image;
}

TEST (StackBlur, MatchesTheReferenceForEveryFormatSizeAndRadius)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int w, h, radius;
    };
    const Case cases[] = {
        {juce::Image::ARGB, 17, 9, 1},          {juce::Image::ARGB, 31, 23, 5},
        {juce::Image::RGB, 20, 13, 3},          {juce::Image::SingleChannel, 40, 30, 10},
        {juce::Image::SingleChannel, 1, 1, 4},  {juce::Image::ARGB, 6, 5, 20}, // radius beyond the image
        {juce::Image::SingleChannel, 64, 2, 7},
    };
    // A fixed seed makes every run draw the same images, so a failure can be reproduced.
    juce::Random random (42);
    for (const auto& c : cases)
    {
        auto image = makeImage (c.format, c.w, c.h, random);
        const auto expected = referenceBlur (readBytes (image), c.w, c.h, channelsOf (image), c.radius);
        Talmo::Fx::stackBlur (image, c.radius);
        EXPECT_EQ (readBytes (image), expected)
            << "format " << (int) c.format << " " << c.w << "x" << c.h << " r " << c.radius;
    }
}

TEST (StackBlur, SpreadsAnImpulseSymmetricallyAndKeepsAlphaConsistent)
{
    juce::Image image (juce::Image::ARGB, 21, 21, true, juce::SoftwareImageType());
    image.setPixelAt (10, 10, juce::Colours::white);
    Talmo::Fx::stackBlur (image, 3);

    // A white pixel blurred with radius 3: each axis spreads it with weights 1, 2, 3, 4, 3, 2, 1.
    const auto centre = image.getPixelAt (10, 10).getAlpha();
    EXPECT_GT (centre, 0);
    for (int d = 1; d <= 3; ++d)
    {
        const auto a = image.getPixelAt (10 + d, 10).getAlpha();
        EXPECT_EQ (a, image.getPixelAt (10 - d, 10).getAlpha());
        EXPECT_EQ (a, image.getPixelAt (10, 10 + d).getAlpha());
        EXPECT_LT (a, centre);
    }
    // At distance 4 the weight r + 1 - 4 is 0, and (14, 14) is 4 away on both axes.
    EXPECT_EQ (image.getPixelAt (10 + 4, 10).getAlpha(), 0); // nothing beyond the radius
    EXPECT_EQ (image.getPixelAt (14, 14).getAlpha(), 0);

    // Premultiplied data stays valid: no colour channel exceeds the alpha anywhere.
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            EXPECT_LE (juce::jmax (p[0], p[1], p[2]), p[3]);
        }
}

// A radius of 0 or below must leave every byte as it was, and blurring a null image must neither
// fail nor make it valid.
TEST (StackBlur, NonPositiveRadiusAndNullImageChangeNothing)
{
    juce::Random random (7);
    auto image = makeImage (juce::Image::ARGB, 9, 9, random);
    const auto before = readBytes (image);
    Talmo::Fx::stackBlur (image, 0);
    Talmo::Fx::stackBlur (image, -3);
    EXPECT_EQ (readBytes (image), before);

    juce::Image null;
    Talmo::Fx::stackBlur (null, 5);
    EXPECT_FALSE (null.isValid());
}
} // namespace
