#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "core/CurlManager.h"
#include "support/StandinService.h"

#include <atomic>
#include <thread>
#include <zlib.h>

namespace Talmo::Test
{

/** The stand-in's generic bodies: byte i is i modulo 251. */
inline juce::MemoryBlock patternBytes (int size)
{
    juce::MemoryBlock block ((size_t) size);
    for (int i = 0; i < size; ++i)
        block[i] = (char) (i % 251);
    return block;
}

/** A port on 127.0.0.1 that nobody listens on: bound, then closed. */
inline int closedPort()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto port = socket.getBoundPort();
    socket.close();
    return port;
}

/** A cleartext HTTP server on 127.0.0.1 answering every connection with one fixed reply; counts the connections, so
    a test can tell that nobody was sent here. */
class PlainHttpServer
{
public:
    PlainHttpServer()
    {
        listener.createListener (0, "127.0.0.1");
        thread = std::thread ([this] { run(); });
    }

    ~PlainHttpServer()
    {
        stopping = true;
        listener.close();
        thread.join();
    }

    juce::String url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
    }

    int connections() const { return accepted; }

private:
    void run()
    {
        while (!stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;

            ++accepted;
            char request[4096];
            client->waitUntilReady (true, 2000);
            client->read (request, sizeof (request), false);
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain";
            client->write (reply, (int) sizeof (reply) - 1);
        }
    }

    juce::StreamingSocket listener;
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::thread thread;
};

/** bytes deflated with the given window bits (16 + 15 gzip, 15 zlib, -15 a bare deflate stream) and level. */
inline juce::MemoryBlock deflated (const juce::MemoryBlock& bytes, int windowBits, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream z{};
    deflateInit2 (&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    juce::MemoryBlock out (deflateBound (&z, (uLong) bytes.getSize()));
    z.next_in = (Bytef*) bytes.getData();
    z.avail_in = (uInt) bytes.getSize();
    z.next_out = (Bytef*) out.getData();
    z.avail_out = (uInt) out.getSize();
    deflate (&z, Z_FINISH);
    out.setSize (z.total_out);
    deflateEnd (&z);
    return out;
}

/** bytes compressed as one gzip stream. */
inline juce::MemoryBlock gzipped (const juce::MemoryBlock& bytes)
{
    return deflated (bytes, 16 + MAX_WBITS, Z_BEST_COMPRESSION);
}

/** A stand-in rule whose reply is a complete HTTP reply carrying the first half of a gzip stream of `size` pattern
    bytes, marked as gzip: the compressed stream breaks off, the reply does not. */
inline juce::String cutGzipRule (const juce::String& path, int size)
{
    auto compressed = gzipped (patternBytes (size));
    compressed.setSize (compressed.getSize() / 2);
    return "{\"match\": \"" + path + "\", \"replies\": [{\"bodyBase64\": \"" + juce::Base64::toBase64 (compressed.getData(), compressed.getSize()) +
           "\", \"headers\": {\"Content-Encoding\": \"gzip\"}}]}";
}

/** A test that talks to the stand-in over TLS, trusting the stand-in's authority and nothing else. */
class StandinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
        CurlManager::setCertificateAuthorityFile (standin.caFile());
        ASSERT_TRUE (standin.reset());
    }

    void TearDown() override { CurlManager::setCertificateAuthorityFile ({}); }

    juce::URL url (const juce::String& path) const { return juce::URL (standin.baseUrl() + path); }

    StandinService& standin = StandinService::shared();
};

} // namespace Talmo::Test
