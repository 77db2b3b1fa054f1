#include "core/platform/SpecialFolders.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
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

// Each process's temporary folder holds this file, locked (shared) for as long as the process runs: a folder whose
// lock can be taken exclusively belongs to a process that is gone. The lock ends with the process however it ends.
constexpr const char* lockFileName = ".in-use";
// A folder without the lock file is left alone while this young: its process may be about to make the file.
constexpr int unlockedGraceSeconds = 60;

int removeEntry (const char* path, const struct stat*, int, FTW*)
{
    ::remove (path);
    return 0; // go on: remove what can be removed
}

void removeTree (const std::string& path)
{
    ::nftw (path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool isGoneProcessFolder (const std::string& path)
{
    const auto lockFile = path + "/" + lockFileName;
    const auto fd = ::open (lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        struct stat info {};
        return errno == ENOENT && ::lstat (path.c_str(), &info) == 0
               && info.st_mtime + unlockedGraceSeconds < ::time (nullptr);
    }
    const auto gone = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    ::close (fd);
    return gone;
}

// Folders of this user's earlier processes that ended without removing theirs (killed, crashed).
void removeFoldersOfGoneProcesses (const juce::File& base, const juce::String& prefix, const juce::File& own)
{
    auto* folder = ::opendir (base.getFullPathName().toRawUTF8());
    if (folder == nullptr)
        return;

    const auto prefixText = prefix.toStdString();
    const auto ownName = own.getFileName().toStdString();
    while (const auto* entry = ::readdir (folder))
    {
        const std::string name (entry->d_name);
        if (name.size() != prefixText.size() + 6 || name.compare (0, prefixText.size(), prefixText) != 0
            || name == ownName)
            continue;

        const auto path = base.getFullPathName().toStdString() + "/" + name;
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            continue;

        if (isGoneProcessFolder (path))
            removeTree (path);
    }
    ::closedir (folder);
}

/** Removes the process's temporary folder when the process ends normally (not in a forked child that merely
    shares it). */
struct ProcessTempFolderRemover
{
    std::string path;
    pid_t owner = 0;

    ~ProcessTempFolderRemover()
    {
        if (! path.empty() && ::getpid() == owner)
            removeTree (path);
    }
};

juce::File makeProcessTempFolder()
{
    auto base = getEnv ("TMPDIR");
    if (base.isEmpty() || ! juce::File::isAbsolutePath (base))
        base = "/tmp";

    const auto prefix = "talmo-" + juce::String ((int) ::geteuid()) + "-";
    auto pattern = juce::File (base).getChildFile (prefix + "XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) != nullptr)
    {
        const juce::File folder (juce::String::fromUTF8 (pattern.c_str()));

        // Kept open (and locked) until the process ends; never handed to a program this one starts.
        const auto lockFd = ::open ((pattern + "/" + lockFileName).c_str(),
                                    O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd >= 0)
            ::flock (lockFd, LOCK_SH);

        static ProcessTempFolderRemover remover;
        remover.path = pattern;
        remover.owner = ::getpid();

        removeFoldersOfGoneProcesses (juce::File (base), prefix, folder);
        return folder;
    }

    // No writable system temp: fall back to a private folder in the user's cache.
    auto fallback = fromXdg ("XDG_CACHE_HOME", ".cache").getChildFile ("talmo-temp");
    makePrivateFolder (fallback);
    return fallback;
}

// A folder as the user's XDG user-dirs file names it ("XDG_DESKTOP_DIR", ...; also when it does not exist yet),
// else the fallback below the home folder.
juce::File getXdgUserFolder (const juce::String& key, const juce::String& fallbackBelowHome)
{
    const auto home = getHome();
    juce::StringArray lines;
    fromXdg ("XDG_CONFIG_HOME", ".config").getChildFile ("user-dirs.dirs").readLines (lines);
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (! trimmed.startsWith (key + "="))
            continue;
        auto value = trimmed.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        if (value.startsWith ("$HOME"))
            value = home.getFullPathName() + value.substring (5);
        if (juce::File::isAbsolutePath (value) && ! value.startsWithChar ('~'))
            return juce::File (value);
    }
    return home.getChildFile (fallbackBelowHome);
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
        case SpecialFolder::home:                  return root.getChildFile ("home");
        case SpecialFolder::documents:             return root.getChildFile ("documents");
        case SpecialFolder::music:                 return root.getChildFile ("music");
        case SpecialFolder::pictures:              return root.getChildFile ("pictures");
        case SpecialFolder::videos:                return root.getChildFile ("videos");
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
        case SpecialFolder::desktop:               return getXdgUserFolder ("XDG_DESKTOP_DIR", "Desktop");
        case SpecialFolder::home:                  return getHome();
        case SpecialFolder::documents:             return getXdgUserFolder ("XDG_DOCUMENTS_DIR", "Documents");
        case SpecialFolder::music:                 return getXdgUserFolder ("XDG_MUSIC_DIR", "Music");
        case SpecialFolder::pictures:              return getXdgUserFolder ("XDG_PICTURES_DIR", "Pictures");
        case SpecialFolder::videos:                return getXdgUserFolder ("XDG_VIDEOS_DIR", "Videos");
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

bool isUsersOwn (SpecialFolder folder)
{
    return folder == SpecialFolder::home || folder == SpecialFolder::documents || folder == SpecialFolder::music
           || folder == SpecialFolder::pictures || folder == SpecialFolder::videos;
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
    else if (root != juce::File() || (! isPluginRoot (folder) && ! isUsersOwn (folder)))
        result.createDirectory(); // a Wine prefix is Wine's to create, the user's own folders the user's

    return result;
}

} // namespace Talmo
