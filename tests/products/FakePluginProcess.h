#pragma once

#include "products/ProductManager.h"
#include "support/HelperProcess.h"
#include "support/TestSandbox.h"

#include <string>
#include <vector>

namespace Talmo::Test
{

/** The fake plug-in (tests/helpers/fake_plugin.cpp) as a child process in the test's sandbox: it answers the
    plug-in question for some names, optionally after a delay, and reports each question it hears. Closing its
    input ends it. */
class FakePluginProcess
{
public:
    /** Options as the helper takes them: "--answer", name, "--quiet", name, "--delay", milliseconds. */
    explicit FakePluginProcess (std::vector<std::string> options)
        : process (TALMO_FAKE_PLUGIN, withPrefix (std::move (options)))
    {
    }

    bool waitUntilListening()
    {
        return runMessageLoopUntil ([this] { return process.countLines ("ready") == 1; }, 10000);
    }

    /** How often the plug-in heard the question for this name (as asked: in lower case). */
    int timesAsked (const juce::String& name) { return process.countLines ("asked " + name); }

private:
    static std::vector<std::string> withPrefix (std::vector<std::string> options)
    {
        options.insert (options.begin(), ProductManager::notificationPrefix);
        return options;
    }

    HelperProcess process;
};

} // namespace Talmo::Test
