/*
 * Runs flock with --nonblock on the file and /bin/true as its command, so the run succeeds only
 * when flock took the exclusive lock at once.
 */
#include "OtherProcessLock.h"

#include "core/platform/ProcessRunner.h"

#include <gtest/gtest.h>

namespace Talmo::Test
{

bool otherProcessCanLockExclusively (const juce::File& file)
{
    const auto result = Talmo::ProcessRunner::spawn (
        {"/usr/bin/flock", "--nonblock", "--exclusive", file.getFullPathName(), "/bin/true"}, true,
        Talmo::ProcessRunner::Output::discard);
    EXPECT_TRUE (result.started) << result.errorText;
    return result.succeeded();
}

} // namespace Talmo::Test
