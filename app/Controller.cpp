#include "app/Controller.h"

#include "core/Logging.h"
#include "core/SystemUtilities.h"

#if __has_include("app/MainComponent.h")
#include "app/MainComponent.h"
#define TALMO_HAS_MAIN_COMPONENT 1
#endif

namespace
{
/** Family texts may carry a suffix after ":"; folders go on with forward slashes and exactly one trailing slash. */
void normalise (juce::String& family, juce::String& folder)
{
    family = family.upToFirstOccurrenceOf (":", false, false);
    folder = folder.replaceCharacter ('\\', '/');
    while (folder.endsWithChar ('/'))
        folder = folder.dropLastCharacters (1);
    folder += "/";
}
} // namespace

Controller::Controller (MainComponent& mc, ProductManager& pm) : mainComponent (mc), productManager (pm)
{
}

void Controller::download (int) {}
void Controller::deleteProduct (int) {}
void Controller::deepVerify (int) {}
void Controller::versionHistory (int) {}
void Controller::cancelDownload (int) {}

void Controller::showError (const juce::String& message)
{
#ifdef TALMO_HAS_MAIN_COMPONENT
    MainComponent::showDialogFrom (&mainComponent, "Error", message, "OK", nullptr, false, {});
#else
    Talmo::Logging::logMessage (message, Talmo::Logging::error);
#endif
}

void Controller::moveLibraryFolder (juce::String family, juce::String folder)
{
    normalise (family, folder);
    productManager.moveContentFolder (family, juce::File (folder));
}

void Controller::setLibraryFolder (juce::String family, juce::String folder)
{
    productManager.stopAllJobs();
    normalise (family, folder);
    productManager.setLibraryFolder (family, folder, true);

    const auto rights = Talmo::getAccessRights (juce::File (folder));
    Talmo::Logging::logMessage ("Family: " + family + " @ " + folder + " : " + ((rights & 4) != 0 ? "R" : "-")
                                    + ((rights & 2) != 0 ? "W" : "-"),
                                2);
}
