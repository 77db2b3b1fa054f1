#include "products/UpdateNimbraJob.h"

#include "core/Logging.h"

#include <atomic>
#include <memory>

using Talmo::Logging;

namespace
{
/** Between telling the user and starting the update, so that the message can be read. */
constexpr int pauseBeforeUpdateMs = 1000;
} // namespace

ProductManager::UpdateNimbraJob::UpdateNimbraJob (ProductManager& owner)
    : juce::ThreadPoolJob ("UpdateNimbraJob"), manager (owner), updater (owner.serverLogin.baseUrl)
{
    updater.shouldStop = [this] { return shouldExit(); };
}

juce::ThreadPoolJob::JobStatus ProductManager::UpdateNimbraJob::runJob()
{
    if (!updater.checkForUpdates() || shouldExit())
        return jobHasFinished;

    Logging::logMessage ("UpdateNimbraJob: update available at " + updater.updateUrl.toString (false) +
                             ", the downloads of this run are cancelled",
                         Logging::warning);
    manager.sendError ("Talmo Nimbra is out of date and will now update.");

    if (!pause (pauseBeforeUpdateMs))
        return jobHasFinished;

    // On success the application is on its way out; either way, nothing of this run is downloaded. An update that
    // is announced but cannot be had therefore stops every download run until the service stops announcing it.
    if (!updater.updateNow())
        Logging::logMessage ("UpdateNimbraJob: the announced update could not be downloaded or started; downloads "
                             "cancelled",
                             Logging::error);

    cancelRun();
    return jobHasFinished;
}

bool ProductManager::UpdateNimbraJob::pause (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (shouldExit())
            return false;
        juce::Thread::sleep (10);
    }
    return !shouldExit();
}

void ProductManager::UpdateNimbraJob::cancelRun()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ProductManager> (&manager), done]
        {
            if (auto* owner = weak.get())
                owner->cancelAllDownloads (false);
            *done = true;
        });

    // The message loop stops once the application quits: the posted call may then never run.
    auto* messages = juce::MessageManager::getInstance();
    while (!*done && !shouldExit() && !messages->hasStopMessageBeenSent())
        juce::Thread::sleep (5);
}
