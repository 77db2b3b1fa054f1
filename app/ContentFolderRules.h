#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ProductManager;

/** The decisions behind the settings page's folder actions, apart from the components that show them: the checks a
    new content folder must pass, the folder names a chosen folder turns into, the drives content can move to, and
    how drives group the families. Message thread (the facts read the file system and the volumes). */
class ContentFolderRules
{
public:
    //==================================================================================================================
    // Checking a new library folder for a family

    /** What the check of a destination reads from the system. */
    struct Facts
    {
        bool currentExists = false;      // the family's current folder exists as a folder
        bool currentHoldsFamily = false; // its name contains the family name (any case)
        bool equalsCurrent = false;
        bool insideCurrent = false;
        bool sameVolume = false;         // current and destination lie on one mounted volume
        juce::int64 destinationFreeBytes = 0;
        bool destinationSizeUnknown = false; // its drive reports a total size of 0: its free space tells nothing
        juce::int64 currentSize = 0;     // bytes below the current folder (read only when a move needs it)
        bool destinationEmpty = false;
        bool protectedFolder = false;    // a system folder (or inside one), the home folder or one of its own folders
        bool driveRoot = false;
        bool writable = false;           // the product manager has full access to it
    };

    enum class Action
    {
        refuse,
        move, // move the content into the destination
        set   // point the family at the destination, moving nothing
    };

    struct Verdict
    {
        Action action = Action::refuse;
        juce::String text; // why it is refused
    };

    /** The verdict on a destination, in the order the user would want to hear about it: a move's own problems first,
        then whether content may go there at all. Only a move of an existing folder named after the family moves. */
    static Verdict judge (bool move, const Facts& facts, const juce::String& destinationPath);

    /** Reads the facts for a family whose folder is `current`. */
    static Facts readFacts (const juce::String& family, const juce::File& current, const juce::File& destination,
                            ProductManager& productManager);

    //==================================================================================================================
    // Folder names

    /** A chosen folder whose name holds the family name is used as it is; any other gets a "<family> library" child. */
    static juce::File libraryFolderFor (const juce::File& chosen, const juce::String& family);

    /** A chosen folder whose name holds "User Content" is used as it is; any other gets a "Talmo User Content" child. */
    static juce::File userFolderFor (const juce::File& chosen);

    //==================================================================================================================
    // Drives

    /** The drives content can move to: one item per fixed volume with a place for content, "Label (location) - N GB
        free", the place for content on each, and the item of the volume that holds the current folder (0 when none
        does). The first such volume is always offered, every further one only when it holds more than 3,000,000,000
        bytes in all (whatever is free on it). */
    struct DriveChoices
    {
        juce::StringArray items;
        juce::Array<juce::File> locations;
        int selected = 0;
    };

    static DriveChoices listDriveChoices (const juce::File& current);

    /** Said when the drive of the chosen item is no longer offered once "Move" is pressed (unplugged, or no longer a
        place for content): the content stays where it is. */
    static const char* const driveGoneText;

    /** Where a family's content goes on the drive of this content location: "Talmo/<family> library" below it. */
    static juce::File libraryFolderOnDrive (const juce::File& contentLocation, const juce::String& family);

    /** The drive group a library folder belongs to: the root of the volume holding it, or "0" for a folder whose
        drive is missing (or that is unset). */
    static juce::String driveKey (const juce::File& libraryFolder);

    //==================================================================================================================
    // The "Move" button of a family

    enum class MoveRoute
    {
        refuseRunning,     // a plug-in of the family is running
        chooseAndMove,     // any folder through the chooser, content moved (Ctrl or Alt)
        chooseAndSet,      // any folder through the chooser, nothing moved (Shift)
        pickDrive,         // the "Move Content" drive dialog
        refuseSingleDrive  // no other drive to move to
    };

    static MoveRoute routeMove (bool pluginRunning, juce::ModifierKeys modifiers, int driveCount);

    static juce::String runningText (const juce::String& family);
    static const char* const singleDriveText;
};
