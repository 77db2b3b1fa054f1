#include "core/PictureSize.h"

#include <cstring>

namespace Talmo
{

namespace
{
bool readBytes (juce::InputStream& input, void* destination, int count)
{
    return input.read (destination, count) == count;
}

bool startsWith (const juce::uint8* bytes, const char* text)
{
    return std::memcmp (bytes, text, std::strlen (text)) == 0;
}

std::optional<PictureSize> sizeIfUsable (juce::int64 width, juce::int64 height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return PictureSize{width, height};
}

// Signature, then the first chunk, which must be IHDR: length, "IHDR", width and height big-endian.
std::optional<PictureSize> readPng (juce::InputStream& input)
{
    juce::uint8 chunk[16];
    if (!readBytes (input, chunk, 16) || !startsWith (chunk + 4, "IHDR"))
        return std::nullopt;
    return sizeIfUsable (juce::ByteOrder::bigEndianInt (chunk + 8), juce::ByteOrder::bigEndianInt (chunk + 12));
}

// "GIF87a" or "GIF89a", then the logical screen's width and height, little-endian: the frames are drawn into it.
std::optional<PictureSize> readGif (juce::InputStream& input)
{
    juce::uint8 screen[4];
    if (!readBytes (input, screen, 4))
        return std::nullopt;
    return sizeIfUsable (juce::ByteOrder::littleEndianShort (screen), juce::ByteOrder::littleEndianShort (screen + 2));
}

// The segments after the start marker up to the first start-of-frame, which holds height and width.
std::optional<PictureSize> readJpeg (juce::InputStream& input)
{
    for (;;)
    {
        juce::uint8 byte = 0;
        do
            if (!readBytes (input, &byte, 1))
                return std::nullopt;
        while (byte != 0xff);

        juce::uint8 marker = 0xff;
        while (marker == 0xff) // fill bytes
            if (!readBytes (input, &marker, 1))
                return std::nullopt;
        if (marker == 0xd9 || marker == 0xda) // end of picture, or scan data before any frame
            return std::nullopt;
        if (marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) // markers without a length
            continue;

        juce::uint8 lengthBytes[2];
        if (!readBytes (input, lengthBytes, 2))
            return std::nullopt;
        const int length = juce::ByteOrder::bigEndianShort (lengthBytes) & 0xffff;
        if (length < 2)
            return std::nullopt;

        const bool startOfFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            juce::uint8 frame[5]; // precision, height, width
            if (length < 7 || !readBytes (input, frame, 5))
                return std::nullopt;
            return sizeIfUsable (juce::ByteOrder::bigEndianShort (frame + 3) & 0xffff,
                                 juce::ByteOrder::bigEndianShort (frame + 1) & 0xffff);
        }

        input.skipNextBytes (length - 2);
    }
}

// "RIFF", size, "WEBP", then the first chunk: a plain lossy or lossless picture, or the extended header's canvas.
std::optional<PictureSize> readWebp (juce::InputStream& input)
{
    juce::uint8 chunk[22]; // rest of the RIFF header (4), chunk name (4) and size (4), the first 10 bytes of data
    if (!readBytes (input, chunk, 22) || !startsWith (chunk, "WEBP"))
        return std::nullopt;
    const auto* data = chunk + 12;

    if (startsWith (chunk + 4, "VP8 "))
    {
        // Frame tag (3), start code 9d 01 2a, then 14-bit width and height.
        if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a)
            return std::nullopt;
        return sizeIfUsable (juce::ByteOrder::littleEndianShort (data + 6) & 0x3fff,
                             juce::ByteOrder::littleEndianShort (data + 8) & 0x3fff);
    }
    if (startsWith (chunk + 4, "VP8L"))
    {
        // Signature 0x2f, then width - 1 and height - 1 in 14 bits each.
        if (data[0] != 0x2f)
            return std::nullopt;
        const auto bits = juce::ByteOrder::littleEndianInt (data + 1);
        return sizeIfUsable ((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (startsWith (chunk + 4, "VP8X"))
    {
        // Flags and reserved bytes (4), then canvas width - 1 and height - 1 in 24 bits each.
        return sizeIfUsable ((juce::ByteOrder::littleEndian24Bit (data + 4) & 0xffffff) + 1,
                             (juce::ByteOrder::littleEndian24Bit (data + 7) & 0xffffff) + 1);
    }
    return std::nullopt;
}
} // namespace

std::optional<PictureSize> readPictureSize (juce::InputStream& input)
{
    juce::uint8 start[8];
    if (!readBytes (input, start, 2))
        return std::nullopt;

    if (start[0] == 0xff && start[1] == 0xd8)
        return readJpeg (input);

    if (!readBytes (input, start + 2, 4))
        return std::nullopt;
    if (startsWith (start, "GIF87a") || startsWith (start, "GIF89a"))
        return readGif (input);

    if (!readBytes (input, start + 6, 2))
        return std::nullopt;
    if (startsWith (start, "\x89PNG\r\n\x1a\n"))
        return readPng (input);
    if (startsWith (start, "RIFF"))
        return readWebp (input);
    return std::nullopt;
}

} // namespace Talmo
