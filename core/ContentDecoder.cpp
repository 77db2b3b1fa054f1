/*
 * Decodes a reply body with zlib as it arrives. start chooses between passing bytes through, gzip,
 * and zlib-wrapped deflate from the Content-Encoding value. decode then pushes each chunk through
 * inflate in 32 KiB output pieces and hands the decoded bytes to the caller's output. Inflater
 * owns the z_stream and ends it before any restart and on destruction. Once an error is recorded,
 * every later decode fails until start is called again.
 */
#include "core/ContentDecoder.h"

#include <zlib.h>

namespace Talmo
{

struct ContentDecoder::Inflater
{
    z_stream stream{};
    bool open = false;

    bool begin (int windowBits)
    {
        end();
        // Zeroing clears zalloc, zfree and opaque, so zlib uses its default allocator, and leaves
        // next_in empty as inflateInit2 expects.
        stream = {};
        // The flag lets end call inflateEnd only on a stream that was initialised, so a failed
        // begin is never ended.
        open = inflateInit2 (&stream, windowBits) == Z_OK;
        return open;
    }

    void end()
    {
        if (open)
            inflateEnd (&stream);
        open = false;
    }

    ~Inflater() { end(); }
};

ContentDecoder::ContentDecoder() : inflater (std::make_unique<Inflater>()) {}

ContentDecoder::~ContentDecoder() = default;

const char* ContentDecoder::acceptedEncodings()
{
    return "gzip, deflate";
}

bool ContentDecoder::start (const juce::String& contentEncoding)
{
    const auto coding = contentEncoding.trim().toLowerCase();
    error = {};
    encoded = false;
    ended = false;
    firstBytes = true;
    rawDeflate = false;
    // Any earlier stream is dropped here, so a pass-through body holds no zlib state.
    inflater->end();

    if (coding.isEmpty() || coding == "identity")
        return true;

    encoded = true;

    // 16 + window bits: gzip only; 32 + window bits would also take a zlib stream, which is what "deflate" means.
    const bool gzip = coding == "gzip" || coding == "x-gzip";

    if (!gzip && coding != "deflate")
    {
        error = "Unsupported content encoding " + coding;
        return false;
    }

    if (!inflater->begin (gzip ? 16 + MAX_WBITS : MAX_WBITS))
    {
        error = "Cannot start decoding the body";
        return false;
    }

    return true;
}

bool ContentDecoder::restartAsRawDeflate()
{
    // Some servers send "deflate" as a bare deflate stream without the zlib wrapper; the first bytes tell.
    rawDeflate = true;
    return inflater->begin (-MAX_WBITS);
}

bool ContentDecoder::decode (const char* data, size_t size, const Output& output)
{
    if (error.isNotEmpty())
        return false;

    // An empty chunk of an unencoded body succeeds without calling output.
    if (!encoded)
        return size == 0 || output (data, size);

    if (size == 0)
        return true;

    if (ended)
    {
        error = "Data after the end of the compressed body";
        return false;
    }

    auto& z = inflater->stream;
    char buffer[32768];
    // A raw-deflate retry is allowed only for the very first chunk, and only if no restart has
    // happened yet.
    const bool mayBeRaw = firstBytes && !rawDeflate && inflater->stream.total_in == 0;
    firstBytes = false;

    z.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data));
    z.avail_in = (uInt) size;

    while (z.avail_in > 0 && !ended)
    {
        z.next_out = reinterpret_cast<Bytef*> (buffer);
        z.avail_out = sizeof (buffer);
        const auto code = inflate (&z, Z_NO_FLUSH);

        // The restart resets the stream, and the recursive call feeds the same chunk again from
        // its start. It cannot retry a second time, because rawDeflate and firstBytes no longer
        // allow it.
        if (code == Z_DATA_ERROR && mayBeRaw && z.total_out == 0 && restartAsRawDeflate())
            return decode (data, size, output);

        // Z_BUF_ERROR only means inflate could make no progress, so it is not treated as
        // corruption.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
        {
            error = "Corrupt compressed body";
            return false;
        }

        const auto produced = sizeof (buffer) - z.avail_out;

        if (produced > 0 && !output (buffer, produced))
        {
            error = "The decoded body was not taken";
            return false;
        }

        if (code == Z_STREAM_END)
            ended = true;
        else if (code == Z_BUF_ERROR && produced == 0)
            break;
    }

    // Bytes after the stream's end in the same chunk fail here; in a later chunk they fail at the
    // ended check above.
    if (ended && z.avail_in > 0)
    {
        error = "Data after the end of the compressed body";
        return false;
    }

    return true;
}

bool ContentDecoder::hasEnded() const
{
    return error.isEmpty() && (!encoded || ended);
}

} // namespace Talmo
