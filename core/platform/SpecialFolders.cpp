#include "core/platform/SpecialFolders.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
juce::String getEnv (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::File getHome()
{
    auto home = getEnv ("HOME");
    return home.isNotEmpty() && juce::File::isAbsolutePath (home) ? juce::File (home)
                                                                  : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File fromXdg (const char* variable, const juce::String& fallbackBelowHome)
{
    auto value = getEnv (variable);
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return getHome().getChildFile (fallbackBelowHome);
}

// The maker's plug-ins are Windows programs, used here from a Wine prefix: their install folders are that
// prefix's, unless the environment names them as it would on Windows.
juce::File fromWindowsEnv (const char* variable, const juce::String& belowDriveC)
{
    auto value = getEnv (variable);
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);

    auto prefix = getEnv ("WINEPREFIX");
    const auto wine = prefix.isNotEmpty() && juce::File::isAbsolutePath (prefix) ? juce::File (prefix)
                                                                                 : getHome().getChildFile (".wine");
    return wine.getChildFile ("drive_c").getChildFile (belowDriveC);
}

bool isPluginRoot (SpecialFolder folder)
{
    return folder == SpecialFolder::programFiles || folder == SpecialFolder::programFilesX86
           || folder == SpecialFolder::commonProgramFiles || folder == SpecialFolder::commonProgramFilesX86;
}

juce::File makeProcessTempFolder()
{
    auto base = getEnv ("TMPDIR");
    if (base.isEmpty() || ! juce::File::isAbsolutePath (base))
        base = "/tmp";

    auto pattern = juce::File (base).getChildFile ("talmo-" + juce::String ((int) ::geteuid()) + "-XXXXXX")
                       .getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) != nullptr)
        return juce::File (juce::String::fromUTF8 (pattern.c_str()));

    // No writable system temp: fall back to a private folder in the user's cache.
    auto fallback = fromXdg ("XDG_CACHE_HOME", ".cache").getChildFile ("talmo-temp");
    makePrivateFolder (fallback);
    return fallback;
}

juce::File resolveSandboxed (const juce::File& root, SpecialFolder folder)
{
    switch (folder)
    {
        case SpecialFolder::userApplicationData:   return root.getChildFile ("appdata");
        case SpecialFolder::commonApplicationData: return root.getChildFile ("common-appdata");
        case SpecialFolder::commonDocuments:       return root.getChildFile ("common-documents");
        case SpecialFolder::programFiles:          return root.getChildFile ("program-files");
        case SpecialFolder::programFilesX86:       return root.getChildFile ("program-files-x86");
        case SpecialFolder::commonProgramFiles:    return root.getChildFile ("common-program-files");
        case SpecialFolder::commonProgramFilesX86: return root.getChildFile ("common-program-files-x86");
        case SpecialFolder::desktop:               return root.getChildFile ("desktop");
        case SpecialFolder::temp:                  return root.getChildFile ("temp");
        case SpecialFolder::userConfig:            return root.getChildFile ("config");
        case SpecialFolder::runtime:               return root.getChildFile ("runtime");
    }
    return root;
}

juce::File resolveForUser (SpecialFolder folder)
{
    const auto dataHome = fromXdg ("XDG_DATA_HOME", ".local/share");

    switch (folder)
    {
        case SpecialFolder::userApplicationData:   return dataHome;
        // Shared folders of the maker's programs: on this platform they belong to the user, since a system-wide
        // folder (/opt, /var/lib) cannot be written by an ordinary user.
        case SpecialFolder::commonApplicationData: return dataHome.getChildFile ("talmo-shared");
        case SpecialFolder::commonDocuments:       return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        case SpecialFolder::programFiles:          return fromWindowsEnv ("ProgramFiles", "Program Files");
        case SpecialFolder::programFilesX86:       return fromWindowsEnv ("ProgramFiles(x86)", "Program Files (x86)");
        case SpecialFolder::commonProgramFiles:
            return fromWindowsEnv ("CommonProgramFiles", "Program Files/Common Files");
        case SpecialFolder::commonProgramFilesX86:
            return fromWindowsEnv ("CommonProgramFiles(x86)", "Program Files (x86)/Common Files");
        case SpecialFolder::desktop:
        {
            auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
            return desktop.isDirectory() ? desktop : getHome();
        }
        case SpecialFolder::temp:
        {
            static const juce::File processTemp = makeProcessTempFolder();
            return processTemp;
        }
        case SpecialFolder::userConfig:            return fromXdg ("XDG_CONFIG_HOME", ".config");
        case SpecialFolder::runtime:
        {
            auto runtimeDir = getEnv ("XDG_RUNTIME_DIR");
            if (runtimeDir.isNotEmpty() && juce::File::isAbsolutePath (runtimeDir))
                return juce::File (runtimeDir).getChildFile ("talmo");
            // Every process of the user must find the same folder (notifications meet there), so not the
            // per-process temp folder; below the user's own cache it cannot be taken over by someone else.
            return fromXdg ("XDG_CACHE_HOME", ".cache").getChildFile ("talmo-runtime");
        }
    }
    return getHome();
}

bool isPrivate (SpecialFolder folder)
{
    return folder == SpecialFolder::temp || folder == SpecialFolder::runtime;
}
} // namespace

bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
    {
        if (! folder.getParentDirectory().createDirectory())
            return false;
        if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return false;
    }

    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) != 0)
        return ::chmod (path.toRawUTF8(), 0700) == 0;
    return true;
}

juce::File getSandboxRoot()
{
    auto root = getEnv ("TALMO_ROOT");
    return root.isNotEmpty() && juce::File::isAbsolutePath (root) ? juce::File (root) : juce::File();
}

juce::File getSpecialFolder (SpecialFolder folder)
{
    const auto root = getSandboxRoot();
    const auto result = root != juce::File() ? resolveSandboxed (root, folder) : resolveForUser (folder);

    if (isPrivate (folder))
        makePrivateFolder (result);
    else if (folder != SpecialFolder::desktop && (root != juce::File() || ! isPluginRoot (folder)))
        result.createDirectory(); // not the plug-in roots: a Wine prefix is Wine's to create

    return result;
}

} // namespace Talmo
