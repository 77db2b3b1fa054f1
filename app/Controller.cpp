#include "app/Controller.h"

#include "app/MainComponent.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"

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
    MainComponent::showDialogFrom (&mainComponent, "Error", message, "OK", nullptr, false, {});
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
