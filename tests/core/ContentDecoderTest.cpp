/*
 * Checks that ContentDecoder restores bodies sent as identity, gzip, zlib-wrapped deflate or bare
 * deflate, and that it refuses an unknown encoding, corrupt input and bytes after a stream's end.
 * Each case starts a decoder with the encoding name and pushes the encoded body through decode in
 * 777-byte pieces. A sink appends each decoded piece to a buffer. The test then compares decode's
 * combined result, hasEnded and the buffer with what the case expects.
 */
#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "core/ContentDecoder.h"

#include <zlib.h>

namespace
{
/** bytes deflated with the given window bits: 16 + 15 gzip, 15 zlib, -15 a bare deflate stream. */
juce::MemoryBlock compressed (const juce::MemoryBlock& bytes, int windowBits)
{
    // Only 16 + MAX_WBITS, which is 31, goes to the gzip helper; any other value, positive or
    // negative, is passed on unchanged as zlib window bits.
    return windowBits == 16 + MAX_WBITS ? Talmo::Test::gzipped (bytes) : Talmo::Test::deflated (bytes, windowBits);
}
} // namespace

TEST (ContentDecoder, DecodesWholeBodiesAndTellsACutShortOne)
{
    juce::MemoryBlock original (200'000);
    juce::Random (5).fillBitsRandomly (original.getData(), 100'000); // half random, half zeros

    struct Case
    {
        const char* encoding;
        int windowBits; // 0: sent as it is
        size_t keep;    // bytes of the encoded body received; 0: all
        // decodes is the expected combined result of every decode call; whole is whether hasEnded
        // should report that the stream reached its end.
        bool decodes, whole;
    };

    // The last two cases keep only the first 1000 encoded bytes: what arrived still decodes
    // without error, but the stream never ends.
    const Case cases[] = {
        {"", 0, 0, true, true},
        {"identity", 0, 0, true, true},
        {"gzip", 16 + MAX_WBITS, 0, true, true},
        {"GZIP", 16 + MAX_WBITS, 0, true, true},
        {"deflate", MAX_WBITS, 0, true, true},
        {"deflate", -MAX_WBITS, 0, true, true},
        {"gzip", 16 + MAX_WBITS, 1000, true, false},
        {"deflate", MAX_WBITS, 1000, true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.encoding) + " " + juce::String (c.windowBits) + " " + juce::String (c.keep));
        // Empty and identity encodings are fed the original bytes unchanged.
        auto body = c.windowBits == 0 ? original : compressed (original, c.windowBits);
        if (c.keep > 0)
            body.setSize (c.keep);

        Talmo::ContentDecoder decoder;
        ASSERT_TRUE (decoder.start (c.encoding));
        juce::MemoryBlock out;
        // Once one piece fails, the && skips every later decode call, so decoded is true only if
        // each piece was accepted.
        bool decoded = true;

        // In pieces of odd sizes, as they come off the network.
        for (size_t at = 0; at < body.getSize(); at += 777)
            decoded = decoded && decoder.decode (static_cast<const char*> (body.getData()) + at,
                                                 std::min ((size_t) 777, body.getSize() - at),
                                                 [&out] (const char* data, size_t size)
                                                 {
                                                     out.append (data, size);
                                                     return true;
                                                 });

        EXPECT_EQ (decoded, c.decodes);
        EXPECT_EQ (decoder.hasEnded(), c.whole);
        if (c.whole)
        {
            EXPECT_EQ (out, original);
        }
        else
        {
            // A cut-short stream yields only a prefix of the body, so the output must be strictly
            // smaller.
            EXPECT_LT (out.getSize(), original.getSize());
        }
    }
}

TEST (ContentDecoder, RefusesWhatItCannotDecode)
{
    // Discards output; these checks look only at decode's result and hasEnded.
    const auto collect = [] (const char*, size_t) { return true; };

    Talmo::ContentDecoder unknown;
    EXPECT_FALSE (unknown.start ("br"));
    EXPECT_TRUE (unknown.getError().isNotEmpty());

    Talmo::ContentDecoder corrupt;
    ASSERT_TRUE (corrupt.start ("gzip"));
    // 24 is the length of the literal text, which has no valid gzip header.
    EXPECT_FALSE (corrupt.decode ("not a gzip stream at all", 24, collect));
    EXPECT_FALSE (corrupt.hasEnded());

    // Bytes after the end of the compressed stream are not part of any body.
    auto body = Talmo::Test::gzipped (juce::MemoryBlock ("abc", 3));
    body.append ("junk", 4);
    Talmo::ContentDecoder trailing;
    ASSERT_TRUE (trailing.start ("gzip"));
    // The four trailing bytes make the call fail even though the gzip stream inside it completed,
    // and hasEnded then stays false.
    EXPECT_FALSE (trailing.decode (static_cast<const char*> (body.getData()), body.getSize(), collect));
    EXPECT_FALSE (trailing.hasEnded());
}
