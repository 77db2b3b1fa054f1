#include "app/ContentFolderRules.h"

#include "core/SystemUtilities.h"
#include "core/platform/SpecialFolders.h"
#include "core/platform/Volumes.h"
#include "products/ProductManager.h"

namespace
{
bool isSameOrInside (const juce::File& folder, const juce::File& other)
{
    return folder == other || folder.isAChildOf (other);
}

juce::File homeFolder()
{
    const auto sources = Talmo::getVolumeSources();
    if (sources.home != juce::File())
        return sources.home;
    if (const auto root = Talmo::getSandboxRoot(); root != juce::File())
        return root.getChildFile ("home");
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

std::optional<Talmo::VolumeInfo> volumeOf (const juce::File& folder)
{
    if (folder == juce::File() || Talmo::isDriveMissing (folder))
        return std::nullopt;
    return Talmo::findVolumeHolding (folder);
}
} // namespace

const char* const ContentFolderRules::singleDriveText =
    "Content can not be moved to another drive, no additional drives detected.";

juce::String ContentFolderRules::runningText (const juce::String& family)
{
    return family + " is currently running. Please exit your DAW before moving content.";
}

ContentFolderRules::Verdict ContentFolderRules::judge (bool move, const Facts& facts, const juce::String& destinationPath)
{
    bool doMove = false;

    if (move && facts.currentExists && facts.currentHoldsFamily)
    {
        if (facts.equalsCurrent)
            return {Action::refuse, "Content folder is already in this location."};
        if (facts.insideCurrent)
            return {Action::refuse, "Destination folder can not be inside source folder."};
        if (!facts.sameVolume && facts.destinationFreeBytes < facts.currentSize)
            return {Action::refuse, "The destination drive does not have enough free space for the content folder."};
        doMove = true;
    }

    if (facts.destinationEmpty || facts.systemFolder || facts.standardFolder || facts.driveRoot)
        return {Action::refuse, "Unable to set library to: '" + destinationPath + "'. Not a suitable location for content."};

    if (!facts.writable)
        return {Action::refuse, "Unable to set library to: '" + destinationPath + "'. Unable to write to folder."};

    return {doMove ? Action::move : Action::set, {}};
}

ContentFolderRules::Facts ContentFolderRules::readFacts (const juce::String& family, const juce::File& current,
                                                        const juce::File& destination, ProductManager& productManager)
{
    Facts facts;
    facts.currentExists = current.isDirectory();
    facts.currentHoldsFamily = current.getFileName().containsIgnoreCase (family);
    facts.equalsCurrent = destination == current;
    facts.insideCurrent = destination.isAChildOf (current);

    const auto currentVolume = volumeOf (current);
    const auto destinationVolume = volumeOf (destination);
    facts.sameVolume = currentVolume.has_value() && destinationVolume.has_value()
                       && currentVolume->root == destinationVolume->root;

    facts.destinationEmpty = destination == juce::File();
    if (!facts.destinationEmpty)
    {
        facts.destinationFreeBytes = Talmo::getFreeSpace (destination);
        facts.systemFolder = isSystemFolder (destination);
        facts.standardFolder = isStandardFolder (destination);
        facts.driveRoot = isDriveRoot (destination);
        facts.writable = productManager.checkFolderAccess (destination);
    }

    // Summing a whole library is slow: only a move to another volume needs it.
    if (facts.currentExists && facts.currentHoldsFamily && !facts.sameVolume)
        facts.currentSize = ProductManager::getFolderSize (current);

    return facts;
}

bool ContentFolderRules::isSystemFolder (const juce::File& folder)
{
    using Talmo::SpecialFolder;

    static const char* const systemPaths[] = {"/usr",  "/bin",  "/sbin", "/lib",  "/lib32", "/lib64", "/libx32",
                                              "/etc",  "/boot", "/dev",  "/proc", "/sys",   "/var",   "/tmp"};

    // A sandbox stands in for the machine: the system folder that holds it (a temporary folder) is its world.
    const auto sandbox = Talmo::getSandboxRoot();

    for (const auto* path : systemPaths)
    {
        const juce::File system (path);
        if (sandbox != juce::File() && isSameOrInside (sandbox, system))
            continue;
        if (isSameOrInside (folder, system))
            return true;
    }

    for (auto kind : {SpecialFolder::desktop, SpecialFolder::temp, SpecialFolder::programFiles,
                      SpecialFolder::programFilesX86})
        if (isSameOrInside (folder, Talmo::getSpecialFolder (kind)))
            return true;

    return false;
}

bool ContentFolderRules::isStandardFolder (const juce::File& folder)
{
    using Talmo::SpecialFolder;

    const auto home = homeFolder();
    const juce::File standard[] = {juce::File ("/"),
                                   home,
                                   home.getChildFile ("Music"),
                                   home.getChildFile ("Documents"),
                                   home.getChildFile ("Videos"),
                                   home.getChildFile ("Pictures"),
                                   home.getChildFile ("Desktop"),
                                   Talmo::getSpecialFolder (SpecialFolder::desktop),
                                   Talmo::getSpecialFolder (SpecialFolder::commonDocuments),
                                   Talmo::getSpecialFolder (SpecialFolder::commonApplicationData)};

    for (const auto& f : standard)
        if (folder == f)
            return true;
    return false;
}

bool ContentFolderRules::isDriveRoot (const juce::File& folder)
{
    for (const auto& volume : Talmo::listLocalVolumes())
        if (folder == volume.root)
            return true;
    return false;
}

juce::File ContentFolderRules::libraryFolderFor (const juce::File& chosen, const juce::String& family)
{
    if (chosen.getFileName().containsIgnoreCase (family))
        return chosen;
    return chosen.getChildFile (family + " library");
}

juce::File ContentFolderRules::userFolderFor (const juce::File& chosen)
{
    if (chosen.getFileName().containsIgnoreCase ("User Content"))
        return chosen;
    return chosen.getChildFile ("Talmo User Content");
}

ContentFolderRules::DriveChoices ContentFolderRules::listDriveChoices (const juce::File& current)
{
    DriveChoices choices;
    const auto currentVolume = volumeOf (current);

    for (const auto& content : Talmo::listContentVolumes())
    {
        if (content.volume.removable)
            continue;

        if (currentVolume.has_value() && currentVolume->root == content.volume.root)
            choices.selected = choices.items.size();

        const auto label = content.volume.label.isEmpty() ? juce::String ("Local Disk") : content.volume.label;
        choices.items.add (label + " (" + content.contentLocation.getFullPathName() + ") - "
                           + Talmo::formatFileSize (Talmo::getFreeSpace (content.contentLocation), 1000, 1, true)
                           + " free");
        choices.locations.add (content.contentLocation);
    }

    return choices;
}

juce::File ContentFolderRules::libraryFolderOnDrive (const juce::File& contentLocation, const juce::String& family)
{
    return libraryFolderFor (contentLocation.getChildFile ("Talmo"), family);
}

juce::String ContentFolderRules::driveKey (const juce::File& libraryFolder)
{
    const auto volume = volumeOf (libraryFolder);
    return volume.has_value() ? volume->root.getFullPathName() : juce::String ("0");
}

ContentFolderRules::MoveRoute ContentFolderRules::routeMove (bool pluginRunning, juce::ModifierKeys modifiers,
                                                             int driveCount)
{
    if (pluginRunning)
        return MoveRoute::refuseRunning;
    if (modifiers.isShiftDown())
        return MoveRoute::chooseAndSet;
    if (modifiers.isCtrlDown() || modifiers.isAltDown())
        return MoveRoute::chooseAndMove;
    return driveCount > 1 ? MoveRoute::pickDrive : MoveRoute::refuseSingleDrive;
}
