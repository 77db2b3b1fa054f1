#include "ImageEffects.h"

#include <cmath>
#include <vector>

namespace Talmo::Fx
{
namespace
{
// The weights r+1-|i| for i in [-r, r] sum to (r+1)^2; keeping the sum as a 32-bit count of 255s bounds the radius.
constexpr int maxRadius = 2000;

/** One pass over `count` lines of `length` values each: value j of line k sits at base + k*lineStep + j*valueStep,
    and every one of `channels` interleaved channels is blurred on its own. */
void blurLines (juce::uint8* base, int count, int length, int lineStep, int valueStep, int channels, int radius)
{
    const auto divisor = (juce::uint32) ((radius + 1) * (radius + 1));
    std::vector<juce::uint8> line ((size_t) length);

    auto at = [&] (int index) -> juce::uint32 { return line[(size_t) juce::jlimit (0, length - 1, index)]; };

    for (int k = 0; k < count; ++k)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* first = base + k * lineStep + c;
            for (int j = 0; j < length; ++j)
                line[(size_t) j] = first[j * valueStep];

            // sum: the weighted window around x; left: the values from x-r to x; right: from x+1 to x+r+1.
            // Moving one step to the right loses one weight from every value of `left` and gains one for every
            // value of `right`.
            juce::uint32 sum = 0, left = 0, right = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += (juce::uint32) (radius + 1 - std::abs (i)) * at (i);
            for (int i = -radius; i <= 0; ++i)
                left += at (i);
            for (int i = 1; i <= radius + 1; ++i)
                right += at (i);

            for (int x = 0; x < length; ++x)
            {
                first[x * valueStep] = (juce::uint8) (sum / divisor);
                sum = sum - left + right;
                left = left - at (x - radius) + at (x + 1);
                right = right - at (x + 1) + at (x + radius + 2);
            }
        }
    }
}

int clampToByte (double value)
{
    return juce::jlimit (0, 255, (int) value); // the cast cuts toward zero
}

/** Runs `change` (int& r, int& g, int& b; straight colour values) over every pixel of an ARGB or RGB image. */
template <typename Change> void changeColours (juce::Image& image, Change change)
{
    const auto format = image.getFormat();
    if (!image.isValid() || format == juce::Image::SingleChannel)
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            auto* bytes = data.getPixelPointer (x, y);
            if (format == juce::Image::RGB)
            {
                auto* pixel = reinterpret_cast<juce::PixelRGB*> (bytes);
                int r = pixel->getRed(), g = pixel->getGreen(), b = pixel->getBlue();
                change (r, g, b);
                pixel->setARGB (255, (juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
                continue;
            }

            auto* pixel = reinterpret_cast<juce::PixelARGB*> (bytes);
            const int alpha = pixel->getAlpha();
            if (alpha == 0)
                continue; // no colour to change

            // Straight values from premultiplied ones and back, each rounded to the nearest.
            auto straight = [alpha] (int v) { return juce::jmin (255, (v * 255 + alpha / 2) / alpha); };
            auto premultiplied = [alpha] (int v) { return (v * alpha + 127) / 255; };

            int r = pixel->getRed(), g = pixel->getGreen(), b = pixel->getBlue();
            if (alpha < 255)
            {
                r = straight (r);
                g = straight (g);
                b = straight (b);
            }
            change (r, g, b);
            if (alpha < 255)
            {
                r = premultiplied (r);
                g = premultiplied (g);
                b = premultiplied (b);
            }
            pixel->setARGB ((juce::uint8) alpha, (juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
        }
    }
}

double contrastFactor (double contrast)
{
    const auto f = 1.0 + contrast / 100.0;
    return f * f;
}
} // namespace

void applyContrast (juce::Image& image, double contrast)
{
    applyBrightnessContrast (image, 0.0, contrast);
}

void applyGreyScale (juce::Image& image)
{
    changeColours (image,
                   [] (int& r, int& g, int& b)
                   {
                       const auto grey =
                           (int) (std::nearbyint (0.3 * r) + std::nearbyint (0.59 * g) + std::nearbyint (0.11 * b));
                       r = g = b = juce::jmin (255, grey);
                   });
}

void applyMultiply (juce::Image& image, juce::Colour colour)
{
    const int kr = colour.getRed(), kg = colour.getGreen(), kb = colour.getBlue();
    changeColours (image,
                   [&] (int& r, int& g, int& b)
                   {
                       r = r * kr / 255;
                       g = g * kg / 255;
                       b = b * kb / 255;
                   });
}

void applyBrightnessContrast (juce::Image& image, double brightness, double contrast)
{
    const auto factor = contrastFactor (contrast);
    const auto shift = 2.55 * brightness;
    auto apply = [factor, shift] (int v) { return clampToByte (factor * (v + shift - 127.5) + 127.5); };
    changeColours (image,
                   [&] (int& r, int& g, int& b)
                   {
                       r = apply (r);
                       g = apply (g);
                       b = apply (b);
                   });
}

void stackBlur (juce::Image& image, int radius)
{
    if (radius <= 0 || !image.isValid())
        return;

    radius = juce::jmin (radius, maxRadius);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int channels = image.getFormat() == juce::Image::ARGB ? 4 : image.getFormat() == juce::Image::RGB ? 3 : 1;

    blurLines (data.data, data.height, data.width, data.lineStride, data.pixelStride, channels, radius);
    blurLines (data.data, data.width, data.height, data.pixelStride, data.lineStride, channels, radius);
}

} // namespace Talmo::Fx
