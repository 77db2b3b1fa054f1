#include "support/FuseDrive.h"

#include "core/platform/Volumes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Talmo::Test
{

namespace
{
constexpr const char* driveVariable = "TALMO_TEST_DRIVE";
constexpr const char* skipNoteVariable = "TALMO_TEST_SKIP_NOTE";
constexpr long fuseMagic = 0x65735546;
constexpr juce::int64 imageSize = 64 << 20;

/** The tool's full path, wherever Debian puts it (root's tools are not on every user's path). */
std::string findTool (const char* name)
{
    for (const auto* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (const auto path = std::string (folder) + name; ::access (path.c_str(), X_OK) == 0)
            return path;
    return {};
}

/** Starts the program with the arguments and the environment (this process's when empty), its output going to the
    file (or to this process's when none); the process id, or -1. */
pid_t spawn (std::vector<std::string> arguments, const std::vector<std::string>& environment, const juce::File& output)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    const auto outputPath = output.getFullPathName().toStdString();
    if (output != juce::File())
    {
        ::posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    }

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    std::vector<std::string> variables (environment);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    pid_t pid = -1;
    const int error =
        ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environment.empty() ? environ : envp.data());
    ::posix_spawn_file_actions_destroy (&actions);
    return error == 0 ? pid : -1;
}

/** Waits for the process's end: its exit code, or -1 when it was killed (after the deadline, by this). */
int waitForExit (pid_t pid, int timeoutMs)
{
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, &status, 0);
    return -1;
}

/** Runs a tool to its end with its output in the log: true when it exited 0. */
bool runTool (std::vector<std::string> arguments, const juce::File& log)
{
    const auto pid = spawn (std::move (arguments), {}, log);
    return pid > 0 && waitForExit (pid, 60000) == 0;
}

juce::String outputIn (const juce::File& log)
{
    return log.loadFileAsString().trim().replace ("\n", " | ");
}

/** The folders of /proc that stand for processes (their names are numbers; a wildcard tells no digits apart). */
juce::Array<juce::File> listProcesses()
{
    auto folders = juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "*");
    folders.removeIf ([] (const juce::File& folder) { return !folder.getFileName().containsOnly ("0123456789"); });
    return folders;
}

/** A file of /proc whole: the kernel gives such files no size, so they are read to their end. */
std::string readWhole (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

/** A process's number in this process's namespace, the innermost of those /proc lists (its own numbers are the
    first namespace's); 0 when it has gone. */
pid_t ownPidOf (const juce::File& process)
{
    juce::StringArray lines;
    lines.addLines (readWhole (process.getChildFile ("status")));
    for (const auto& line : lines)
        if (line.startsWith ("NSpid:"))
            return (pid_t) juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false).trim(), true)
                .strings.getLast()
                .getIntValue();
    return 0;
}

/** Whether a process has the image open, directly or through a loop device made of it. */
bool isImageInUse (const juce::File& image)
{
    // The kernel names files by their real path.
    juce::String path = image.getFullPathName();
    if (auto* real = ::realpath (path.toRawUTF8(), nullptr))
    {
        path = juce::String::fromUTF8 (real);
        std::free (real);
    }

    for (const auto& loop : juce::File ("/sys/block").findChildFiles (juce::File::findDirectories, false, "loop*"))
        if (loop.getChildFile ("loop/backing_file").loadFileAsString().trim().upToFirstOccurrenceOf (" (deleted)", false,
                                                                                                    false) == path)
            return true;

    for (const auto& process : listProcesses())
        for (const auto& fd : process.getChildFile ("fd").findChildFiles (juce::File::findFiles, false, "*"))
            if (fd.getNativeLinkedTarget() == path)
                return true;
    return false;
}
} // namespace

void noteSkipped (const juce::String& why)
{
    if (const auto* note = std::getenv (skipNoteVariable))
        juce::File (note).replaceWithText (why);
}

juce::String nameOf (DriveFormat format)
{
    switch (format)
    {
        case DriveFormat::fat16: return "FAT16";
        case DriveFormat::fat32: return "FAT32";
        case DriveFormat::exfat: break;
    }
    return "exFAT";
}

bool isNameEveryDriveTakes (const juce::String& name)
{
    if (name.isEmpty() || name.containsAnyOf ("\"*/:<>?\\|") || name.endsWithChar ('.') || name.endsWithChar (' '))
        return false;
    for (const auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

FuseDrive::FuseDrive (DriveFormat formatToUse, const juce::File& imageFile, const juce::File& folder)
    : format (formatToUse), image (imageFile), mountPoint (folder)
{
    // Without FUSE (a container that hides it, say) nothing can be mounted: the tests skip, saying so.
    if (const int fd = ::open ("/dev/fuse", O_RDWR | O_CLOEXEC); fd >= 0)
        ::close (fd);
    else
        whyNot = "FUSE is not available here (/dev/fuse: " + juce::String (std::strerror (errno)) + ")";

    const auto log = image.withFileExtension ("log");
    const auto imagePath = image.getFullPathName().toStdString();
    const bool fat = format != DriveFormat::exfat;

    const auto makeFormat = findTool (fat ? "mkfs.fat" : "mkfs.exfat");
    const auto mountTool = findTool (fat ? "fusefat" : "mount.exfat-fuse");
    const auto mountCommand = findTool ("mount");
    bool toolsThere = true;
    for (const auto& [tool, name] :
         {std::pair (makeFormat, fat ? "mkfs.fat" : "mkfs.exfat"),
          std::pair (mountTool, fat ? "fusefat" : "mount.exfat-fuse"), std::pair (mountCommand, "mount")})
    {
        if (tool.empty())
            ADD_FAILURE() << name << " is not installed (tools/setup installs it)";
        toolsThere = toolsThere && !tool.empty();
    }
    if (!toolsThere || whyNot.isNotEmpty())
    {
        if (whyNot.isNotEmpty())
            noteSkipped (whyNot);
        return;
    }

    // A sparse file: the format writes only its tables.
    if (!image.create().wasOk() || ::truncate (imagePath.c_str(), imageSize) != 0)
    {
        ADD_FAILURE() << "no image file " << imagePath << ": " << std::strerror (errno);
        return;
    }
    auto making = fat ? std::vector<std::string>{makeFormat, "-F", format == DriveFormat::fat32 ? "32" : "16", imagePath}
                      : std::vector<std::string>{makeFormat, imagePath};
    if (!runTool (std::move (making), log))
    {
        ADD_FAILURE() << nameOf (format) << " image not made: " << outputIn (log);
        return;
    }

    mountImage (false);
}

bool FuseDrive::mountFromDevice (const std::string& imagePath, const std::string& mountPath, const juce::File& log)
{
    // Served from a device and named after it in the mount table, as a stick plugged in is: a volume of its own,
    // not a folder of the disk below. Let go at once, the device stays until the FUSE process closes it.
    const auto loop = findTool ("losetup");
    const auto deviceLog = image.withFileExtension ("device");
    if (loop.empty() || !runTool ({loop, "--find", "--show", imagePath}, deviceLog))
    {
        log.replaceWithText ("no loop device: " + deviceLog.loadFileAsString());
        return false;
    }

    const auto device = deviceLog.loadFileAsString().trim().toStdString();
    const bool ok = runTool ({findTool ("fusefat"), "-s", "-o", "rw+,fsname=" + device, device, mountPath}, log);
    runTool ({loop, "--detach", device}, deviceLog);
    return ok;
}

void FuseDrive::mountImage (bool again)
{
    const auto log = image.withFileExtension ("log");
    const auto imagePath = image.getFullPathName().toStdString();
    const auto mountPath = mountPoint.getFullPathName().toStdString();

    // exFAT's FUSE driver mounts block devices only: the image is given one, which goes with the mount. FAT's
    // driver writes only when asked, and serves one request at a time (its writing is marked experimental).
    bool ok = false;
    if (format == DriveFormat::fat16)
        ok = runTool ({findTool ("fusefat"), "-s", "-o", "rw+", imagePath, mountPath}, log);
    else if (format == DriveFormat::fat32)
        ok = mountFromDevice (imagePath, mountPath, log);
    else
        ok = runTool ({findTool ("mount"), "-t", "exfat-fuse", "-o", "loop", imagePath, mountPath}, log);
    struct statfs info = {};
    if (!ok && again)
        ADD_FAILURE() << nameOf (format) << " image not mounted again: " << outputIn (log);
    else if (!ok)
        whyNot = "the " + nameOf (format) + " image could not be mounted through FUSE here: " + outputIn (log);
    else if (::statfs (mountPath.c_str(), &info) != 0 || info.f_type != fuseMagic)
        ADD_FAILURE() << nameOf (format) << " image mounted, but not through FUSE: " << outputIn (log);
    else
        mounted = true;

    if (whyNot.isNotEmpty())
        noteSkipped (whyNot);
}

void FuseDrive::takeAway()
{
    EXPECT_TRUE (mounted && ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH) == 0)
        << "the drive was not taken away: " << std::strerror (errno);
    mounted = false;
}

void FuseDrive::endProcess()
{
    // The server is the process of this namespace (other tests serve drives at the same folder in theirs) whose
    // arguments name the mount point.
    const auto ownNamespace = juce::File ("/proc/self/ns/pid").getNativeLinkedTarget();
    const auto mountPath = mountPoint.getFullPathName();
    int ended = 0;
    for (const auto& process : listProcesses())
    {
        if (process.getChildFile ("ns/pid").getNativeLinkedTarget() != ownNamespace)
            continue;

        const auto text = readWhole (process.getChildFile ("cmdline"));
        bool namesMountPoint = false;
        for (size_t start = 0; start < text.size(); start = text.find ('\0', start) + 1)
        {
            namesMountPoint = namesMountPoint || text.c_str() + start == mountPath.toStdString();
            if (text.find ('\0', start) == std::string::npos)
                break;
        }
        if (namesMountPoint && ::kill (ownPidOf (process), SIGKILL) == 0)
            ++ended;
    }
    EXPECT_EQ (ended, 1) << "FUSE processes ended for " << mountPath;

    // Ended once the kernel says so: the drive no longer answers.
    int error = 0;
    for (int waited = 0; waited < 5000 && error == 0; waited += 20)
    {
        if (::access (mountPath.toRawUTF8(), F_OK) != 0)
            error = errno;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    EXPECT_TRUE (Talmo::isDriveGoneError (error)) << "the drive still answers: " << std::strerror (error);
}

void FuseDrive::mountAgain (int timeoutMs)
{
    // Two processes serving one image would each write their own idea of it.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (isImageInUse (image) && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    if (isImageInUse (image))
        ADD_FAILURE() << "the image is still in use after the drive was taken away: " << image.getFullPathName();
    else
        mountImage (true);
}

FuseDrive::~FuseDrive()
{
    // The FUSE process ends with its mount. A file still open there (a failed test's) keeps the mount busy: it is
    // then detached, and the process goes with the namespace.
    const auto path = mountPoint.getFullPathName().toStdString();
    if (mounted && ::umount2 (path.c_str(), 0) != 0)
        ::umount2 (path.c_str(), MNT_DETACH);
}

namespace
{
ChildTestResult runInPrivateMounts (const juce::String& test, const char* driveName, int timeoutMs)
{
    ChildTestResult result;

    // Only a privileged process may make these namespaces; a container may refuse them even to root.
    const auto unshare = findTool ("unshare");
    if (unshare.empty() || std::system ((unshare + " -m -p -f --kill-child true >/dev/null 2>&1").c_str()) != 0)
    {
        result.skipped = "no private mount and process namespaces can be made here";
        return result;
    }

    const auto note = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("talmo-skip-note", ".txt", false);

    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back (*entry);
    if (driveName != nullptr)
        environment.push_back (std::string (driveVariable) + "=" + driveName);
    environment.push_back (std::string (skipNoteVariable) + "=" + note.getFullPathName().toStdString());

    // The child is the first process of its process namespace: when it ends, the kernel ends every process it left
    // there, and unshare passes on its own end (a kill after the deadline) to the child.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto pid = spawn ({unshare, "-m", "-p", "-f", "--kill-child", self.toStdString(),
                             "--gtest_also_run_disabled_tests", "--gtest_filter=" + test.toStdString()},
                            environment, {});
    if (pid <= 0)
    {
        ADD_FAILURE() << "unshare could not be started";
        return result;
    }

    result.exitCode = waitForExit (pid, timeoutMs);
    if (note.existsAsFile())
        result.skipped = note.loadFileAsString();
    note.deleteFile();
    return result;
}
} // namespace

ChildTestResult runTestInPrivateMounts (const juce::String& test, DriveFormat format, int timeoutMs)
{
    return runInPrivateMounts (test, nameOf (format).toLowerCase().toRawUTF8(), timeoutMs);
}

ChildTestResult runTestInPrivateMounts (const juce::String& test, int timeoutMs)
{
    return runInPrivateMounts (test, nullptr, timeoutMs);
}

DriveFormat requestedDrive()
{
    const juce::String name (std::getenv (driveVariable));
    for (const auto format : {DriveFormat::fat16, DriveFormat::fat32, DriveFormat::exfat})
        if (name == nameOf (format).toLowerCase())
            return format;
    ADD_FAILURE() << "run as a child of runTestInPrivateMounts only";
    return DriveFormat::fat16;
}

} // namespace Talmo::Test
