#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "core/CurlManager.h"
#include "support/StandinService.h"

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
