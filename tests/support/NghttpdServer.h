#pragma once

// Header-only so that the transfer benchmark can start the same server without the test support library.

#include <juce_core/juce_core.h>

#include "support/LaunchedServer.h"

namespace Talmo::Test
{

/** Debian's nghttpd serving a folder over HTTP/2 with TLS on a free port of 127.0.0.1, through
    tools/standin/nghttpd-serve, which makes a test authority that clients trust. The server stops with the object,
    and with the process that started it, however that ends. */
class NghttpdServer
{
public:
    /** Starts serving documentRoot; certificates go into workFolder. isRunning() tells whether it worked. */
    NghttpdServer (const juce::File& documentRoot, const juce::File& workFolder,
                   const juce::StringArray& nghttpdOptions = {})
    {
        workFolder.createDirectory();
        const auto stateFile = workFolder.getChildFile ("state.json");

        juce::StringArray arguments{"/usr/bin/python3",
                                    juce::String (TALMO_SOURCE_DIR) + "/tools/standin/nghttpd-serve",
                                    "--docroot",
                                    documentRoot.getFullPathName(),
                                    "--dir",
                                    workFolder.getFullPathName(),
                                    "--state-file",
                                    stateFile.getFullPathName(),
                                    "--exit-on-stdin-eof"};
        if (!nghttpdOptions.isEmpty())
        {
            arguments.add ("--");
            arguments.addArray (nghttpdOptions);
        }

        juce::String error;
        const auto state = server.start (arguments, stateFile, {}, error);
        port = (int) state.getProperty ("port", 0);
        certificateAuthority = juce::File (state.getProperty ("ca", "").toString());
        serverPid = (int) state.getProperty ("pid", 0);
    }

    bool isRunning() const { return server.isRunning() && port > 0; }
    juce::String baseUrl() const { return "https://127.0.0.1:" + juce::String (port) + "/"; }
    const juce::File& caFile() const { return certificateAuthority; }
    /** The nghttpd process itself (not its launcher), e.g. to read its processor time. */
    int getServerPid() const { return serverPid; }

private:
    LaunchedServer server;
    int port = 0, serverPid = 0;
    juce::File certificateAuthority;

    JUCE_DECLARE_NON_COPYABLE (NghttpdServer)
};

} // namespace Talmo::Test
