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

    auto arguments = getElevationCommand();
    if (viaSelf)
        // The runner finds the path between double quotes, as on the command line the application is given.
        arguments.addArray (
            {getRunnerExecutable().getFullPathName(), "--elevatedfilecopy", script.getFullPathName().quoted ('"')});
    else
        arguments.addArray ({"/bin/sh", script.getFullPathName()});

    const auto exitCode = spawnAndWait (arguments);

    if (exitCode == 0)
        return succeeded;
    if (exitCode == dialogDismissed)
        return refused;
    if (exitCode < 0 || exitCode == notAuthorised)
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
    const auto folder = script.getParentDirectory().getFullPathName();
    return ::lstat (folder.toRawUTF8(), &folderInfo) == 0 && S_ISDIR (folderInfo.st_mode) &&
           folderInfo.st_uid == fileInfo.st_uid && (folderInfo.st_mode & 077) == 0;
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
    if (!overwriteFile (script, text.toRawUTF8(), text.getNumBytesAsUTF8()))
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
    return "'" + path.getFullPathName().replace ("'", "'\\''") + "'";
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

juce::String Elevator::copyLine (const juce::File& source, const juce::File& target)
{
    return "cp -f -- " + quote (source) + " " + quote (target) + " || exit 1\n";
}

juce::String Elevator::moveLine (const juce::File& source, const juce::File& target)
{
    // -T: an existing folder as target must not swallow the source.
    return "mv -fT -- " + quote (source) + " " + quote (target) + " || exit 1\n";
}

juce::String Elevator::scriptEnd()
{
    return "exit $rc\n";
}

} // namespace Talmo
