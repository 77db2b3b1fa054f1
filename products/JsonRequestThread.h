#pragma once

#include "products/Metadata.h"
#include "products/TransferThread.h"

/** One batch of product-detail requests: fetches them all at once with the session's cookie, writes each answer
    into the details cache, loads it into its product and has the product verified. Every request it holds ends its
    pending count exactly once, whatever becomes of it. Starts when constructed; destroying it stops the transfers
    and waits for the thread. */
class Metadata::JsonRequestThread : public TransferThread
{
public:
    JsonRequestThread (ProductManager& productManager, Talmo::ServerLogin& serverLogin, juce::Array<Request> requests);
    ~JsonRequestThread() override;

    void run() override;

private:
    void finished (int index, bool ok, const std::vector<char>& body);

    juce::WeakReference<ProductManager> manager;
    juce::String cookieHeader;
    juce::Array<Request> requests;
    std::vector<bool> ended;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonRequestThread)
};
