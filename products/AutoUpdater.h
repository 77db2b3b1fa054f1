#pragma once

#include "products/AsyncDownload.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

namespace Talmo
{

/** Keeps the application current: asks the service whether a newer version exists for this platform and, when
    one does, downloads the setup program into the private temporary folder, starts it silently and quits the
    application so that the setup can replace it.

    The asynchronous calls are made on the message thread and answer there; at most one runs at a time, and a new
    one replaces (cancels) the previous, whose callback then never comes. The blocking calls serve worker threads.
    A setup program that could not be written in full is never started, and the application then keeps running.
*/
class AutoUpdater
{
public:
    /** The version of this application that the service is asked about. */
    static constexpr const char* applicationVersion = JUCE_APPLICATION_VERSION_STRING;

    /** The name the setup program is written under in the temporary folder. */
    static constexpr const char* setupFileName = "Talmo Nimbra Setup.exe";

    /** serviceBaseUrl: the address of the service that also serves the catalogue ("https://host"). */
    explicit AutoUpdater (const juce::String& serviceBaseUrl);
    ~AutoUpdater();

    /** Answers the offered version, or an empty text when there is no update or the request failed. */
    void checkForUpdatesAsync (std::function<void (juce::String version)> callback);

    /** Downloads what the last check announced and runs it; the callback (optional) learns whether the setup
        program was downloaded, written and started. */
    void updateNowAsync (std::function<void (bool ok)> callback);

    /** Blocking: true when the service names a setup program, which is kept for updateNow. */
    bool checkForUpdates();

    /** Blocking: downloads the announced setup program and runs it; false when nothing was started. */
    bool updateNow();

    juce::URL makeRequestUrl() const;

    /** The setup program's address in the reply (empty when none); when the reply also names a version and a
        callback is given, it receives the version. */
    juce::URL parseResponse (const juce::String& text, const std::function<void (juce::String)>& callback) const;

    /** Writes the setup program and runs it (see startSetup); false, with nothing started, when it cannot be
        written in full. */
    bool runSetup (const juce::MemoryBlock& data);

    /** Starts the written setup program silently without waiting for it, then quits the application; false, with
        the application left running, when it could not be started. */
    bool startSetup();

    /** Where the setup program is written. */
    static juce::File getSetupFile();

    const juce::String baseUrl;
    std::unique_ptr<AsyncDownload> running;
    juce::URL updateUrl;

    /** Asked by the blocking calls while they wait (may be empty): true ends the request at once, as a failure.
        Lets a job end when its pool asks it to. */
    std::function<bool()> shouldStop;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdater)
};

} // namespace Talmo
