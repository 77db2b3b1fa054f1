#include "products/StartInstallerJob.h"
#include "products/CallAsyncWhileAlive.h"

#include "core/JsonFile.h"
#include "core/Logging.h"
#include "core/platform/ProcessRunner.h"

using Talmo::Logging;

ProductManager::StartInstallerJob::StartInstallerJob (ProductManager& manager, int id, const juce::File& file,
                                                      juce::uint64 serial)
    : juce::ThreadPoolJob ("StartInstallerJob"), owner (manager), productId (id), installer (file),
      claimSerial (serial), keeper (manager.keepRecords()), generation (manager.tableGeneration.load())
{
}

ProductManager::StartInstallerJob::~StartInstallerJob()
{
    owner.postReleaseClaim (productId, claimSerial);
}

juce::ThreadPoolJob::JobStatus ProductManager::StartInstallerJob::runJob()
{
    auto* found = owner.findRecord (productId);
    if (found == nullptr || owner.tableGeneration.load() != generation)
    {
        Logging::logMessage ("Installer not run, the product is no longer known: " + installer.getFullPathName(),
                             Logging::error);
        return jobHasFinished;
    }

    auto& product = *found;
    const auto label = getInstallLabel (product);
    const auto family = juce::String::fromUTF8 (product.family.c_str());

    if (owner.isPluginRunning (family))
    {
        owner.sendError (label + " is currently running. Please exit your DAW before installing.");
        owner.requestVerification (productId, true);
        return jobHasFinished;
    }

    owner.sendActionMessage ("install:start:" + label);

    // One argument, the folder unquoted inside it: no command line is ever split again.
    const auto installed = runInstaller (installer, owner.silentInstall, {"/DIR=" + owner.getVst2Folder()});

    owner.sendActionMessage ("install:finished");

    // The installer may have run for a long time: the catalogue may have been loaded again meanwhile.
    if (installed && owner.tableGeneration.load() != generation)
        Logging::logMessage ("Installed, but the product is no longer known: " + label, Logging::error);
    else if (installed)
    {
        storeInstallSettings (product);
        owner.movePellarUserContent (productId);
        owner.mergePellarFolders (productId);
        owner.renamePellarFxPresets (productId);
        owner.renamePellarTranceGatePresets (productId);
    }
    else
    {
        owner.requestVerification (productId, true);
        owner.sendError (label + " failed to install.");
    }

    if (!shouldExit())
        Talmo::callAsyncWhileAlive (&owner, [id = productId] (ProductManager& manager)
                                    { manager.requestVerification (id, false); });

    return jobHasFinished;
}

bool ProductManager::StartInstallerJob::runInstaller (const juce::File& installer, bool silent,
                                                      const juce::StringArray& arguments)
{
    if (!installer.existsAsFile())
        Logging::logMessage ("Installer is missing: " + installer.getFullPathName(), Logging::error);

    juce::StringArray options;
    if (silent)
        options.addArray (juce::StringArray{"/verysilent", "/sp-"});
    options.addArray (arguments);
    options.removeEmptyStrings (false);

    // Nobody reads an installer's output, so it goes nowhere rather than into a pipe that could fill up.
    const auto result = Talmo::ProcessRunner::run (installer, options, Talmo::ProcessRunner::Output::discard);
    if (result.started && !result.succeeded())
        Logging::logMessage (installer.getFileName() +
                                 (result.signal != 0 ? " was ended by signal " + juce::String (result.signal)
                                                     : " ended with exit code " + juce::String (result.exitCode)),
                             Logging::error);
    return result.succeeded();
}

void ProductManager::StartInstallerJob::storeInstallSettings (const product::Instance& product)
{
    // The message thread reads the family settings too. While it waits for this job (stopping every job), the lock
    // cannot be had: the settings are still written, since the installation did happen.
    const juce::MessageManagerLock lock (this);

    Talmo::JsonFile familySettings (getFamilySettingsFile (owner.getRegisteredFamily (product)));
    familySettings.set ("/vst2path", owner.getVst2Folder());
    familySettings.set ("/version", juce::String::fromUTF8 (product.version.c_str()));
    familySettings.save();
}
