#pragma once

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
};

} // namespace Talmo::Test
