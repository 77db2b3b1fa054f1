/*
 * Lets one thread run a batch of transfers while another stops it: engine points at the batch only
 * during performTransfers, and engineLock makes sure that stopTransfers wakes a batch only while
 * it is still set.
 */
#include "products/TransferThread.h"

#include "core/MultiplexedCurl.h"

TransferThread::TransferThread (const juce::String& threadName) : juce::Thread (threadName) {}

void TransferThread::performTransfers (Talmo::MultiplexedCurl& transfers)
{
    {
        const std::lock_guard<std::mutex> lock (engineLock);
        engine = &transfers;
    }
    if (!threadShouldExit())
        transfers.performAll();
    {
        const std::lock_guard<std::mutex> lock (engineLock);
        engine = nullptr;
    }
}

void TransferThread::stopTransfers()
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> lock (engineLock);
        if (engine != nullptr)
            engine->wakeUp();
    }
    // Never killed: the transfers end at the engine's next pass.
    waitForThreadToExit (-1);
}
