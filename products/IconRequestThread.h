#pragma once

#include "products/Metadata.h"
#include "products/TransferThread.h"

/** One batch of picture requests: fetches them all at once and writes each into the picture cache. Starts when
    constructed; destroying it stops the transfers and waits for the thread. */
class Metadata::IconRequestThread : public TransferThread
{
public:
    explicit IconRequestThread (juce::Array<Request> requests);
    ~IconRequestThread() override;

    void run() override;

private:
    void finished (const Request& request, const juce::URL& address, bool ok, const std::vector<char>& body,
                   const juce::String& errorText);

    juce::Array<Request> requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconRequestThread)
};
