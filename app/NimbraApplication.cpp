#include "app/NimbraApplication.h"

#include "app/MainComponent.h"
#include "core/CurlManager.h"
#include "core/ElevatedFileOperations.h"
#include "core/HttpStreams.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"

#if __has_include("core/platform/InstanceLock.h")
    #include "core/platform/InstanceLock.h"
    #include "core/platform/RunningMarker.h"
#else
// Stand-ins until the platform's own lock and marker are part of the build: every start counts as the only one.
namespace Talmo
{
class InstanceLock
{
public:
    explicit InstanceLock (const juce::String&) {}
    bool isHeldByAnotherInstance() const { return false; }
};
class RunningMarker
{
public:
    explicit RunningMarker (const juce::String&) {}
};
} // namespace Talmo
#endif

#include <cstdlib>

NimbraApplication::NimbraApplication() = default;
NimbraApplication::~NimbraApplication() = default;

void NimbraApplication::initialise (const juce::String& commandLine)
{
    if (Talmo::ElevatedFileOperations::handleCommandLine (commandLine))
        return; // the batch has run, the exit code is set and quitting is under way

    // Pictures load through Metadata::loadPicture, which reads WebP itself: the framework's list stays as it is.

    instanceLock = std::make_unique<Talmo::InstanceLock> ("Talmo_Nimbra");
    if (instanceLock->isHeldByAnotherInstance())
    {
        quit();
        return;
    }
    lockHeld = true;
    runningMarker = std::make_unique<Talmo::RunningMarker> ("Talmo_Nimbra_Mutex");

    // A further authority to trust, for a service with its own certificates (a test or demo service).
    if (const char* caFile = std::getenv ("TALMO_CA_FILE"); caFile != nullptr && *caFile != 0)
        Talmo::CurlManager::setCertificateAuthorityFile (juce::File (juce::String::fromUTF8 (caFile)));

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + getApplicationVersion(), lookAndFeel);

    Talmo::Logging::logMessage ("Talmo Nimbra 3.1.3 (" + Talmo::getCurlVersionText() + ")", Talmo::Logging::info);
    Talmo::Logging::logMessage (juce::Time::getCurrentTime().toString (true, false), Talmo::Logging::info);
    Talmo::Logging::logMessage ("Computer Name: " + juce::SystemStats::getComputerName(), Talmo::Logging::info);
    Talmo::Logging::logMessage (
        "Uptime: " + juce::RelativeTime::milliseconds (Talmo::getUptime()).getDescription ("0"), Talmo::Logging::info);
}

void NimbraApplication::shutdown()
{
    mainWindow.reset();
    if (lockHeld)
    {
        runningMarker.reset();
        instanceLock.reset();
        lockHeld = false;
    }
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
