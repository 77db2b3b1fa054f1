#include "ImageEffects.h"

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
} // namespace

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
