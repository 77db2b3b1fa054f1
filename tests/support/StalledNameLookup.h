#pragma once

#include <atomic>
#include <thread>

namespace Talmo::Test
{

/** Makes name lookups of one host name in this test process hang, as they do behind a name server that does not
    answer: while an object lives, every lookup of `hostName` waits until release() or the object's end, then fails.
    Lookups of every other name go on as usual. */
class StalledNameLookup
{
public:
    static constexpr const char* hostName = "stalled-lookup.test";

    StalledNameLookup();
    ~StalledNameLookup();

    /** Lookups of the name waiting right now. */
    int waiting() const;

    /** Lets every waiting and later lookup of the name fail at once. */
    void release();

    /** Releases the lookup after a while unless it ends first: where the code under test does wait for the lookup
        after all, the test still ends, and fails on the time it took instead of hanging. */
    class ReleaseLater
    {
    public:
        ReleaseLater (StalledNameLookup& lookup, int timeoutMs);
        ~ReleaseLater();

    private:
        std::atomic<bool> ended{false};
        std::thread thread;
    };
};

} // namespace Talmo::Test
