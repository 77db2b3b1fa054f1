#include "products/DeleteFilesJob.h"
#include "products/DeleteProductJob.h"
#include "products/ProductManager.h"
#include "products/StartInstallerJob.h"

#include "core/Logging.h"

#include <system_error>
#include <thread>

namespace
{
// A thread of its own that nobody joins. juce::Thread::launch is not used here: its thread object deletes itself when
// the function ends, which can happen while the launching call still holds the object's lock.
bool launchDetached (std::function<void()> function)
{
    try
    {
        std::thread (std::move (function)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace

using Talmo::Logging;

// Installing, asking the maker's plug-ins whether they are loaded, uninstalling and the catalogue's deletions.

void ProductManager::startInstaller (const juce::File& installer, int productId)
{
    // The installer belongs to the download that fetched it: the product stays claimed until both have ended.
    installerPool.addJob (new StartInstallerJob (*this, productId, installer, joinDownloadClaim (productId)), true);
}

juce::String ProductManager::getInstallLabel (const product::Instance& product)
{
    // The digit 8 is not in the set: a name ending in it keeps its trailing digits.
    const auto name = product.displayName.trimCharactersAtEnd ("012345679");
    return name + " " + juce::String::fromUTF8 (product.version.c_str());
}

void ProductManager::requestVerification (int productId, bool deep)
{
    if (onVerificationRequested)
        onVerificationRequested (productId, deep);
    verifyProduct (productId, deep, false);
}

bool ProductManager::isPathVariableFolder (const juce::File& folder) const
{
    const juce::ScopedReadLock sl (pathVariablesLock);
    for (const auto& [variable, path] : pathVariables)
        if (juce::File::isAbsolutePath (path) && juce::File (path) == folder)
            return true;
    return false;
}

//==============================================================================
bool ProductManager::isPluginRunning (const juce::String& pluginName)
{
    // The question blocks its thread for up to three waits: the message thread must never be held that long.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        Logging::logMessage ("Plug-in question refused on the message thread: " + pluginName, Logging::error);
        return false;
    }

    // Shared with the answer handler, which may still run after this call has returned.
    auto answered = std::make_shared<std::atomic<bool>> (false);

    // Only an answer that began after the question counts: one still showing from an earlier question does not.
    // The answer is taken on the thread that sees it: a busy message thread must not turn a yes into a no.
    const auto askedAt = juce::Time::currentTimeMillis();
    const auto key = notifications.addListener (
        juce::String (notificationPrefix) + "nimbra.is_running_yes", [answered] { answered->store (true); }, askedAt,
        false);
    notifications.send (juce::String (notificationPrefix) + pluginName.toLowerCase() + ".ask_is_running");

    for (int wait = 0; wait < 3 && !answered->load(); ++wait)
        juce::Thread::sleep (pluginAnswerWaitMs);

    notifications.removeListener (key);
    return answered->load();
}

void ProductManager::isPluginRunning (const juce::String& pluginName, std::function<void (bool)> callback)
{
    jassert (callback != nullptr);
    ++runningPluginQuestions;
    const auto launched = launchDetached (
        [this, pluginName, callback]
        {
            const auto running = !pluginQuestionsEnding.load() && isPluginRunning (pluginName);
            --runningPluginQuestions;
            juce::MessageManager::callAsync (
                [callback, running]
                {
                    if (callback)
                        callback (running);
                });
        });

    if (!launched)
    {
        --runningPluginQuestions;
        Logging::logMessage ("Cannot ask whether " + pluginName + " is running: no thread", Logging::error);
        juce::MessageManager::callAsync (
            [callback]
            {
                if (callback)
                    callback (false);
            });
    }
}

void ProductManager::isAnyPluginRunning (std::function<void (const juce::String&, bool)> callback)
{
    jassert (callback != nullptr);
    ++runningPluginQuestions;
    const auto launched = launchDetached (
        [this, names = families, callback]
        {
            juce::String found;
            for (const auto& family : names)
            {
                if (pluginQuestionsEnding.load())
                    break;
                if (isPluginRunning (family))
                {
                    found = family;
                    break;
                }
            }
            --runningPluginQuestions;
            juce::MessageManager::callAsync (
                [callback, found]
                {
                    if (callback)
                        callback (found, found.isNotEmpty());
                });
        });

    if (!launched)
    {
        --runningPluginQuestions;
        Logging::logMessage ("Cannot ask whether a plug-in is running: no thread", Logging::error);
        juce::MessageManager::callAsync (
            [callback]
            {
                if (callback)
                    callback ({}, false);
            });
    }
}

//==============================================================================
bool ProductManager::deleteProduct (int productId)
{
    Logging::logMessage ("Deleting product: " + getProduct (productId).displayName, Logging::warning);

    if (!hasProduct (productId))
        return false;

    const auto& record = products.at (productId);
    if (record.status == product::unknown || record.status == product::notAvailable)
        return false;

    juce::uint64 serial = 0;
    {
        const juce::ScopedLock sl (queueLock);
        serial = claimLocked (productId, uninstallClaim);
    }
    if (serial == 0)
        return false;

    taskPool.addJob (new DeleteProductJob (*this, productId, serial), true);
    return true;
}

void ProductManager::simulateProgress (product::Instance& product, int durationMs, int activity)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    product.activity = activity;
    sendStateUpdate (product.id);

    product.verifyProgress = 0.0;
    double shown = 0.0;
    while (shown < 1.0)
    {
        shown = juce::jmin (1.0, shown + 0.05);

        if (product.takeProgressStep (shown, product.verifyProgress.load()))
        {
            product.verifyProgress = shown;
            sendProgressUpdate (product.id);
        }

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        const auto due = shown * durationMs;
        if (due > elapsed)
            juce::Thread::sleep ((int) std::ceil (due - elapsed));
    }

    // Not what it was before: a download that waits for this job may have been asked or cancelled meanwhile.
    makeIdle (product);
    sendStateUpdate (product.id);
}

void ProductManager::deleteFiles (const juce::StringArray& paths)
{
    // The catalogue may only have files removed below a family's library folder or the maker's shared folder.
    juce::StringArray variables{"$app$"};
    for (const auto& family : families)
        variables.add ("$" + family.toLowerCase() + "$");

    taskPool.addJob (new DeleteFilesJob (*this, paths, variables), true);
}
