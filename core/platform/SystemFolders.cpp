#include "core/platform/SystemFolders.h"

#include "core/platform/SpecialFolders.h"
#include "core/platform/Volumes.h"

#include <filesystem>

namespace Talmo
{

namespace
{
// The path with its existing part resolved (links, "..") and the rest appended as given; unchanged when that fails.
juce::File resolved (const juce::File& folder)
{
    std::error_code error;
    const auto real = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);
    return error ? folder : juce::File (juce::String::fromUTF8 (real.c_str()));
}

// A folder by its own path and by the place it resolves to, resolved once for all the folders it is checked against.
struct CheckedFolder
{
    explicit CheckedFolder (const juce::File& folder) : given (folder), real (resolved (folder)) {}

    juce::File given, real;
};

bool isSameFolder (const CheckedFolder& folder, const juce::File& other)
{
    return folder.given == other || folder.real == resolved (other);
}

bool isSameOrBelow (const CheckedFolder& folder, const juce::File& base)
{
    if (folder.given == base || folder.given.isAChildOf (base))
        return true;
    const auto realBase = resolved (base);
    return folder.real == realBase || folder.real.isAChildOf (realBase);
}

constexpr const char* systemFolderNames[] = {"usr", "bin",  "sbin", "lib",  "lib32", "lib64", "libx32",
                                             "etc", "boot", "dev",  "proc", "sys",   "var",   "tmp"};

// The system's folders below a root: the real one, or the sandbox's stand-in for it.
juce::Array<juce::File> systemFoldersBelow (const juce::File& root)
{
    juce::Array<juce::File> folders;
    for (const auto* name : systemFolderNames)
        folders.add (root.getChildFile (name));

    // Whatever else of the lib* kind there is.
    for (const auto& entry : root.findChildFiles (juce::File::findDirectories, false, "lib*"))
        folders.addIfNotAlreadyThere (entry);
    return folders;
}

/** The folders where content must never be placed, as this system lays them out. */
struct ProtectedFolders
{
    /** Refused with everything below them: the system's own folders (/usr, /bin, /sbin, every /lib*, /etc, /boot,
        /dev, /proc, /sys, /var, /tmp), this process's temporary folder, the desktop, and the plug-in install roots
        (program files and its 32-bit sibling). */
    juce::Array<juce::File> withEverythingBelow;

    /** Refused themselves, while folders below them are fine: the root "/", the home folder, the documents, music,
        pictures and videos folders, and the program's common documents and common application-data folders. */
    juce::Array<juce::File> themselves;
};

/** The folders come from getSpecialFolder, so below TALMO_ROOT when that is set. A sandbox also stands in for the
    system's root with its folder "system" (refused itself, with "system/usr", "system/etc", ... refused with
    everything below them, as are the sandbox root itself and the real system folders, except one that holds the
    sandbox, such as /tmp). */
ProtectedFolders getProtectedFolders()
{
    ProtectedFolders folders;
    const auto sandbox = getSandboxRoot();

    // A sandbox has its own stand-in for the system's root with the same folders, where tests can try them. The
    // real ones stay refused too, except one that holds the sandbox (as /tmp often does).
    for (const auto& folder : systemFoldersBelow (juce::File ("/")))
        if (sandbox == juce::File() || !sandbox.isAChildOf (folder))
            folders.withEverythingBelow.add (folder);
    if (sandbox != juce::File())
    {
        const auto systemRoot = getSandboxSystemRoot();
        folders.withEverythingBelow.addArray (systemFoldersBelow (systemRoot));
        folders.themselves.add (sandbox);
        folders.themselves.add (systemRoot);
    }
    for (auto kind :
         {SpecialFolder::temp, SpecialFolder::desktop, SpecialFolder::programFiles, SpecialFolder::programFilesX86})
        folders.withEverythingBelow.add (getSpecialFolder (kind));

    folders.themselves.add (juce::File ("/"));
    for (auto kind : {SpecialFolder::home, SpecialFolder::documents, SpecialFolder::music, SpecialFolder::pictures,
                      SpecialFolder::videos, SpecialFolder::commonDocuments, SpecialFolder::commonApplicationData})
        folders.themselves.add (getSpecialFolder (kind));
    return folders;
}
} // namespace

juce::File getSandboxSystemRoot()
{
    const auto sandbox = getSandboxRoot();
    return sandbox != juce::File() ? sandbox.getChildFile ("system") : juce::File();
}

bool isSystemOrStandardFolder (const juce::File& folder)
{
    const CheckedFolder checked (folder);
    const auto folders = getProtectedFolders();
    for (const auto& base : folders.withEverythingBelow)
        if (isSameOrBelow (checked, base))
            return true;
    for (const auto& itself : folders.themselves)
        if (isSameFolder (checked, itself))
            return true;
    return false;
}

bool isDriveRoot (const juce::File& folder)
{
    const CheckedFolder checked (folder);
    for (const auto& volume : listLocalVolumes())
        if (isSameFolder (checked, volume.root))
            return true;
    for (const auto& content : listContentVolumes())
        if (isSameFolder (checked, content.contentLocation))
            return true;
    return false;
}

} // namespace Talmo
