#include "AppHarness.h"
#include "ScreenSteps.h"

#include "core/platform/SpecialFolders.h"
#include "support/StandinService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

using Talmo::Test::AppHarness;
using Talmo::Test::pixelAt;
using Talmo::Test::runMessageLoopUntil;

namespace
{
/** A mount namespace of its own with tmpfs volumes mounted in it, kept alive by a small holder process (a shell that
    waits on a pipe, so it ends with the test binary too). Programs join it through nsenter; the test reads what
    lies on the volumes through the holder's view of the file system, /proc/<pid>/root. */
class MountNamespace
{
public:
    struct Volume
    {
        juce::File folder;
        juce::String source; // what the mount table names as the device
        juce::int64 sizeKiB = 0;
        juce::File bindFrom; // set: this folder bound over the folder in place of a tmpfs
    };

    ~MountNamespace()
    {
        if (pipeToHolder >= 0)
            ::close (pipeToHolder);
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    /** Mounts the volumes in a new namespace; false with the reason when the system refuses. */
    bool start (const std::vector<Volume>& volumes, const juce::File& workFolder, juce::String& whyNot)
    {
        // The new namespace's mounts are made private, so that nothing mounted in it shows outside. In a chroot
        // the root is no mount point and cannot be made private; there the mounts are left as they are, which is
        // as good when none of them is shared with another namespace.
        if (startWith ("private", volumes, workFolder, whyNot))
            return true;
        if (!whyNot.contains ("propagation") || anyMountShared())
            return false;
        return startWith ("unchanged", volumes, workFolder, whyNot);
    }

    /** The command that runs a program in the namespace. Entering a mount namespace puts a process at that
        namespace's own root; in a chroot that is the host's root, where the program, the display's socket and the
        sandbox are not, so it takes the holder's root and working folder with it (-r, -w). */
    juce::StringArray enterCommand() const
    {
        return { "/usr/bin/nsenter", "-m", "-t", juce::String (pid), "-r", "-w", "--" };
    }

    /** Takes the volume mounted at the folder away, as a drive pulled out; false when the system refuses. */
    bool unmount (const juce::File& folder) const
    {
        auto command = enterCommand();
        command.addArray ({ "umount", folder.getFullPathName() });
        int exitCode = -1;
        AppHarness::runCommand (command, &exitCode);
        return exitCode == 0;
    }

    /** A path as the namespace sees it. */
    juce::File seen (const juce::File& path) const
    {
        return juce::File ("/proc/" + juce::String (pid) + "/root" + path.getFullPathName());
    }

private:
    static bool anyMountShared()
    {
        return juce::File ("/proc/self/mountinfo").loadFileAsString().contains (" shared:");
    }

    bool startWith (const juce::String& propagation, const std::vector<Volume>& volumes, const juce::File& workFolder,
                    juce::String& whyNot)
    {
        const auto ready = workFolder.getChildFile ("namespace-ready");
        const auto log = workFolder.getChildFile ("namespace-log.txt");
        juce::String script = "set -e\n";
        for (const auto& v : volumes)
        {
            // Made as the namespace sees it: a folder below a volume mounted before lies on that volume, not on
            // the host's disk.
            script << "mkdir -p " << v.folder.getFullPathName().quoted ('\'') << "\n";
            if (v.bindFrom != juce::File())
                script << "mount --bind " << v.bindFrom.getFullPathName().quoted ('\'') << " "
                       << v.folder.getFullPathName().quoted ('\'') << "\n";
            else
                script << "mount -t tmpfs -o size=" << v.sizeKiB << "k " << v.source.quoted ('\'') << " "
                       << v.folder.getFullPathName().quoted ('\'') << "\n";
        }
        script << "touch " << ready.getFullPathName().quoted ('\'') << "\nread line\n";

        if (pipeToHolder >= 0)
            ::close (std::exchange (pipeToHolder, -1));

        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
        {
            whyNot = "no pipe";
            return false;
        }

        std::vector<std::string> args { "/usr/bin/unshare", "-m", "--propagation", propagation.toStdString(),
                                        "/bin/sh", "-c", script.toStdString() };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[0], 0);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                          0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[0]);
        pipeToHolder = fds[1];
        if (spawned != 0)
        {
            pid = -1;
            whyNot = "unshare could not be started";
            return false;
        }

        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (ready.existsAsFile())
                return true;
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                whyNot = "a mount namespace with tmpfs volumes is refused here: " + log.loadFileAsString().trim();
                return false;
            }
            juce::Thread::sleep (20);
        }
        whyNot = "the mount namespace did not get ready";
        return false;
    }

    pid_t pid = -1;
    int pipeToHolder = -1;
};

/** Threads of a running program held still (ptrace), as a machine busy elsewhere holds them, and let go again. Only
    the threads held stop; the rest of the program runs on. */
class HeldThreads
{
public:
    ~HeldThreads()
    {
        while (!held.empty())
            release (held.back());
    }

    /** The program's threads of that name (as the system shows it, at most 15 characters). */
    static std::vector<pid_t> named (pid_t pid, const juce::String& name)
    {
        std::vector<pid_t> threads;
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task")
                                    .findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                threads.push_back ((pid_t) task.getFileName().getIntValue());
        return threads;
    }

    /** Stops the thread where it is; false when the system refuses. */
    bool hold (pid_t thread)
    {
        if (::ptrace (PTRACE_SEIZE, thread, nullptr, (void*) (long) PTRACE_O_TRACESYSGOOD) != 0)
            return false;
        int status = 0;
        if (::ptrace (PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 || ::waitpid (thread, &status, __WALL) != thread)
        {
            ::ptrace (PTRACE_DETACH, thread, nullptr, nullptr);
            return false;
        }
        held.push_back (thread);
        return true;
    }

    void release (pid_t thread)
    {
        ::ptrace (PTRACE_DETACH, thread, nullptr, nullptr);
        held.erase (std::remove (held.begin(), held.end(), thread), held.end());
    }

    /** Lets every held thread run on until one of them is about to write text that holds the words (a line of the
        program's log), and keeps that one held there, before the write; the others are released. That thread, or 0
        when none wrote them in time (all are released then). */
    pid_t holdAtWrite (const std::string& words, int timeoutMs)
    {
        auto running = held;
        for (auto thread : running)
            ::ptrace (PTRACE_SYSCALL, thread, nullptr, nullptr);

        pid_t found = 0;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (found == 0 && juce::Time::getMillisecondCounter() < end)
        {
            bool stopped = false;
            for (auto thread : running)
            {
                int status = 0;
                if (::waitpid (thread, &status, __WALL | WNOHANG) != thread || !WIFSTOPPED (status))
                    continue;
                stopped = true;

                int signal = 0;
                if (WSTOPSIG (status) == (SIGTRAP | 0x80))
                {
                    if (isAboutToWrite (thread, words))
                    {
                        found = thread;
                        break;
                    }
                }
                else if (status >> 16 == 0)
                {
                    signal = WSTOPSIG (status); // one for the thread itself: it gets it
                }
                ::ptrace (PTRACE_SYSCALL, thread, nullptr, (void*) (long) signal);
            }
            if (!stopped)
                juce::Thread::sleep (0);
        }

        for (auto thread : running)
        {
            if (thread == found)
                continue;
            int status = 0;
            ::ptrace (PTRACE_INTERRUPT, thread, nullptr, nullptr);
            ::waitpid (thread, &status, __WALL);
            release (thread);
        }
        return found;
    }

private:
    // At the entry of a write (the return value not yet set) whose bytes hold the words.
    static bool isAboutToWrite (pid_t thread, const std::string& words)
    {
        struct user_regs_struct registers = {};
        if (::ptrace (PTRACE_GETREGS, thread, nullptr, &registers) != 0 || registers.orig_rax != SYS_write
            || (long) registers.rax != -ENOSYS)
            return false;

        std::string bytes (std::min<size_t> (registers.rdx, 4096), '\0');
        struct iovec local { bytes.data(), bytes.size() };
        struct iovec remote { (void*) registers.rsi, bytes.size() };
        const auto read = ::process_vm_readv (thread, &local, 1, &remote, 1, 0);
        return read > 0 && bytes.substr (0, (size_t) read).find (words) != std::string::npos;
    }

    std::vector<pid_t> held;
};

// One family to move with an installed product of a few megabytes, and one that stays where it is.
const char* const catalogue = R"({
  "seed": 23, "stamp": 1700000000,
  "families": [
    {"key": "corvel", "name": "Corvel", "products": [
      {"id": 101, "name": "Corvel", "version": "2.4.1", "installer": false, "paymentDate": "2024-03-02",
       "files": [{"name": "Samples/strings.plm", "size": 2000000}, {"name": "Samples/brass.plm", "size": 1500000},
                 {"name": "Presets/default.fxp", "size": 1000}]}]},
    {"key": "dalmer", "name": "Dalmer", "products": [
      {"id": 201, "name": "Dalmer", "version": "3.0.2", "installer": false, "paymentDate": "2023-11-20",
       "fileCount": 2, "fileSize": 4096}]}
  ]})";

juce::int64 freeBytesAt (const juce::File& folder)
{
    struct statvfs info = {};
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}

/** Every file below the folder by its relative path, with its bytes. */
std::map<juce::String, juce::MemoryBlock> readFiles (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData (bytes);
        files[entry.getFile().getRelativePathFrom (folder)] = bytes;
    }
    return files;
}

juce::StringArray namesOf (const std::map<juce::String, juce::MemoryBlock>& files)
{
    juce::StringArray names;
    for (const auto& [name, bytes] : files)
        names.add (name + " (" + juce::String ((juce::int64) bytes.getSize()) + ")");
    return names;
}

// Places in the window at its default size (a first start, and a restart that puts it back): the settings page's
// controls and the drive bars below the content locations, one bar per drive that holds a family.
constexpr int settingsButtonFromBottom = 37;
const juce::Point<int> installButton { 900, 211 };
const juce::Point<int> corvelMoveButton { 880, 478 };
const juce::Point<int> autoUpdateToggle { 906, 829 };
const juce::Point<int> firstBar { 400, 600 };
const juce::Point<int> secondBar { 400, 655 };
const juce::Point<int> firstBarStart { 335, 600 }; // a family's segment starts here, 2 px at least
const juce::Point<int> driveCombo { 556, 521 };
const juce::Point<int> dialogMoveButton { 644, 578 };
constexpr juce::uint32 barColour = 0xff1d242b;
constexpr juce::uint32 panelColour = 0xff151a20;
constexpr juce::uint32 corvelColour = 0xffe76b01; // the family colour of names beginning with "c"
constexpr juce::uint32 toggleOnColour = 0xff01e789;

/** The sidebar's queue button, with its count of queued products and its progress. */
juce::Rectangle<int> queueButtonIn (const juce::Image& shot)
{
    return { 4 + 11, shot.getHeight() - 4 - 129, 146, 67 };
}

int countOccurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + part.length(), part))
        ++count;
    return count;
}

bool shows (const juce::Image& shot, juce::Point<int> at, juce::uint32 colour)
{
    return shot.isValid() && pixelAt (shot, at.x, at.y) == colour;
}

/** How many pixels of the area differ between two pictures of the same size. */
int countChanged (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return 0;
    area = area.getIntersection (a.getBounds());
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            changed += pixelAt (a, x, y) != pixelAt (b, x, y) ? 1 : 0;
    return changed;
}

class TwoVolumes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (Talmo::Test::StandinService::shared().isRunning())
            << Talmo::Test::StandinService::shared().getStartError();
        auto description = juce::JSON::parse (catalogue);
        auto* account = new juce::DynamicObject();
        account->setProperty ("username", AppHarness::sampleUser());
        account->setProperty ("password", AppHarness::samplePassword());
        description.getDynamicObject()->setProperty ("account", juce::var (account));
        const auto file = harness.getRoot().getChildFile ("catalogue.json");
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (description)));
        ASSERT_TRUE (harness.serveCatalogue (file));
    }

    juce::String readStoredLibraryFolder (const juce::String& family) const
    {
        const auto file = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments)
                              .getChildFile ("Talmo")
                              .getChildFile (family.toLowerCase())
                              .getChildFile ("settings.json");
        return juce::JSON::parse (file.loadFileAsString())["library_folder"].toString();
    }

    juce::Image openSettings (const juce::String& window, const juce::String& name,
                              const std::function<bool (const juce::Image&)>& settled)
    {
        const auto bounds = AppHarness::windowBounds (window);
        EXPECT_TRUE (AppHarness::click (window, 60, bounds.getHeight() - settingsButtonFromBottom));
        return harness.waitForScreen (window, name, settled, 20000);
    }

    /** Installs the first family's product through its card, as a user would, and waits until its three files are
        whole in the folder (as the test sees it); the files found there. */
    std::map<juce::String, juce::MemoryBlock> installFirstFamily (const juce::String& window, const juce::File& folder)
    {
        EXPECT_TRUE (AppHarness::click (window, installButton.x, installButton.y));
        std::map<juce::String, juce::MemoryBlock> installed;
        runMessageLoopUntil (
            [&]
            {
                installed = readFiles (folder);
                return installed.size() == 3 && installed["Samples/strings.plm"].getSize() == 2000000
                       && installed["Samples/brass.plm"].getSize() == 1500000
                       && installed["Presets/default.fxp"].getSize() == 1000;
            },
            60000);
        return installed;
    }

    /** Starts the program again, as the user does after a drive went, and waits until it has found the first family's
        library folder below /mnt. */
    void restartWithLibraryBelowMnt (std::shared_ptr<AppHarness::Process>& app, juce::String& window)
    {
        app = harness.launch();
        ASSERT_NE (app, nullptr);
        window = AppHarness::waitForWindow();
        ASSERT_TRUE (window.isNotEmpty()) << "no window; the program wrote: " << programOutput();
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return harness.readLatestLog().contains ("Family: Corvel @ \"/mnt/"); }, 60000))
            << harness.readLatestLog();
    }

    void closeAndWait (AppHarness::Process& app, const juce::String& window)
    {
        EXPECT_TRUE (AppHarness::click (window, AppHarness::windowBounds (window).getWidth() - 20, 13));
        ASSERT_TRUE (AppHarness::waitForExit (app, 60000)) << "the program kept running";
        EXPECT_EQ (app.exitCode, 0);
    }

    /** What the launched programs (and a launch wrapper) wrote to their output. */
    juce::String programOutput() const
    {
        juce::String text;
        for (const auto& file : harness.getRoot().findChildFiles (juce::File::findFiles, false, "app-output-*.txt"))
            text << file.getFileName() << ":\n" << file.loadFileAsString() << "\n";
        return text;
    }

    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
};

TEST_F (TwoVolumes, AFamilyMovesToTheOtherVolumeThroughMoveContentAndStaysThereAfterARestart)
{
    // Two real volumes in the program's mount table. It takes only file systems on a device for drives (a tmpfs
    // as such is memory, not a place for content), so these name a device. The first is larger than the free
    // space of the sandbox's own disk: families get their library folders on the drive with the most free space.
    // Both are large enough to be offered for content (more than 3,000,000,000 bytes); a tmpfs takes memory only
    // for what is written to it.
    const auto first = harness.getRoot().getChildFile ("volume-a");
    const auto second = harness.getRoot().getChildFile ("volume-b");
    constexpr juce::int64 fourGiB = 4 * 1024 * 1024; // in KiB
    const auto firstSizeKiB = std::max<juce::int64> (freeBytesAt (harness.getRoot()) / 1024 * 2, fourGiB);
    MountNamespace mounts;
    juce::String whyNot;
    if (!mounts.start ({ { first, "/dev/talmo-volume-a", firstSizeKiB }, { second, "/dev/talmo-volume-b", fourGiB } },
                       harness.getRoot(), whyNot))
        GTEST_SKIP() << whyNot;
    harness.setLaunchWrapper (mounts.enterCommand());

    const auto onFirst = first.getChildFile ("Talmo/Corvel library");
    const auto onSecond = second.getChildFile ("Talmo/Corvel library");

    auto app = harness.launch();
    ASSERT_NE (app, nullptr);
    auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty()) << "no window; the program wrote: " << programOutput();
    // Nothing is queued yet: the queue button as it looks with the queue empty.
    const auto signedIn = harness.signInAndWaitForCatalogue (window);
    ASSERT_TRUE (signedIn.isValid()) << "no catalogue after signing in";
    EXPECT_EQ (readStoredLibraryFolder ("Corvel"), onFirst.getFullPathName());

    // The first family's page shows first: install its product through the card, as a user would.
    const auto installed = installFirstFamily (window, mounts.seen (onFirst));
    ASSERT_EQ (installed.size(), 3u) << namesOf (installed).joinIntoString (", ");
    harness.screenshot (window, "01-installed");

    // One drive holds both families: one bar, with the installed family's segment at its start.
    auto shot = openSettings (window, "02-settings-one-drive", [] (const juce::Image& s)
                              { return shows (s, firstBarStart, corvelColour) && shows (s, firstBar, barColour); });
    EXPECT_TRUE (shows (shot, firstBarStart, corvelColour));
    EXPECT_TRUE (shows (shot, secondBar, panelColour)) << "a bar for a drive that holds no family";

    // The bar's tooltip: a window of its own over the page, next to the pointer.
    AppHarness::runCommand ({ "xdotool", "mousemove", "--window", window, juce::String (firstBar.x),
                              juce::String (firstBar.y) });
    const auto around = juce::Rectangle<int> (firstBar.x - 200, firstBar.y - 120, 400, 240);
    juce::Image hovered;
    runMessageLoopUntil (
        [&]
        {
            hovered = harness.screenshotOfScreen (window, "03-drive-bar-tooltip");
            return countChanged (shot, hovered, around) > 2000;
        },
        10000);
    EXPECT_GT (countChanged (shot, hovered, around), 2000) << "no tooltip over the drive bar";

    // An option changed now must hold after the restart.
    ASSERT_TRUE (AppHarness::click (window, autoUpdateToggle.x, autoUpdateToggle.y));
    runMessageLoopUntil ([&] { return harness.readSettings()["autoupdate"].isBool(); }, 5000);
    EXPECT_FALSE ((bool) harness.readSettings()["autoupdate"]);

    // "Move" with two drives: the "Move Content" dialog lists them all, the current one chosen.
    ASSERT_TRUE (AppHarness::click (window, corvelMoveButton.x, corvelMoveButton.y));
    shot = harness.waitForScreen (window, "04-move-content", [] (const juce::Image& s)
                                  { return s.isValid() && !AppHarness::showsMainColours (s); }, 20000);
    ASSERT_FALSE (AppHarness::showsMainColours (shot)) << "no dialog after \"Move\"";
    ASSERT_TRUE (AppHarness::click (window, driveCombo.x, driveCombo.y));
    juce::Thread::sleep (700);
    harness.screenshotOfScreen (window, "05-drive-list");

    // The drives come in the order of the mount table, so the second volume follows the first.
    ASSERT_TRUE (AppHarness::key (window, "Down"));
    ASSERT_TRUE (AppHarness::key (window, "Return"));
    juce::Thread::sleep (500);
    harness.screenshot (window, "06-second-drive-chosen");
    const juce::String familyCheck = "First run check of family: Corvel";
    const auto familyChecksBefore = countOccurrences (harness.readLatestLog(), familyCheck);
    ASSERT_TRUE (AppHarness::answerDialogAt (window, dialogMoveButton));

    std::map<juce::String, juce::MemoryBlock> moved;
    runMessageLoopUntil (
        [&]
        {
            moved = readFiles (mounts.seen (onSecond));
            return moved == installed && !mounts.seen (onFirst).exists()
                   && readStoredLibraryFolder ("Corvel") == onSecond.getFullPathName();
        },
        60000);
    EXPECT_TRUE (moved == installed) << "on the second volume: " << namesOf (moved).joinIntoString (", ");
    EXPECT_FALSE (mounts.seen (onFirst).exists()) << "the old folder is still there";
    EXPECT_EQ (readStoredLibraryFolder ("Corvel"), onSecond.getFullPathName());
    EXPECT_EQ (readStoredLibraryFolder ("Dalmer"), first.getChildFile ("Talmo/Dalmer library").getFullPathName());

    // Two drives hold families now: the first bar (the moved family's, listed first) starts with its segment.
    const auto twoBars = [] (const juce::Image& s)
    {
        return AppHarness::showsMainColours (s) && shows (s, firstBarStart, corvelColour)
               && shows (s, secondBar, barColour);
    };
    shot = harness.waitForScreen (window, "07-moved", twoBars, 20000);
    EXPECT_TRUE (twoBars (shot)) << "not two drive bars after the move";

    // In its new folder the family's products are checked again, in the queue: the program is closed once that is
    // over, as the log shows (the family's own check follows its products' ones) and the queue button too.
    EXPECT_TRUE (runMessageLoopUntil (
        [&] { return countOccurrences (harness.readLatestLog(), familyCheck) > familyChecksBefore; }, 60000))
        << "the family's products were not checked after the move";
    const auto queueEmpty = [&signedIn] (const juce::Image& s)
    { return s.getBounds() == signedIn.getBounds() && countChanged (signedIn, s, queueButtonIn (s)) == 0; };
    shot = harness.waitForScreen (window, "07-checked", queueEmpty, 30000);
    EXPECT_TRUE (queueEmpty (shot)) << "the queue is not empty after the check";

    ASSERT_NO_FATAL_FAILURE (closeAndWait (*app, window));

    // A restart finds the family on the second volume, its files complete, and the option as it was left.
    const auto logsBefore = harness.dataFolder().getChildFile ("log").findChildFiles (juce::File::findFiles, false);
    app = harness.launch();
    ASSERT_NE (app, nullptr);
    window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty()) << "no window; the program wrote: " << programOutput();
    shot = harness.waitForStartupEnd (window, "08-restarted");
    ASSERT_TRUE (AppHarness::showsMainColours (shot));
    shot = openSettings (window, "09-settings-after-restart", twoBars);
    EXPECT_TRUE (twoBars (shot)) << "not two drive bars after the restart";
    EXPECT_NE (pixelAt (shot, autoUpdateToggle.x + 9, autoUpdateToggle.y + 55), toggleOnColour);

    EXPECT_EQ (readStoredLibraryFolder ("Corvel"), onSecond.getFullPathName());
    EXPECT_FALSE ((bool) harness.readSettings()["autoupdate"]);
    EXPECT_TRUE (readFiles (mounts.seen (onSecond)) == installed);
    juce::String logAfter;
    for (const auto& file : harness.dataFolder().getChildFile ("log").findChildFiles (juce::File::findFiles, false))
        if (!logsBefore.contains (file))
            logAfter << file.loadFileAsString();
    EXPECT_TRUE (logAfter.contains ("Family: Corvel @ \"" + onSecond.getFullPathName() + "\"")) << logAfter;
    EXPECT_FALSE (logAfter.contains ("Corvel: Files missing")) << logAfter;

    closeAndWait (*app, window);
}

// A drive that is gone at start: its family is reset to the default folder.
using MissingDrive = TwoVolumes;

TEST_F (MissingDrive, AResetWhoseFirstRunFindsTheProductBusyLeavesTheWindowFree)
{
    // The family's product installed in its default folder, as a first start puts it.
    auto app = harness.launch();
    ASSERT_NE (app, nullptr);
    auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty()) << "no window; the program wrote: " << programOutput();
    ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid()) << "no catalogue after signing in";
    const juce::File library (readStoredLibraryFolder ("Corvel"));
    const auto installed = installFirstFamily (window, library);
    ASSERT_EQ (installed.size(), 3u) << namesOf (installed).joinIntoString (", ");
    ASSERT_NO_FATAL_FAILURE (closeAndWait (*app, window));

    // Meanwhile a file went missing, and the family's folder was set to a drive that is no longer plugged in: its
    // mount point below /mnt is left, empty, on the system disk.
    ASSERT_TRUE (library.getChildFile ("Presets/default.fxp").deleteFile());
    const auto mediaArea = harness.getRoot().getChildFile ("mnt");
    ASSERT_TRUE (mediaArea.getChildFile ("talmo-drive").createDirectory());
    MountNamespace mounts;
    juce::String whyNot;
    if (!mounts.start ({ { juce::File ("/mnt"), {}, 0, mediaArea } }, harness.getRoot(), whyNot))
        GTEST_SKIP() << whyNot;
    harness.setLaunchWrapper (mounts.enterCommand());
    const auto settingsFile = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments)
                                  .getChildFile ("Talmo/corvel/settings.json");
    auto familySettings = juce::JSON::parse (settingsFile.loadFileAsString());
    ASSERT_TRUE (familySettings.isObject());
    familySettings.getDynamicObject()->setProperty ("library_folder", "/mnt/talmo-drive/Talmo/Corvel library");
    ASSERT_TRUE (settingsFile.replaceWithText (juce::JSON::toString (familySettings)));

    // The restart asks; "Reset" (the default button) sets the family's default folder again. Its products are
    // checked there, the automatic update takes the broken one, and the family's first run finds it busy: it begins
    // and ends at once. The window's thread is busy (held) from the end of that check until the first run has sent
    // its beginning and its end, so that both wait for it, as on a loaded machine: the jobs' threads are held while
    // the answer is dealt with, then run on to the check's last line.
    ASSERT_NO_FATAL_FAILURE (restartWithLibraryBelowMnt (app, window));
    auto shot = harness.waitForScreen (window, "10-drive-not-available",
                                       [] (const juce::Image& s) { return s.isValid() && !AppHarness::showsMainColours (s); },
                                       30000);
    ASSERT_FALSE (AppHarness::showsMainColours (shot)) << "no question about the missing drive";

    HeldThreads threads;
    const auto jobThreads = HeldThreads::named (app->pid, "Pool");
    ASSERT_FALSE (jobThreads.empty());
    for (auto thread : jobThreads)
        if (!threads.hold (thread))
            GTEST_SKIP() << "threads of another process cannot be held here: " << std::strerror (errno);
    juce::Thread::sleep (AppHarness::dialogReadingMs);
    ASSERT_TRUE (AppHarness::key (window, "Return"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return readStoredLibraryFolder ("Corvel") == library.getFullPathName(); },
                                      20000))
        << "the family was not reset to " << library.getFullPathName();
    juce::Thread::sleep (300);
    const auto checking = threads.holdAtWrite ("Corvel: Total length incorrect", 30000);
    ASSERT_NE (checking, 0) << "the product was not checked:\n" << harness.readLatestLog();
    ASSERT_TRUE (threads.hold (app->pid));
    threads.release (checking);

    const juce::String busy = "First run verify of Corvel waits for its running job";
    const bool foundBusy = runMessageLoopUntil ([&] { return harness.readLatestLog().contains (busy); }, 30000);
    juce::Thread::sleep (300);
    threads.release (app->pid);
    ASSERT_TRUE (foundBusy) << "the first run did not find the product busy:\n" << harness.readLatestLog();

    // Nothing is left over the window, which answers the next click: the settings page opens.
    shot = harness.waitForScreen (window, "11-after-first-run", AppHarness::showsMainColours, 20000);
    ASSERT_TRUE (AppHarness::showsMainColours (shot)) << "a dialog stays over the window";
    const auto settings = openSettings (window, "12-settings", [&shot] (const juce::Image& s)
                                        { return countChanged (shot, s, s.getBounds().withTrimmedLeft (168)) > 20000; });
    EXPECT_GT (countChanged (shot, settings, settings.getBounds().withTrimmedLeft (168)), 20000)
        << "the settings page did not open";

    // The automatic update completed the product in the default folder.
    std::map<juce::String, juce::MemoryBlock> repaired;
    runMessageLoopUntil ([&] { return (repaired = readFiles (library)) == installed; }, 60000);
    EXPECT_TRUE (repaired == installed) << namesOf (repaired).joinIntoString (", ");
    EXPECT_EQ (readStoredLibraryFolder ("Corvel"), library.getFullPathName());

    closeAndWait (*app, window);
}

TEST_F (MissingDrive, ANestedDrivePulledAfterUseIsAskedForAtStartAndNothingIsMadeBelow)
{
    // A drive mounted at /mnt/a/b, a folder of the system disk beside it, on a /mnt of the system disk.
    const auto mediaArea = harness.getRoot().getChildFile ("mnt");
    ASSERT_TRUE (mediaArea.getChildFile ("a/c").createDirectory());
    const juce::File driveFolder ("/mnt/a/b");
    MountNamespace mounts;
    juce::String whyNot;
    constexpr juce::int64 fourGiB = 4 * 1024 * 1024; // in KiB
    if (!mounts.start ({ { juce::File ("/mnt"), {}, 0, mediaArea }, { driveFolder, "/dev/talmo-drive-b", fourGiB } },
                       harness.getRoot(), whyNot))
        GTEST_SKIP() << whyNot;
    harness.setLaunchWrapper (mounts.enterCommand());

    // The family's library is made on the drive and used there: its product installed into it.
    const auto library = driveFolder.getChildFile ("Talmo/Corvel library");
    ASSERT_TRUE (mounts.seen (library).createDirectory());
    const auto settingsFile = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments)
                                  .getChildFile ("Talmo/corvel/settings.json");
    auto* familySettings = new juce::DynamicObject();
    familySettings->setProperty ("library_folder", library.getFullPathName());
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile.replaceWithText (juce::JSON::toString (juce::var (familySettings))));

    auto app = harness.launch();
    ASSERT_NE (app, nullptr);
    auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty()) << "no window; the program wrote: " << programOutput();
    ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid()) << "no catalogue after signing in";
    ASSERT_EQ (readStoredLibraryFolder ("Corvel"), library.getFullPathName());
    const auto installed = installFirstFamily (window, mounts.seen (library));
    ASSERT_EQ (installed.size(), 3u) << namesOf (installed).joinIntoString (", ");
    harness.screenshot (window, "01-installed-on-drive");
    ASSERT_NO_FATAL_FAILURE (closeAndWait (*app, window));

    // The drive is pulled and its left-behind mount point taken away: /mnt/a holds the other folder alone, as a
    // folder the user emptied would look.
    ASSERT_TRUE (mounts.unmount (driveFolder)) << "the drive could not be unmounted";
    ASSERT_TRUE (mounts.seen (driveFolder).deleteRecursively());
    const auto namesBelow = [&mounts]
    {
        juce::StringArray names;
        const auto folder = mounts.seen (juce::File ("/mnt/a"));
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (entry.getRelativePathFrom (folder));
        names.sort (false);
        return names.joinIntoString (", ");
    };
    ASSERT_EQ (namesBelow(), "c");

    // The restart asks for the drive, and makes nothing on the disk below while it asks.
    ASSERT_NO_FATAL_FAILURE (restartWithLibraryBelowMnt (app, window));
    const auto asks = [] (const juce::Image& s)
    { return s.isValid() && Talmo::Test::findDefaultDialogButton (s).has_value(); };
    const auto shot = harness.waitForScreen (window, "02-drive-not-available", asks, 30000);
    EXPECT_TRUE (asks (shot)) << "no question about the missing drive:\n" << harness.readLatestLog();
    EXPECT_FALSE (AppHarness::showsMainColours (shot));
    juce::Thread::sleep (2000);
    EXPECT_EQ (namesBelow(), "c") << "made on the system disk while the question shows";

    // "Quit" (the first of its two buttons, left of the default "Reset") ends the program.
    if (const auto reset = Talmo::Test::findDefaultDialogButton (shot))
    {
        const auto quit = reset->getCentre().translated (-(reset->getWidth() + 11), 0);
        ASSERT_TRUE (AppHarness::answerDialogAt (window, quit));
        ASSERT_TRUE (AppHarness::waitForExit (*app, 30000)) << "the program kept running after \"Quit\"";
        EXPECT_EQ (app->exitCode, 0);
    }
    else
    {
        closeAndWait (*app, window);
    }
    EXPECT_EQ (namesBelow(), "c") << "made on the system disk";
    EXPECT_EQ (readStoredLibraryFolder ("Corvel"), library.getFullPathName());
}
} // namespace
