/*
 * Reads WebP pictures for JUCE: canUnderstand checks the RIFF/WEBP header, and decodeImage reads
 * the whole stream, decodes it into an ARGB image and premultiplies its pixels.
 */
#include "core/WebPImageFormat.h"

#include <cstring>
#include <webp/decode.h>

namespace Talmo
{

bool WebPImageFormat::canUnderstand (juce::InputStream& input)
{
    char header[12] = {};
    // Anything shorter than the 12-byte header, such as an empty stream, is rejected.
    if (input.read (header, sizeof (header)) != (int) sizeof (header))
        return false;
    return std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WEBP", 4) == 0;
}

juce::Image WebPImageFormat::decodeImage (juce::InputStream& input)
{
    juce::MemoryBlock data;
    input.readIntoMemoryBlock (data);

    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    int width = 0, height = 0;
    // A header libwebp cannot parse, or a zero or negative size, gives an empty image.
    if (WebPGetInfo (bytes, data.getSize(), &width, &height) == 0 || width <= 0 || height <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        // JUCE keeps ARGB pixels premultiplied, in BGRA byte order on this (little-endian) machine.
        if (WebPDecodeBGRAInto (bytes, data.getSize(), pixels.data, (size_t) pixels.lineStride * (size_t) height,
                                pixels.lineStride) == nullptr)
            return {};

        // libwebp writes straight alpha, so each pixel is premultiplied in place before the
        // BitmapData scope ends.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
    }
    return image;
}

} // namespace Talmo
