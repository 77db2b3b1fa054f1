/*
 * Tests readPictureSize, which reads a picture's width and height from the header bytes in a
 * stream. Real pictures come from the JUCE PNG and JPEG writers and from the libwebp encoders.
 * Crafted headers push sizes to the edges of each format's fields, and other formats or broken or
 * cut-off headers must give no value at all. Small helpers build byte blocks by joining pieces, so
 * each crafted case reads as a prefix followed by its fields.
 */
#include <gtest/gtest.h>
#include <webp/encode.h>

#include "core/PictureSize.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
std::optional<Talmo::PictureSize> sizeOf (const juce::MemoryBlock& bytes)
{
    // false: the stream reads the block in place rather than keeping its own copy, so the block
    // must outlive the stream, as it does here.
    juce::MemoryInputStream stream (bytes, false);
    return Talmo::readPictureSize (stream);
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    // Each value adds exactly one byte, so a case can lay out multi-byte fields byte by byte in
    // whatever order its format uses.
    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte
    return block;
}

// a is taken by value, so chains such as png + bytesOf (...) + text (...) build a new block from
// left to right.
juce::MemoryBlock operator+ (juce::MemoryBlock a, const juce::MemoryBlock& b)
{
    a.append (b.getData(), b.getSize());
    return a;
}

juce::MemoryBlock text (const char* t)
{
    // Copies the characters without the terminating zero.
    return juce::MemoryBlock (t, std::strlen (t));
}

juce::MemoryBlock written (juce::ImageFileFormat&& format, int w, int h)
{
    // A blank image; only its size matters to the reader.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

juce::MemoryBlock webp (int w, int h, bool lossless)
{
    // Four bytes per RGBA pixel, all set to 200; w * 4 is the row stride passed to the encoder.
    std::vector<uint8_t> rgba ((size_t) (w * h * 4), 200);
    uint8_t* output = nullptr;
    const auto size = lossless ? WebPEncodeLosslessRGBA (rgba.data(), w, h, w * 4, &output)
                               : WebPEncodeRGBA (rgba.data(), w, h, w * 4, 80, &output);
    // Copies the encoder's buffer so it can be released at once. A failed encode returns size 0,
    // gives an empty block and so fails at has_value.
    juce::MemoryBlock block (output, size);
    WebPFree (output);
    return block;
}

struct SizeCase
{
    const char* name;
    juce::MemoryBlock bytes;
    // 64-bit so that sizes past 31 bits, as in the crafted PNG case, compare exactly.
    juce::int64 width, height;
};

void expectSizes (const std::vector<SizeCase>& cases)
{
    for (const auto& c : cases)
    {
        const auto size = sizeOf (c.bytes);
        // An ASSERT in a helper returns only from expectSizes, so one missing size skips the
        // remaining cases of that list.
        ASSERT_TRUE (size.has_value()) << c.name;
        EXPECT_EQ (size->width, c.width) << c.name;
        EXPECT_EQ (size->height, c.height) << c.name;
    }
}

const auto png = bytesOf ({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a});
// Prefixes shared by the crafted cases. The RIFF length field is left at zero, so the reader must
// not depend on it.
const auto riff = text ("RIFF") + bytesOf ({0, 0, 0, 0}) + text ("WEBP");
} // namespace

TEST (PictureSize, ReadsTheSizeOfRealPicturesOfEveryFormat)
{
    expectSizes ({
        {"PNG", written (juce::PNGImageFormat(), 5, 3), 5, 3},
        {"JPEG (a JFIF segment before the frame)", written (juce::JPEGImageFormat(), 7, 4), 7, 4},
        {"WebP lossless", webp (9, 2, true), 9, 2},
        {"WebP lossy", webp (33, 17, false), 33, 17},
    });
}

TEST (PictureSize, ReadsHugeSizesFromCraftedHeaders)
{
    // Each case sets its fields near their limits. The PNG width past 31 bits must come back
    // unsigned as 4294967295, not as a negative number.
    expectSizes ({
        {"PNG", png + bytesOf ({0, 0, 0, 13}) + text ("IHDR") + bytesOf ({0x7f, 0xff, 0xff, 0xff, 0, 0, 0x10, 0x01}),
         0x7fffffff, 4097},
        {"PNG, width beyond 31 bits",
         png + bytesOf ({0, 0, 0, 13}) + text ("IHDR") + bytesOf ({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1}), 0xffffffffLL,
         1},
        {"GIF", text ("GIF89a") + bytesOf ({0x01, 0x10, 0x02, 0x00}), 4097, 2},
        {"JPEG, fill bytes and segments before the frame",
         bytesOf ({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x04, 0xaa, 0xbb, 0xff, 0xff, 0xc2, 0x00, 0x11, 0x08, 0xff, 0xff, 0x10,
                   0x01}),
         4097, 65535},
        {"WebP lossy", riff + text ("VP8 ") + bytesOf ({0, 0, 0, 0, 0, 0, 0, 0x9d, 0x01, 0x2a, 0xff, 0x3f, 0x01, 0x10}),
         16383, 4097},
        {"WebP lossless", riff + text ("VP8L") + bytesOf ({0, 0, 0, 0, 0x2f, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0, 0}),
         4097, 1},
        {"WebP extended",
         riff + text ("VP8X") + bytesOf ({10, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x00, 0x10, 0x00}), 16777216,
         4097},
    });
}

TEST (PictureSize, NothingForOtherFormatsAndBrokenHeaders)
{
    // Each input must give no value rather than a guess: zero sizes, cut-off fields, a JPEG that
    // reaches its end or scan data before any frame, segment lengths that run past the data or are
    // too short to be valid, and RIFF chunks that hold no picture.
    const std::pair<const char*, juce::MemoryBlock> cases[]{
        {"empty", {}},
        {"a bitmap", text ("BM") + bytesOf ({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"SVG", text ("<svg xmlns='http://www.w3.org/2000/svg'/>")},
        {"PNG cut short", png + bytesOf ({0, 0, 0, 13}) + text ("IHDR") + bytesOf ({0, 0})},
        {"PNG without IHDR first", png + bytesOf ({0, 0, 0, 13}) + text ("IDAT") + bytesOf ({0, 0, 0, 1, 0, 0, 0, 1})},
        {"PNG of width 0", png + bytesOf ({0, 0, 0, 13}) + text ("IHDR") + bytesOf ({0, 0, 0, 0, 0, 0, 0, 1})},
        {"GIF cut short", text ("GIF87a") + bytesOf ({1})},
        {"JPEG ending before a frame", bytesOf ({0xff, 0xd8, 0xff, 0xd9})},
        {"JPEG with scan data before a frame", bytesOf ({0xff, 0xd8, 0xff, 0xda, 0x00, 0x02})},
        {"JPEG with a segment longer than the file", bytesOf ({0xff, 0xd8, 0xff, 0xe0, 0x7f, 0xff, 0x00})},
        {"JPEG with a bad segment length", bytesOf ({0xff, 0xd8, 0xff, 0xe0, 0x00, 0x01, 0xff, 0xc0})},
        {"JPEG of height 0 (size given later)",
         bytesOf ({0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x00, 0x00, 0x10})},
        {"WebP with an unknown chunk", riff + text ("ALPH") + bytesOf ({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"WebP lossy without start code", riff + text ("VP8 ") + bytesOf ({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0})},
        {"RIFF of another kind", text ("RIFF") + bytesOf ({0, 0, 0, 0}) + text ("WAVEfmt ") +
                                     bytesOf ({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE (sizeOf (bytes).has_value()) << name;
}
