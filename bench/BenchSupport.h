#pragma once

// What the benchmarks share: their "--name value" options, the memory figures of this process, the stand-in's
// sample-catalogue generator, and signing in at the stand-in.

#include "core/ServerLogin.h"
#include "support/TestSandbox.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

namespace Talmo::Bench
{

/** A whole-number option of the command line and the variable that takes its value. */
struct IntOption
{
    const char* name;
    int* value;
};

/** Reads the command line as pairs of a name and a value into the options named; other names are passed over. Every
    option ends at least 1, so that a mistyped value cannot make a benchmark measure nothing. */
inline void parseOptions (int argc, char** argv, std::initializer_list<IntOption> options)
{
    for (int i = 1; i + 1 < argc; i += 2)
        for (const auto& option : options)
            if (juce::String (argv[i]) == option.name)
                *option.value = juce::String (argv[i + 1]).getIntValue();

    for (const auto& option : options)
        *option.value = std::max (1, *option.value);
}

/** A "VmXXX:" figure of /proc/self/status in bytes (the file gives kB), 0 when it is missing. */
inline juce::int64 memoryFigure (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::atoll (line.c_str() + std::strlen (field)) * 1024;
    return 0;
}

/** Lowers the peak figure (VmHWM) to the present resident size, so that afterwards it tells the peak of what
    followed. */
inline void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

/** Runs the stand-in's sample-catalogue generator (tools/standin/generate-catalogue) on a description file, into
    `output`; answers an empty string, or what went wrong. */
inline juce::String runCatalogueGenerator (const juce::File& description, const juce::File& output, int timeoutMs)
{
    juce::ChildProcess generator;
    const juce::StringArray command{juce::String (TALMO_SOURCE_DIR) + "/tools/standin/generate-catalogue",
                                    description.getFullPathName(), output.getFullPathName(), "--base-url",
                                    "https://127.0.0.1:1"};
    if (generator.start (command, juce::ChildProcess::wantStdErr) && generator.waitForProcessToFinish (timeoutMs) &&
        generator.getExitCode() == 0)
        return {};
    return "the catalogue generator failed: " + generator.readAllProcessOutput();
}

inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Keeps the messages a product manager broadcasts ("data_loaded" and the others). */
struct ActionRecorder : public juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

/** Signs in with the account of the benchmarks' catalogues and runs the message loop until the answer (30 s at
    most); true when signed in. */
inline bool signIn (Talmo::ServerLogin& login)
{
    // Shared with the callback, which may still come after a timed-out wait.
    auto answered = std::make_shared<bool> (false);
    login.loginWithCredentials ("bench@example.com", "secret", {},
                                [answered] (Talmo::DownloadManager::DownloadResult) { *answered = true; });
    return Talmo::Test::runMessageLoopUntil ([answered] { return *answered; }, 30000) && login.lastError.empty();
}

} // namespace Talmo::Bench
