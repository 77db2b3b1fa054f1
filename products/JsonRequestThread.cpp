#include "products/JsonRequestThread.h"
#include "products/CallAsyncWhileAlive.h"

#include "core/Logging.h"
#include "core/MultiplexedCurl.h"
#include "core/OverwriteFile.h"

using Talmo::Logging;

namespace
{
constexpr int streams = 30;
}

Metadata::JsonRequestThread::JsonRequestThread (ProductManager& productManager, Talmo::ServerLogin& serverLogin,
                                                juce::Array<Request> batch)
    : TransferThread ("JsonRequestThread"), manager (&productManager),
      cookieHeader (serverLogin.getCookieHeader()), // the session is read on the message thread only
      requests (std::move (batch)), ended ((size_t) requests.size(), false)
{
    startThread (juce::Thread::Priority::low);
}

Metadata::JsonRequestThread::~JsonRequestThread()
{
    stopTransfers();
}

void Metadata::JsonRequestThread::run()
{
    {
        Talmo::MultiplexedCurl transfers (streams);
        transfers.shouldCancel = [this] { return threadShouldExit(); };

        for (int i = 0; i < requests.size(); ++i)
        {
            transfers.addTransfer (
                requests.getReference (i).url,
                [this, i] (Talmo::MultiplexedCurl::Transfer& transfer)
                {
                    if (transfer.done)
                        finished (i, transfer.ok, transfer.body);
                },
                cookieHeader);
        }

        performTransfers (transfers);
    }

    // Transfers dropped by a stop, and answers that found no message lock, still end their pending count: posted,
    // because the count's owner runs its follow-up work on the message thread.
    for (int i = 0; i < requests.size(); ++i)
    {
        if (ended[(size_t) i])
            continue;
        ended[(size_t) i] = true;
        Talmo::callAsyncWhileAlive (manager, [generation = requests.getReference (i).pendingGeneration] (
                                                 ProductManager& owner) { owner.endPendingRequest (generation); });
    }
}

void Metadata::JsonRequestThread::finished (int index, bool ok, const std::vector<char>& body)
{
    const juce::MessageManagerLock messageLock (this);
    if (!messageLock.lockWasGained())
        return; // being stopped: the count ends after the run

    auto* owner = manager.get();
    if (owner == nullptr)
        return;

    const auto& request = requests.getReference (index);
    if (owner->hasProduct (request.productId))
    {
        auto& product = owner->getProduct (request.productId);

        if (!ok || body.empty())
        {
            Logging::logMessage ("Failed to download json for: " + product.displayName, Logging::error);
        }
        else
        {
            request.target.getParentDirectory().createDirectory();
            if (!Talmo::replaceFileAtomically (request.target, body.data(), body.size()))
                Logging::logMessage ("Write failed: " + request.target.getFullPathName(), Logging::error);

            owner->loadCachedFileList (product);
            owner->verifyProduct (request.productId, false, false);
        }
    }

    // Also when the catalogue no longer holds the product: the request has ended either way.
    ended[(size_t) index] = true;
    owner->endPendingRequest (request.pendingGeneration);
}
