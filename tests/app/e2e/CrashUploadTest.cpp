#include "AppHarness.h"

#include "core/platform/MinidumpWriter.h"
#include "support/StandinService.h"

#include <gtest/gtest.h>

#include <vector>

using Talmo::Test::AppHarness;

namespace
{
void set32 (std::vector<char>& data, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        data.at (offset + i) = static_cast<char> (value >> (8 * i));
}

// The smallest minidump the reader accepts: header, one stream entry (the module list at 44), one module of the
// given version whose name ("a.exe") follows the list.
juce::MemoryBlock dumpOfVersion (const juce::String& version)
{
    constexpr size_t listAt = 44, moduleAt = listAt + 4, nameAt = moduleAt + 108;
    std::vector<char> data (nameAt + 4 + 10, 0);
    set32 (data, 0, 0x504D444D);
    set32 (data, 4, 0xA793);
    set32 (data, 8, 1);
    set32 (data, 12, 32);
    set32 (data, 32, 4);
    set32 (data, 36, 4 + 108);
    set32 (data, 40, listAt);
    set32 (data, listAt, 1);
    set32 (data, moduleAt + 20, nameAt);
    juce::uint32 ms = 0, ls = 0;
    Talmo::MinidumpWriter::versionToFileVersion (version, ms, ls);
    set32 (data, moduleAt + 24, 0xFEEF04BD);
    set32 (data, moduleAt + 32, ms);
    set32 (data, moduleAt + 36, ls);
    set32 (data, nameAt, 10);
    for (size_t i = 0; i < 5; ++i)
        data[nameAt + 4 + 2 * i] = "a.exe"[i];
    return { data.data(), data.size() };
}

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
    ASSERT_TRUE (dump.replaceWithData (dumpOfVersion ("3.1.3").getData(), dumpOfVersion ("3.1.3").getSize()));
    ASSERT_TRUE (crashes.getChildFile ("Talmo Nimbra 3.1.2 2026-01-01.dmp")
                     .replaceWithData (dumpOfVersion ("3.1.2").getData(), dumpOfVersion ("3.1.2").getSize()));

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
