/*
 * Holds the settings page's folder decisions as static functions. readFacts gathers file-system
 * and volume facts about a family's current and proposed library folder, and judge turns them into
 * refuse, move or set with a message. The remaining functions derive folder names, list the drives
 * offered for a move, group libraries by drive root, and choose the Move button's route from the
 * modifier keys and the drive count. volumeOf is shared so that an unset folder and a folder on a
 * missing drive both count as having no volume everywhere.
 */
#include "app/ContentFolderRules.h"

#include "core/LibraryDrives.h"
#include "core/SystemUtilities.h"
#include "core/platform/SystemFolders.h"
#include "core/platform/Volumes.h"
#include "products/ProductManager.h"

namespace
{
// A further drive smaller than this in all is no place for a library (a memory card, a small partition).
constexpr juce::int64 smallestFurtherDrive = 3000000000LL;

// A default File or a missing drive yields no volume, so sameVolume turns false and driveKey gives
// "0".
std::optional<Talmo::VolumeInfo> volumeOf (const juce::File& folder)
{
    if (folder == juce::File() || Talmo::LibraryDrives::isDriveMissing (folder))
        return std::nullopt;
    return Talmo::findVolumeHolding (folder);
}
} // namespace

const char* const ContentFolderRules::singleDriveText =
    "Content can not be moved to another drive, no additional drives detected.";

const char* const ContentFolderRules::driveGoneText =
    "The selected drive is no longer available, content was not moved.";

juce::String ContentFolderRules::runningText (const juce::String& family)
{
    return family + " is currently running. Please exit your DAW before moving content.";
}

// The move checks apply only when a move is asked for and the current folder exists and carries
// the family name; otherwise a requested move quietly becomes a set. Example: move true but
// currentExists false skips to the suitability checks and, if they pass, returns Action::set.
ContentFolderRules::Verdict ContentFolderRules::judge (bool move, const Facts& facts, const juce::String& destinationPath)
{
    bool doMove = false;

    if (move && facts.currentExists && facts.currentHoldsFamily)
    {
        if (facts.equalsCurrent)
            return {Action::refuse, "Content folder is already in this location."};
        if (facts.insideCurrent)
            return {Action::refuse, "Destination folder can not be inside source folder."};
        // Skipped on the same volume and when the drive's size is unknown, because free space then
        // tells nothing. Example: 5 GB free against an 8 GB library on another volume is refused.
        if (!facts.sameVolume && !facts.destinationSizeUnknown && facts.destinationFreeBytes < facts.currentSize)
            return {Action::refuse, "The destination drive does not have enough free space for the content folder."};
        doMove = true;
    }

    // These hold for moves and sets alike and run after the move checks, so "already in this
    // location" wins over "not suitable".
    if (facts.destinationEmpty || facts.protectedFolder || facts.driveRoot)
        return {Action::refuse, "Unable to set library to: '" + destinationPath + "'. Not a suitable location for content."};

    if (!facts.writable)
        return {Action::refuse, "Unable to set library to: '" + destinationPath + "'. Unable to write to folder."};

    // An accepted verdict carries an empty text.
    return {doMove ? Action::move : Action::set, {}};
}

ContentFolderRules::Facts ContentFolderRules::readFacts (const juce::String& family, const juce::File& current,
                                                        const juce::File& destination, ProductManager& productManager)
{
    // For an empty destination the later fields keep their defaults (writable false); judge
    // refuses on destinationEmpty before it looks at them.
    Facts facts;
    facts.currentExists = current.isDirectory();
    facts.currentHoldsFamily = current.getFileName().containsIgnoreCase (family);
    facts.equalsCurrent = destination == current;
    facts.insideCurrent = destination.isAChildOf (current);

    const auto currentVolume = volumeOf (current);
    const auto destinationVolume = volumeOf (destination);
    // Both volumes must be known: two folders on missing drives never count as the same volume.
    facts.sameVolume = currentVolume.has_value() && destinationVolume.has_value()
                       && currentVolume->root == destinationVolume->root;

    facts.destinationEmpty = destination == juce::File();
    if (!facts.destinationEmpty)
    {
        facts.destinationFreeBytes = Talmo::getFreeSpace (destination);
        // A total of 0 marks the size as unknown, which lets judge skip the free-space comparison.
        facts.destinationSizeUnknown = Talmo::getTotalSpace (destination) == 0;
        facts.protectedFolder = Talmo::isSystemOrStandardFolder (destination);
        facts.driveRoot = Talmo::isDriveRoot (destination);
        facts.writable = productManager.checkFolderAccess (destination);
    }

    // Summing a whole library is slow: only a move to another volume needs it.
    if (facts.currentExists && facts.currentHoldsFamily && !facts.sameVolume)
        facts.currentSize = ProductManager::getFolderSize (current);

    return facts;
}

juce::File ContentFolderRules::libraryFolderFor (const juce::File& chosen, const juce::String& family)
{
    // Case-insensitive: with family "Nova", "D:/nova stuff" is kept and "D:/Music" becomes
    // "D:/Music/Nova library".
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

    // Removable volumes are never offered.
    for (const auto& content : Talmo::listContentVolumes())
    {
        if (content.volume.removable)
            continue;
        // The size limit starts only once an item exists, so the first fixed volume is listed
        // whatever its size and each later one needs more than 3,000,000,000 bytes in total.
        if (!choices.items.isEmpty() && content.volume.totalBytes <= smallestFurtherDrive)
            continue;

        // The index is the size before the add, i.e. the slot this item is about to take; if
        // several volumes match, the last one wins, and if none does, selected stays 0.
        if (currentVolume.has_value() && currentVolume->root == content.volume.root)
            choices.selected = choices.items.size();

        const auto label = content.volume.label.isEmpty() ? juce::String ("Local Disk") : content.volume.label;
        // Free space uses base-1000 units with one decimal.
        choices.items.add (label + " (" + content.contentLocation.getFullPathName() + ") - "
                           + Talmo::formatFileSize (Talmo::getFreeSpace (content.contentLocation), 1000, 1, true)
                           + " free");
        // locations stays parallel to items, so one index picks both the label and the place.
        choices.locations.add (content.contentLocation);
    }

    return choices;
}

juce::File ContentFolderRules::libraryFolderOnDrive (const juce::File& contentLocation, const juce::String& family)
{
    // With location "E:/" and family "Nova", the "Talmo" child does not contain the family name,
    // giving "E:/Talmo/Nova library".
    return libraryFolderFor (contentLocation.getChildFile ("Talmo"), family);
}

juce::String ContentFolderRules::driveKey (const juce::File& libraryFolder)
{
    const auto volume = volumeOf (libraryFolder);
    // Unset folders and folders on missing drives all fall into the "0" group.
    return volume.has_value() ? volume->root.getFullPathName() : juce::String ("0");
}

// Precedence: a running plug-in beats any modifier, and Shift beats Ctrl or Alt, so Shift+Ctrl
// gives chooseAndSet; with no modifier, picking a drive needs more than one drive.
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
