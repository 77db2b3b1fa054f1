#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/AccessChecks.h"
#include "support/TestSandbox.h"

namespace
{
// This binary doubles as the probe an unprivileged user runs: started with TALMO_ACCESS_PROBE naming a path, it
// prints that path's rights and the administrator test, and leaves before any test runs.
const bool accessProbeAnswered = [] {
    const char* path = std::getenv ("TALMO_ACCESS_PROBE");
    if (path == nullptr)
        return false;
    std::printf ("%d %d\n", Talmo::checkAccessRights (juce::File (path)), Talmo::isUserAdministrator() ? 1 : 0);
    std::fflush (stdout);
    ::_exit (0);
}();

juce::String probeAsNobody (const juce::File& path)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess probe;
    if (! probe.start (juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                           "TALMO_ACCESS_PROBE=" + path.getFullPathName(), self.getFullPathName() }))
        return {};
    const auto output = probe.readAllProcessOutput().trim();
    probe.waitForProcessToFinish (10000);
    return output;
}
} // namespace

TEST (AccessChecks, AnUnprivilegedUserGetsOnlyWhatTheModeGrants)
{
    if (::geteuid() != 0 || ! juce::File ("/usr/bin/setpriv").existsAsFile())
        GTEST_SKIP() << "needs root and setpriv to run a check as another user";

    Talmo::Test::TestSandbox sandbox;
    ASSERT_EQ (::chmod (sandbox.getRoot().getFullPathName().toRawUTF8(), 0755), 0);
    const auto folder = sandbox.folder ("owned-by-root");
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
    const auto secret = folder.getChildFile ("secret");
    ASSERT_TRUE (secret.replaceWithText ("x"));
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0600), 0);
    const auto open = folder.getChildFile ("open");
    ASSERT_TRUE (open.replaceWithText ("x"));
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0666), 0);

    const auto folderAnswer = probeAsNobody (folder);
    // A machine where that user cannot even load the C library (a bare chroot) cannot run the check.
    if (! folderAnswer.containsOnly ("0123456789 ") || folderAnswer.isEmpty())
        GTEST_SKIP() << "the test binary cannot be started as user 65534: " << folderAnswer;

    EXPECT_EQ (folderAnswer, "13 0"); // exists, read, enter; no write, no administrator
    EXPECT_EQ (probeAsNobody (secret), "8 0");
    EXPECT_EQ (probeAsNobody (open), "14 0");
    EXPECT_EQ (probeAsNobody (folder.getChildFile ("missing")), "0 0");

    EXPECT_EQ (Talmo::checkAccessRights (folder), 15);
    EXPECT_TRUE (Talmo::isUserAdministrator());
}
