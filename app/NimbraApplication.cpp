#include "app/NimbraApplication.h"

#include "app/MainComponent.h"
#include "core/CurlManager.h"
#include "core/ElevatedFileOperations.h"
#include "core/HttpStreams.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"

#include "core/platform/BrokenPipes.h"
#include "core/platform/InstanceLock.h"
#include "core/platform/KeyRepeat.h"
#include "core/platform/RunningMarker.h"

#include <cstdlib>

NimbraApplication::NimbraApplication() = default;
NimbraApplication::~NimbraApplication() = default;

void NimbraApplication::initialise (const juce::String& commandLine)
{
    Talmo::ignoreBrokenPipes();

    if (Talmo::ElevatedFileOperations::handleCommandLine (commandLine))
        return; // the batch has run, the exit code is set and quitting is under way

    // Pictures load through Metadata::loadPicture, which reads WebP itself: the framework's list stays as it is.

    instanceLock = std::make_unique<Talmo::InstanceLock> ("Talmo_Nimbra");
    if (instanceLock->isHeldByAnotherInstance())
    {
        quit();
        return;
    }
    runningMarker = std::make_unique<Talmo::RunningMarker> ("Talmo_Nimbra_Mutex");

    // A further authority to trust, for a service with its own certificates (a test or demo service).
    if (const char* caFile = std::getenv ("TALMO_CA_FILE"); caFile != nullptr && *caFile != 0)
        Talmo::CurlManager::setCertificateAuthorityFile (juce::File (juce::String::fromUTF8 (caFile)));

    // Otherwise a key held down now and then seems let go and pressed again while the display repeats it, and a
    // held Return answers the question it brought up.
    if (!Talmo::reportHeldKeysAsPressesOnly())
        Talmo::Logging::logMessage ("The display reports a held key with a release before every repeat",
                                    Talmo::Logging::warning);

    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + getApplicationVersion(), lookAndFeel);

    Talmo::Logging::logMessage (getApplicationName() + " " + getApplicationVersion() + " ("
                                    + Talmo::getCurlVersionText() + ")",
                                Talmo::Logging::info);
    Talmo::Logging::logMessage (juce::Time::getCurrentTime().toString (true, false), Talmo::Logging::info);
    Talmo::Logging::logMessage ("Computer Name: " + juce::SystemStats::getComputerName(), Talmo::Logging::info);
    Talmo::Logging::logMessage (
        "Uptime: " + juce::RelativeTime::milliseconds (Talmo::getUptime()).getDescription ("0"), Talmo::Logging::info);
}

void NimbraApplication::shutdown()
{
    mainWindow.reset();
    runningMarker.reset();
    instanceLock.reset();
}

void NimbraApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            if (main->isDownloading())
            {
                main->askUserToQuit();
                return;
            }

    quit();
}
