/*
 * Wraps a Linux eventfd counter: signal adds one to it, and wait polls the descriptor for
 * readability, which lasts because nothing ever reads the counter back.
 */
#include "core/platform/StopEvent.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Talmo
{

StopEvent::StopEvent() : descriptor (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

void StopEvent::signal()
{
    if (descriptor < 0)
        return;

    // Nobody reads the counter, so it stays readable: every later wait sees the event set.
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write (descriptor, &one, sizeof (one));
}

bool StopEvent::isSignalled() const
{
    return wait (0);
}

bool StopEvent::wait (int timeoutMs) const
{
    if (descriptor < 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        pollfd entry{descriptor, POLLIN, 0};
        // Recomputed on each pass so that a retry after EINTR waits only for the time left; jmin
        // keeps the subtraction from wrapping to a huge value once the deadline has passed.
        auto remaining =
            timeoutMs < 0 ? -1 : (int) (deadline - juce::jmin (deadline, juce::Time::getMillisecondCounter()));
        const auto result = ::poll (&entry, 1, remaining);

        if (result > 0)
            return (entry.revents & POLLIN) != 0;
        if (result == 0)
            return false;
        // A signal that interrupts poll is retried; any other failure counts as not set.
        if (errno != EINTR)
            return false;
    }
}

} // namespace Talmo
