// A pipe or socket whose reader has gone: the writer sees a failed write and goes on, in the test binaries as in the
// application, whose mains both ignore broken pipes.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
TEST (BrokenPipes, AWriteWithoutReaderFailsAndTheProcessGoesOn)
{
    struct Case
    {
        const char* kind;
        int (*open) (int ends[2]); // ends[0] is the reading end
    };
    const Case cases[] = {
        {"pipe", [] (int ends[2]) { return ::pipe2 (ends, O_CLOEXEC); }},
        {"socket pair", [] (int ends[2]) { return ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }},
    };
    for (const auto& c : cases)
    {
        int ends[2];
        ASSERT_EQ (c.open (ends), 0) << c.kind;
        ::close (ends[0]);

        errno = 0;
        EXPECT_EQ (::write (ends[1], "x", 1), -1) << c.kind;
        EXPECT_EQ (errno, EPIPE) << c.kind;
        ::close (ends[1]);
    }
}
} // namespace
