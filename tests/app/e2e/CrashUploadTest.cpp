#include "AppHarness.h"

#include "support/StandinService.h"
#include "support/SyntheticMinidump.h"

#include <gtest/gtest.h>

#include <vector>

using Talmo::Test::AppHarness;

namespace
{
// Uploads carry zip bytes the JSON reader cannot take in a text: count them in the raw request log.
int countCrashUploads()
{
    auto& service = Talmo::Test::StandinService::shared();
    const auto reply = service.fetch (service.url ("/_control/requests?path=%5E/crash/%24"));
    const juce::String body (reply.body.data(), reply.body.size());
    int count = 0;
    for (int at = body.indexOf ("\"path\": \"/crash/\""); at >= 0; at = body.indexOf (at + 1, "\"path\": \"/crash/\""))
        ++count;
    return count;
}

TEST (CrashUpload, ADumpOfThisVersionIsSentOnceAndRemembered)
{
    auto& service = Talmo::Test::StandinService::shared();
    ASSERT_TRUE (service.isRunning());
    AppHarness harness ("CrashUpload");
    ASSERT_TRUE (harness.serveCatalogue (AppHarness::runCatalogue()));

    const auto crashes = harness.dataFolder().getChildFile ("crashes");
    ASSERT_TRUE (crashes.createDirectory());
    const auto dump = crashes.getChildFile ("Talmo Nimbra 3.1.3 2026-01-02.dmp");
    const auto thisVersion = Talmo::Test::syntheticDump ("3.1.3");
    const auto otherVersion = Talmo::Test::syntheticDump ("3.1.2");
    ASSERT_TRUE (dump.replaceWithData (thisVersion.data(), thisVersion.size()));
    ASSERT_TRUE (crashes.getChildFile ("Talmo Nimbra 3.1.2 2026-01-01.dmp")
                     .replaceWithData (otherVersion.data(), otherVersion.size()));

    auto app = harness.launch();
    ASSERT_TRUE (AppHarness::waitForWindow().isNotEmpty());

    // Two seconds after the start the dump goes up; the time of the newest one sent is remembered.
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([] { return countCrashUploads() > 0; }, 60000)) << harness.readLog();
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (
        [&] { return static_cast<juce::int64> (harness.readSettings()["lastCrashUpload"]) > 0; }, 60000));
    EXPECT_EQ (countCrashUploads(), 1) << "only the dump of this version";
    // The dump's creation time (the framework reads it in whole seconds only).
    EXPECT_NEAR (static_cast<double> (static_cast<juce::int64> (harness.readSettings()["lastCrashUpload"])),
                 static_cast<double> (dump.getCreationTime().toMilliseconds()), 1000.0);

    AppHarness::kill (*app);

    // The next start finds nothing newer to send.
    app = harness.launch();
    ASSERT_TRUE (AppHarness::waitForWindow().isNotEmpty());
    juce::Thread::sleep (4000);
    EXPECT_EQ (countCrashUploads(), 1);
}
} // namespace
