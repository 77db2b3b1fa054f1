#include "core/platform/SystemFolders.h"

#include "core/platform/SpecialFolders.h"
#include "core/platform/Volumes.h"

#include <cstdlib>

namespace Talmo
{

namespace
{
// The path with its existing part resolved (links, "..") and the rest appended as given.
juce::File resolved (const juce::File& folder)
{
    auto existing = folder;
    juce::StringArray rest;
    while (!existing.exists() && existing.getParentDirectory() != existing)
    {
        rest.insert (0, existing.getFileName());
        existing = existing.getParentDirectory();
    }

    char* real = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr);
    if (real == nullptr)
        return folder;
    auto result = juce::File (juce::String::fromUTF8 (real));
    ::free (real);

    for (const auto& name : rest)
        result = result.getChildFile (name);
    return result;
}

bool isSameFolder (const juce::File& a, const juce::File& b)
{
    return a == b || resolved (a) == resolved (b);
}

bool isSameOrBelow (const juce::File& folder, const juce::File& base)
{
    if (folder == base || folder.isAChildOf (base))
        return true;
    const auto realFolder = resolved (folder);
    const auto realBase = resolved (base);
    return realFolder == realBase || realFolder.isAChildOf (realBase);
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
} // namespace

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

juce::File getSandboxSystemRoot()
{
    const auto sandbox = getSandboxRoot();
    return sandbox != juce::File() ? sandbox.getChildFile ("system") : juce::File();
}

bool isSystemOrStandardFolder (const juce::File& folder)
{
    const auto folders = getProtectedFolders();
    for (const auto& base : folders.withEverythingBelow)
        if (isSameOrBelow (folder, base))
            return true;
    for (const auto& itself : folders.themselves)
        if (isSameFolder (folder, itself))
            return true;
    return false;
}

bool isDriveRoot (const juce::File& folder)
{
    for (const auto& volume : listLocalVolumes())
        if (isSameFolder (folder, volume.root))
            return true;
    for (const auto& content : listContentVolumes())
        if (isSameFolder (folder, content.contentLocation))
            return true;
    return false;
}

} // namespace Talmo
