/*
 * Delivers the product manager's events to its registered listeners and builds the toast shown
 * when downloads finish. Each send method wraps one Listener callback in a function and hands it
 * to postToListeners, which runs it at once on the message thread or, from any other thread, posts
 * it through callAsyncWhileAlive with the manager. callListeners walks a copy of the list, so a
 * listener may remove itself or others while being called. showDownloadNotification, run from
 * handleAsyncUpdate, builds its message under the queue lock only once the queue is empty, then
 * clears the collected names and starts a new download batch.
 */
#include "products/ApplicationHooks.h"
#include "products/CallAsyncWhileAlive.h"
#include "products/ProductManager.h"

void ProductManager::addListener (Listener* listener)
{
    // A null pointer is ignored and a listener already registered is not added twice, so each one
    // hears each event once.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void ProductManager::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void ProductManager::callListeners (const std::function<void (Listener&)>& call)
{
    // Oldest first; a listener removed by an earlier one during this walk is skipped.
    const auto snapshot = listeners;
    for (auto* listener : snapshot)
        if (listeners.contains (listener))
            call (*listener);
}

void ProductManager::postToListeners (std::function<void (Listener&)> call)
{
    // On the message thread the listeners have all run before the send method returns.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        callListeners (call);
        return;
    }

    Talmo::callAsyncWhileAlive (this,
                                [call = std::move (call)] (ProductManager& manager) { manager.callListeners (call); });
}

void ProductManager::sendStateUpdate (int productId)
{
    postToListeners ([productId] (Listener& l) { l.stateUpdated (productId); });
}

void ProductManager::sendFileListUpdated (int productId)
{
    postToListeners ([productId] (Listener& l) { l.fileListUpdated (productId); });
}

void ProductManager::sendProgressUpdate (int productId)
{
    postToListeners ([productId] (Listener& l) { l.progressUpdated (productId); });
}

void ProductManager::sendQueueSizeChange (int size)
{
    postToListeners ([size] (Listener& l) { l.queueSizeChanged (size); });
}

void ProductManager::sendError (const juce::String& text)
{
    postToListeners ([text] (Listener& l) { l.errorOccurred (text); });
}

void ProductManager::sendTaskState (Task task, State state, float progress)
{
    postToListeners ([task, state, progress] (Listener& l) { l.taskStateChanged (task, state, progress); });
}

void ProductManager::handleAsyncUpdate()
{
    showDownloadNotification();
}

void ProductManager::showDownloadNotification()
{
    juce::String message;
    {
        const juce::ScopedLock sl (queueLock);

        // While anything is still queued nothing is shown and the collected names are kept for a
        // later call.
        if (!queue.isEmpty())
            return;

        // With five names A to E the text is "A, B and 3 others have completed downloading."; with
        // three it reads "and 1 other".
        const auto n = completedDownloads.size();
        if (!notificationsEnabled || n == 0)
            message.clear();
        else if (n == 1)
            message = completedDownloads[0] + " has completed downloading.";
        else if (n == 2)
            message = completedDownloads[0] + " and " + completedDownloads[1] + " have completed downloading.";
        else if (n == 3)
            message = completedDownloads[0] + ", " + completedDownloads[1] + " and 1 other have completed downloading.";
        else
            message = completedDownloads[0] + ", " + completedDownloads[1] + " and " + juce::String (n - 2) +
                      " others have completed downloading.";

        // The names are cleared even when notifications are off; raising downloadBatch leaves the
        // finished files out of the batch totals.
        if (!completedDownloads.isEmpty())
        {
            completedDownloads.clear();
            ++downloadBatch;
        }
    }

    // The desktop notification can take seconds to answer: jobs that need the queue lock must not wait for it.
    if (message.isNotEmpty())
        Talmo::ApplicationHooks::showToast ("Talmo Nimbra", "Download Complete", message);
}
