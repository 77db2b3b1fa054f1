#pragma once

#include <juce_core/juce_core.h>
#include <mutex>

namespace Talmo
{
class MultiplexedCurl;
}

/** A thread that runs one batch of transfers and can be stopped at any moment: stopping wakes a running batch so
    that it sees its cancel check at once rather than after its current wait. A derived class calls stopTransfers()
    first thing in its destructor, before its own members go. */
class TransferThread : public juce::Thread
{
protected:
    explicit TransferThread (const juce::String& threadName);

    /** Runs every transfer queued on `transfers` (unless the thread is already asked to stop), reachable by
        stopTransfers() while it runs. Called from run(). */
    void performTransfers (Talmo::MultiplexedCurl& transfers);

    /** Asks the thread to stop, wakes its transfers and waits for it. */
    void stopTransfers();

private:
    std::mutex engineLock;
    Talmo::MultiplexedCurl* engine = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TransferThread)
};
