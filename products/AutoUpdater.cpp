/*
 * Asks the update service whether a newer build exists, then downloads its setup program and
 * launches it. Each step comes in two forms: one through AsyncDownload that answers on the message
 * thread, and one that blocks a worker thread. A check stores the announced address in updateUrl.
 * The update calls download from that address into getSetupFile, and startSetup then launches the
 * program and asks the application to quit. `running` holds only one asynchronous request, and
 * starting another destroys the old one first.
 */
#include "products/AutoUpdater.h"

#include "core/Logging.h"
#include "core/OverwriteFile.h"
#include "core/SystemUtilities.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/SpecialFolders.h"
#include "products/ApplicationHooks.h"

namespace Talmo
{

namespace
{
// The connection time-out for the asynchronous check, in milliseconds. The setup download and the
// blocking check pass 0 instead, which takes the HTTP layer's default.
constexpr int checkTimeoutMs = 5000;

// Decodes the whole reply as UTF-8; an empty block gives an empty text.
juce::String textOf (const juce::MemoryBlock& data)
{
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
}
} // namespace

AutoUpdater::AutoUpdater (const juce::String& serviceBaseUrl) : baseUrl (serviceBaseUrl.trimCharactersAtEnd ("/")) {}

AutoUpdater::~AutoUpdater() = default;

void AutoUpdater::checkForUpdatesAsync (std::function<void (juce::String version)> callback)
{
    jassert (callback != nullptr);
    // Destroying the previous download cancels it and waits for its thread, so its callback never
    // comes. The new download starts the moment it is made.
    running.reset();

    running = std::make_unique<AsyncDownload> (
        makeRequestUrl(),
        [this, callback] (AsyncDownload*, juce::MemoryBlock data, bool ok)
        {
            // The address is kept before the callback runs: it may go straight on to updateNowAsync.
            juce::String announced;
            // A failed request leaves updateUrl from an earlier check untouched and hands the
            // callback an empty version.
            if (ok)
                updateUrl = parseResponse (textOf (data), [&announced] (juce::String version) { announced = version; });

            callback (announced);
        },
        checkTimeoutMs);
}

void AutoUpdater::updateNowAsync (std::function<void (bool ok)> callback)
{
    running.reset();

    running = std::make_unique<AsyncDownload> (
        updateUrl, getSetupFile(),
        [this, callback] (AsyncDownload*, juce::MemoryBlock, bool ok)
        {
            // startSetup is tried only when the whole body arrived in the setup file; a failed
            // download never starts whatever file is already there.
            const bool started = ok && startSetup();
            if (callback != nullptr)
                callback (started);
        },
        0);
}

bool AutoUpdater::checkForUpdates()
{
    // No callback is given, because the result is collected on this thread through waitForResult.
    // shouldStop may end the wait early, and the request then counts as failed.
    AsyncDownload request (makeRequestUrl(), nullptr, 0);
    juce::MemoryBlock reply;
    // Unlike the asynchronous check, a failure here clears updateUrl, so this call returns false.
    updateUrl = request.waitForResult (reply, shouldStop) ? parseResponse (textOf (reply), nullptr) : juce::URL();
    return !updateUrl.isEmpty();
}

bool AutoUpdater::updateNow()
{
    AsyncDownload request (updateUrl, getSetupFile(), nullptr, 0);
    juce::MemoryBlock unused;
    // The && means the setup is started only after a successful download.
    return request.waitForResult (unused, shouldStop) && startSetup();
}

juce::URL AutoUpdater::makeRequestUrl() const
{
    // The program itself is a Linux program, so that is the platform it asks about.
    return juce::URL (baseUrl + "/update/" + applicationVersion + "/")
        .withParameter ("os", "linux")
        .withParameter ("os-version", getOSVersion())
        .withParameter ("arch", ApplicationHooks::isRunningOnArm64() ? "arm" : "x64");
}

juce::URL AutoUpdater::parseResponse (const juce::String& text,
                                      const std::function<void (juce::String)>& callback) const
{
    const auto reply = juce::JSON::parse (text);
    if (!reply.isObject())
        return {};

    const auto address = reply["url_linux"].toString();
    const auto version = reply["version"].toString();

    // A reply that is not an object, or that has no "url_linux", gives an empty URL, which the
    // checks treat as no update. The version is passed on only when an address exists.
    if (address.isEmpty())
        return {};

    if (version.isNotEmpty() && callback != nullptr)
        callback (version);

    return juce::URL (address);
}

bool AutoUpdater::runSetup (const juce::MemoryBlock& data)
{
    if (!overwriteFile (getSetupFile(), data))
    {
        // Whatever is left under that name (an older or a planted file) must not be run.
        Logging::logMessage (juce::String ("Write failed: ") + setupFileName, Logging::error);
        return false;
    }

    return startSetup();
}

bool AutoUpdater::startSetup()
{
    // The process is not waited for, because the application quits right after so the setup can
    // replace it.
    const auto result = ProcessRunner::startDetached (getSetupFile(), {"/VERYSILENT"});
    if (!result.started)
    {
        Logging::logMessage ("Update not started: " + result.errorText, Logging::error);
        return false;
    }

    Logging::logMessage ("Update started, quitting", Logging::info);
    ApplicationHooks::quit();
    return true;
}

juce::File AutoUpdater::getSetupFile()
{
    // Always the same path, so the download, runSetup and startSetup all agree on which file is
    // the setup program.
    return getSpecialFolder (SpecialFolder::temp).getChildFile (setupFileName);
}

} // namespace Talmo
