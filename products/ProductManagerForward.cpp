#include "products/ProductManager.h"

#include "core/Logging.h"

using Talmo::Logging;

// Work that other parts of product management carry out. The catalogue load and the folder operations already
// call these at the right moments; until their work exists they say so in the log and change nothing.

namespace
{
void notAvailableYet (const juce::String& what)
{
    Logging::logMessage (what + ": not available yet", Logging::info);
}
} // namespace

void ProductManager::deleteFiles (const juce::StringArray& paths)
{
    notAvailableYet ("deleteFiles (" + juce::String (paths.size()) + " paths)");
}

void ProductManager::startPostLoadTasks()
{
    notAvailableYet ("startPostLoadTasks");
}

void ProductManager::movePellarUserContent (int productId)
{
    notAvailableYet ("movePellarUserContent " + juce::String (productId));
}

void ProductManager::mergePellarFolders (int productId)
{
    notAvailableYet ("mergePellarFolders " + juce::String (productId));
}

void ProductManager::renamePellarFxPresets (int productId)
{
    notAvailableYet ("renamePellarFxPresets " + juce::String (productId));
}

void ProductManager::renamePellarTranceGatePresets (int productId)
{
    notAvailableYet ("renamePellarTranceGatePresets " + juce::String (productId));
}

void ProductManager::applyRename (const juce::String& from, const juce::String& to)
{
    notAvailableYet ("applyRename \"" + from + "\" > \"" + to + "\"");
}

void ProductManager::verifyProduct (int productId, bool deep, bool autoUpdateWhenBroken)
{
    notAvailableYet ("verifyProduct " + juce::String (productId) + (deep ? " deep" : "") +
                     (autoUpdateWhenBroken ? " with updates" : ""));
}

bool ProductManager::deleteProduct (int productId)
{
    notAvailableYet ("deleteProduct " + juce::String (productId));
    return false;
}

void ProductManager::startInstaller (const juce::File& installer, int productId)
{
    notAvailableYet ("startInstaller " + installer.getFullPathName() + " for " + juce::String (productId));
}
