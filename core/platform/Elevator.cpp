#include "core/platform/Elevator.h"

#include "core/Logging.h"
#include "core/OverwriteFile.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/SpecialFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Talmo
{

namespace
{
// pkexec's exit codes when it ran nothing: the dialog was dismissed, or authorisation was not obtained.
constexpr int dialogDismissed = 126;
constexpr int notAuthorised = 127;

struct Settings
{
    std::mutex lock;
    juce::StringArray elevationCommand;
    juce::File runnerExecutable;
};

Settings& getSettings()
{
    static Settings settings;
    return settings;
}
} // namespace

//==============================================================================
void Elevator::setElevationCommand (const juce::StringArray& command)
{
    auto& settings = getSettings();
    const std::lock_guard<std::mutex> sl (settings.lock);
    settings.elevationCommand = command;
}

juce::StringArray Elevator::getElevationCommand()
{
    {
        auto& settings = getSettings();
        const std::lock_guard<std::mutex> sl (settings.lock);
        if (!settings.elevationCommand.isEmpty())
            return settings.elevationCommand;
    }

    if (const auto* fromEnvironment = std::getenv ("TALMO_ELEVATE");
        fromEnvironment != nullptr && *fromEnvironment != 0)
    {
        juce::StringArray command;
        command.addTokens (juce::String::fromUTF8 (fromEnvironment), " ", "\"'");
        command.trim();
        command.removeEmptyStrings();
        for (auto& word : command)
            word = word.unquoted();
        return command;
    }

    if (::geteuid() == 0)
        return {};

    return {"pkexec"};
}

void Elevator::setRunnerExecutable (const juce::File& executable)
{
    auto& settings = getSettings();
    const std::lock_guard<std::mutex> sl (settings.lock);
    settings.runnerExecutable = executable;
}

juce::File Elevator::getRunnerExecutable()
{
    auto& settings = getSettings();
    const std::lock_guard<std::mutex> sl (settings.lock);
    return settings.runnerExecutable != juce::File()
               ? settings.runnerExecutable
               : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

//==============================================================================
int Elevator::spawnAndWait (const juce::StringArray& arguments)
{
    const auto result = ProcessRunner::spawn (arguments, true);
    if (!result.started)
        return -1;
    return result.signal != 0 ? 128 + result.signal : result.exitCode;
}

int Elevator::runShellScript (const juce::File& script)
{
    return spawnAndWait ({"/bin/sh", script.getFullPathName()});
}

int Elevator::runScript (const juce::File& script, bool viaSelf)
{
    if (!script.existsAsFile())
    {
        Logging::logMessage ("No script to run elevated: " + script.getFullPathName(), Logging::error);
        return startFailed;
    }

    const auto elevation = getElevationCommand();
    auto arguments = elevation;
    if (viaSelf)
        // The runner finds the path between double quotes, as on the command line the application is given.
        arguments.addArray (
            {getRunnerExecutable().getFullPathName(), "--elevatedfilecopy", script.getFullPathName().quoted ('"')});
    else
        arguments.addArray ({"/bin/sh", script.getFullPathName()});

    const auto exitCode = spawnAndWait (arguments);

    // 126 and 127 are pkexec's own answers; from the runner or a script run any other way they are plain failures.
    const auto viaPkexec = !elevation.isEmpty() && elevation[0].fromLastOccurrenceOf ("/", false, false) == "pkexec";

    if (exitCode == 0)
        return succeeded;
    if (exitCode < 0)
        return startFailed;
    if (viaPkexec && exitCode == dialogDismissed)
        return refused;
    if (viaPkexec && exitCode == notAuthorised)
        return startFailed;
    return scriptFailed;
}

//==============================================================================
bool Elevator::isTrustedScript (const juce::File& script)
{
    struct stat fileInfo
    {
    };
    if (::lstat (script.getFullPathName().toRawUTF8(), &fileInfo) != 0 || !S_ISREG (fileInfo.st_mode))
        return false;

    if ((fileInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;

    auto ownerAllowed = fileInfo.st_uid == 0 || fileInfo.st_uid == ::getuid();
    if (const auto* requester = std::getenv ("PKEXEC_UID"); requester != nullptr && *requester != 0)
        ownerAllowed = ownerAllowed || juce::String (requester).getIntValue() == (int) fileInfo.st_uid;

    if (!ownerAllowed)
        return false;

    // Only a folder that nobody else may enter keeps the script from being swapped between writing and running.
    struct stat folderInfo
    {
    };
    const auto folder = script.getParentDirectory();
    if (::lstat (folder.getFullPathName().toRawUTF8(), &folderInfo) != 0 || !S_ISDIR (folderInfo.st_mode) ||
        folderInfo.st_uid != fileInfo.st_uid || (folderInfo.st_mode & 077) != 0)
        return false;

    return isScriptFolder (folder, folderInfo.st_uid);
}

bool Elevator::isScriptFolder (const juce::File& folder, unsigned int owner)
{
    // In a sandbox every special folder lies below its root, the script folder included.
    if (const auto root = getSandboxRoot(); root != juce::File())
        return folder == root.getChildFile ("temp");

    // Otherwise the private temporary folder of the owner: "talmo-<uid>-XXXXXX" right in the system's temporary
    // folder. The elevated side cannot ask the asking process for its name, and an elevation tool clears TMPDIR,
    // so both the environment's and the standard one count.
    const auto prefix = "talmo-" + juce::String (owner) + "-";
    const auto name = folder.getFileName();
    if (!name.startsWith (prefix) || name.length() != prefix.length() + 6)
        return false;

    const auto parent = folder.getParentDirectory();
    if (parent == juce::File ("/tmp"))
        return true;
    const auto* tmpdir = std::getenv ("TMPDIR");
    return tmpdir != nullptr && juce::File::isAbsolutePath (tmpdir) && parent == juce::File (tmpdir);
}

juce::File Elevator::createScript (const juce::String& text)
{
    const auto folder = getSpecialFolder (SpecialFolder::temp);
    auto pattern = folder.getChildFile ("copy-XXXXXX.sh").getFullPathName().toStdString();

    // mkstemps opens with O_CREAT | O_EXCL and mode 0600: a name that exists is never reused.
    const auto fd = ::mkstemps (pattern.data(), 3);
    if (fd < 0)
    {
        Logging::logMessage ("Could not create a script in " + folder.getFullPathName(), Logging::error);
        return {};
    }

    ::close (fd);

    // The name is reserved and the file owner-only; writing in place keeps both.
    const juce::File script (juce::String::fromUTF8 (pattern.c_str()));
    // The bytes the text holds, not the length of its decoded form: the two differ for a path that is not valid
    // UTF-8, and a script cut short ends inside a quote.
    const auto* bytes = text.toRawUTF8();
    if (!overwriteFile (script, bytes, std::strlen (bytes)))
    {
        Logging::logMessage ("Could not write the script " + script.getFullPathName(), Logging::error);
        script.deleteFile();
        return {};
    }

    return script;
}

//==============================================================================
juce::String Elevator::quote (const juce::File& path)
{
    // Byte by byte: a name that is not valid UTF-8 must reach the shell exactly as the file system holds it, and
    // juce::String's own replace would decode and re-encode it.
    std::string quoted ("'");
    for (const auto* bytes = path.getFullPathName().toRawUTF8(); *bytes != 0; ++bytes)
    {
        if (*bytes == '\'')
            quoted += "'\\''";
        else
            quoted += *bytes;
    }
    quoted += "'";
    return juce::String (juce::CharPointer_UTF8 (quoted.c_str()));
}

juce::String Elevator::scriptStart()
{
    return "#!/bin/sh\nrc=0\n";
}

juce::String Elevator::deleteFolderLine (const juce::File& folder)
{
    return "rm -rf -- " + quote (folder) + " || rc=1\n";
}

juce::String Elevator::deleteFileLine (const juce::File& file)
{
    return "rm -f -- " + quote (file) + " || rc=1\n";
}

juce::String Elevator::createFolderLine (const juce::File& folder)
{
    return "[ -d " + quote (folder) + " ] || mkdir -p -- " + quote (folder) + " || rc=1\n";
}

namespace
{
// The direct operations replace an empty folder in the target's place and fail on one with content; the script
// does the same. -T: an existing folder as target must never swallow the source.
juce::String replaceEmptyFolderLine (const juce::File& target)
{
    const auto quoted = Elevator::quote (target);
    return "if [ -d " + quoted + " ] && [ ! -L " + quoted + " ]; then rmdir -- " + quoted + " || exit 1; fi\n";
}
} // namespace

juce::String Elevator::copyLine (const juce::File& source, const juce::File& target)
{
    return replaceEmptyFolderLine (target) + "cp -fT -- " + quote (source) + " " + quote (target) + " || exit 1\n";
}

juce::String Elevator::moveLine (const juce::File& source, const juce::File& target)
{
    return replaceEmptyFolderLine (target) + "mv -fT -- " + quote (source) + " " + quote (target) + " || exit 1\n";
}

juce::String Elevator::scriptEnd()
{
    return "exit $rc\n";
}

} // namespace Talmo
