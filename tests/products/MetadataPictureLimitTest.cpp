/*
 * Checks that Metadata::loadPicture refuses any picture more than 4096 pixels on a side, and keeps
 * the exact size of those at or under it. One test uses real PNG, WebP and JPEG files written on
 * the fly. The other uses a PNG whose header alone claims a huge size. The helper writes a blank
 * picture in the format its file extension picks, and each test loads it back.
 */
#include <gtest/gtest.h>
#include <webp/encode.h>

#include "products/Metadata.h"
#include "support/TestSandbox.h"

namespace
{
// Picks the encoder by extension: .webp goes to libwebp's lossless RGBA encoder, .png to JUCE's
// PNG writer, and anything else to JPEG. The bytes then replace the file, which is returned so a
// call can be passed straight to loadPicture.
juce::File writePicture (const juce::File& file, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::MemoryOutputStream out;
    if (file.hasFileExtension ("webp"))
    {
        // Rows are packed, so the stride is w * 4 and the buffer holds w * h * 4 bytes, all set to
        // 90; a 1 x 4097 case needs 16388 bytes.
        std::vector<uint8_t> rgba ((size_t) (w * h * 4), 90);
        uint8_t* encoded = nullptr;
        const auto size = WebPEncodeLosslessRGBA (rgba.data(), w, h, w * 4, &encoded);
        out.write (encoded, size);
        // libwebp allocates the encoded buffer, so it is released with WebPFree once the stream
        // has its copy.
        WebPFree (encoded);
    }
    else if (file.hasFileExtension ("png"))
        juce::PNGImageFormat().writeImageToStream (image, out);
    else
        juce::JPEGImageFormat().writeImageToStream (image, out);

    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}
} // namespace

TEST (MetadataPictureLimit, PicturesAbove4096PixelsOnASideAreNotDecoded)
{
    Talmo::Test::TestSandbox sandbox;
    struct Case
    {
        const char* name;
        int width, height;
        bool shown;
    } cases[]{
        {"a.png", 4096, 1, true},   {"b.png", 4097, 1, false}, {"c.png", 1, 4097, false}, {"d.webp", 1, 4096, true},
        {"e.webp", 1, 4097, false}, {"f.jpg", 4096, 2, true},  {"g.jpg", 4097, 2, false},
    };
    // Each format has a case at 4096 (shown) and one at 4097 (refused), covering both width and
    // height.
    for (const auto& c : cases)
    {
        const auto image =
            Metadata::loadPicture (writePicture (sandbox.getRoot().getChildFile (c.name), c.width, c.height));
        EXPECT_EQ (image.isValid(), c.shown) << c.name;
        if (c.shown)
        {
            // A picture that is shown must keep its exact size.
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (c.width, c.height)) << c.name;
        }
    }
}

TEST (MetadataPictureLimit, AHeaderClaimingAHugeSizeIsRefusedBeforeDecoding)
{
    Talmo::Test::TestSandbox sandbox;
    // A small PNG whose header (checksum included) is changed to claim 100000 x 100000: a decoder would try to make
    // room for 40 GB before finding that the data is short.
    juce::Image image (juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    juce::MemoryBlock bytes (out.getData(), out.getDataSize());
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // After the 8-byte signature, the first chunk's 4-byte length and its 4-byte type, the header
    // data starts at byte 16 with the width. Reading 8 there confirms this layout before any byte
    // is patched.
    ASSERT_EQ (juce::ByteOrder::bigEndianInt (data + 16), 8u);

    auto putBigEndian = [] (juce::uint8* at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = (juce::uint8) (value >> (24 - 8 * i));
    };
    putBigEndian (data + 16, 100000);
    putBigEndian (data + 20, 100000);
    juce::uint32 crc = 0xffffffff; // the chunk's CRC-32 over its type and data
    // Bytes 12 to 28 are the header chunk's 4-byte type and its 13 data bytes. The CRC is written
    // right after them, at byte 29, so the file passes its checksum and only the size can refuse
    // it.
    for (int i = 12; i < 29; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    putBigEndian (data + 29, crc ^ 0xffffffff);

    const auto file = sandbox.getRoot().getChildFile ("huge.png");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_FALSE (Metadata::loadPicture (file).isValid());
}
