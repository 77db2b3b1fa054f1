#include "AppHarness.h"

#include "core/ApplicationDataFolder.h"
#include "support/StandinService.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program; it supplies the test binary's own
// environment to pass on.
extern char** environ;

namespace Talmo::Test
{

namespace
{
juce::File sourceFile (const juce::String& path)
{
    return juce::File (TALMO_SOURCE_DIR).getChildFile (path);
}

juce::var sampleAccount()
{
    // The account is read afresh from the catalogue file's "account" member on every call.
    return juce::JSON::parse (sourceFile ("tools/run-catalogue.json").loadFileAsString())["account"];
}
} // namespace

AppHarness::AppHarness (const juce::String& shotFolderName)
    : shotFolder (juce::File (TALMO_BINARY_DIR).getChildFile ("e2e-shots").getChildFile (shotFolderName))
{
    // Emptied so that no picture of an earlier run is mistaken for one of this run.
    shotFolder.deleteRecursively();
    shotFolder.createDirectory();
}

AppHarness::~AppHarness()
{
    for (auto& process : launched)
        if (!process->ended)
            kill (*process);
}

juce::File AppHarness::runCatalogue()
{
    return sourceFile ("tools/run-catalogue.json");
}

juce::String AppHarness::sampleUser()
{
    return sampleAccount()["username"].toString();
}

juce::String AppHarness::samplePassword()
{
    return sampleAccount()["password"].toString();
}

bool AppHarness::serveCatalogue (const juce::File& description)
{
    auto& service = StandinService::shared();
    if (!service.isRunning() || !service.reset())
        return false;
    return !service.loadCatalogue (description.loadFileAsString()).isVoid();
}

std::shared_ptr<AppHarness::Process> AppHarness::launch (const juce::StringArray& arguments,
                                                         const juce::StringPairArray& extraEnv)
{
    auto& service = StandinService::shared();
    juce::StringPairArray env;
    env.set ("TALMO_ROOT", sandbox.getRoot().getFullPathName());
    env.set ("TALMO_SERVICE_URL", service.baseUrl());
    env.set ("TALMO_HISTORY_URL", service.baseUrl());
    env.set ("TALMO_WEBSITE_URL", service.baseUrl() + "/");
    env.set ("TALMO_CA_FILE", service.caFile().getFullPathName());
    // addArray sets each key in turn, so an extraEnv entry replaces the harness's value of the
    // same name.
    env.addArray (extraEnv);

    std::vector<std::string> envStrings;
    // Inherited variables are copied unless overridden; the overridden names are appended
    // afterwards with their new values, so each such name appears once.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        if (!env.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
            envStrings.push_back (*e);
    }
    for (const auto& name : env.getAllKeys())
        envStrings.push_back ((name + "=" + env[name]).toStdString());

    std::vector<std::string> argStrings;
    // posix_spawn does not search PATH, so argv[0] (the wrapper's path, or the executable when
    // there is no wrapper) must be a path.
    for (const auto& part : launchWrapper)
        argStrings.push_back (part.toStdString());
    argStrings.push_back (TALMO_APP_EXECUTABLE);
    for (const auto& argument : arguments)
        argStrings.push_back (argument.toStdString());

    // The pointers refer into the string buffers, so argStrings and envStrings must stay unchanged
    // until posix_spawn returns.
    std::vector<char*> argv, envp;
    for (auto& s : argStrings)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    for (auto& s : envStrings)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    // Named by launch count: app-output-0.txt for the first launch, app-output-1.txt for the next.
    const auto output = sandbox.getRoot().getChildFile ("app-output-" + juce::String (launched.size()) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    int pipeEnds[2] = {-1, -1};
    if (outputReaderGone)
    {
        // The read end is closed at once, so the child's output meets a pipe with no reader. The
        // duplicate made as descriptor 1 does not inherit O_CLOEXEC, so only that end reaches the
        // program.
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return nullptr;
        ::close (pipeEnds[0]);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // File actions run in order, so this runs after descriptor 1 is set up and standard error gets
    // the same target.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    // Started as a desktop starts it: with the default handling of every signal, not what this test binary set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    // Without these flags posix_spawn ignores the mask and default-signal set given above.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto process = std::make_shared<Process>();
    const int result = posix_spawn (&process->pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    // The parent's copy of the write end is closed so the child holds the only one.
    if (pipeEnds[1] >= 0)
        ::close (pipeEnds[1]);
    // A failed spawn is not recorded in launched, so the destructor never touches it.
    if (result != 0)
        return nullptr;

    launched.push_back (process);
    return process;
}

bool AppHarness::waitForExit (Process& process, int timeoutMs)
{
    if (process.ended)
        return true;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (juce::Time::getMillisecondCounter() < end)
    {
        int status = 0;
        const pid_t done = ::waitpid (process.pid, &status, WNOHANG);
        if (done == process.pid)
        {
            process.ended = true;
            // A process killed by a signal reports 128 plus the signal number, as shells do;
            // SIGKILL (9) gives 137.
            process.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return true;
        }
        // waitpid failing (for instance the child was already reaped) counts as ended, with
        // exitCode left at -1.
        if (done < 0)
        {
            process.ended = true;
            return true;
        }
        juce::Thread::sleep (20);
    }
    return false;
}

void AppHarness::kill (Process& process)
{
    // A pid of 0 or less must never reach kill(): 0 would signal the whole process group and -1
    // every process.
    if (process.ended || process.pid <= 0)
        return;
    ::kill (process.pid, SIGKILL);
    int status = 0;
    ::waitpid (process.pid, &status, 0);
    process.ended = true;
}

juce::String AppHarness::runCommand (const juce::StringArray& command, int* exitCode, int timeoutMs)
{
    // The output is read to its end before the wait: a command that hangs (a screenshot of a window going away)
    // must still end in time.
    juce::StringArray limited { "timeout", "-k", "2", juce::String (juce::jmax (1, timeoutMs / 1000)) };
    limited.addArray (command);
    juce::ChildProcess child;
    // If the command cannot start, the exit code is -1 and the output empty.
    if (!child.start (limited, juce::ChildProcess::wantStdOut))
    {
        if (exitCode != nullptr)
            *exitCode = -1;
        return {};
    }
    auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (timeoutMs);
    if (exitCode != nullptr)
        *exitCode = static_cast<int> (child.getExitCode());
    return output;
}

juce::StringArray AppHarness::findWindows (const juce::String& title)
{
    int code = 0;
    // Anchoring the title with ^ and $ makes xdotool match the whole name only. The exit code is
    // not consulted: no output simply means no window.
    const auto output =
        runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }, &code);
    juce::StringArray ids;
    ids.addLines (output);
    ids.removeEmptyStrings();
    ids.trim();
    return ids;
}

juce::String AppHarness::waitForWindow (int timeoutMs, const juce::String& title)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto ids = findWindows (title);
        // A window whose geometry is still empty is not ready yet; the search is retried every 100
        // ms until the deadline.
        for (const auto& id : ids)
            if (!windowBounds (id).isEmpty())
                return id;
        juce::Thread::sleep (100);
    }
    return {};
}

juce::Rectangle<int> AppHarness::windowBounds (const juce::String& windowId)
{
    // --shell prints KEY=VALUE lines; a key missing from the output reads as 0, so a failed query
    // yields an empty rectangle.
    const auto output = runCommand ({ "xdotool", "getwindowgeometry", "--shell", windowId });
    juce::StringPairArray values;
    juce::StringArray lines;
    lines.addLines (output);
    for (const auto& line : lines)
        values.set (line.upToFirstOccurrenceOf ("=", false, false).trim(),
                    line.fromFirstOccurrenceOf ("=", false, false).trim());
    return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
             values["HEIGHT"].getIntValue() };
}

bool AppHarness::click (const juce::String& windowId, int x, int y)
{
    int code = 0;
    // Coordinates are relative to the window; a failed move stops before any click.
    runCommand ({ "xdotool", "mousemove", "--window", windowId, juce::String (x), juce::String (y) }, &code);
    if (code != 0)
        return false;
    juce::Thread::sleep (50);
    runCommand ({ "xdotool", "click", "1" }, &code);
    return code == 0;
}

bool AppHarness::answerDialogAt (const juce::String& windowId, juce::Point<int> at)
{
    juce::Thread::sleep (dialogReadingMs);
    return click (windowId, at.x, at.y);
}

// Keys go through the X test extension to the focused window (events sent to a window directly are marked as
// synthetic, and the toolkit ignores them): the window gets the input focus first.
bool AppHarness::typeText (const juce::String& windowId, const juce::String& text)
{
    int code = 0;
    // The focus command's exit code is overwritten by the typing command's, so only typing decides
    // the result.
    runCommand ({ "xdotool", "windowfocus", windowId }, &code);
    runCommand ({ "xdotool", "type", "--delay", "20", text }, &code);
    return code == 0;
}

bool AppHarness::key (const juce::String& windowId, const juce::String& keyName)
{
    int code = 0;
    runCommand ({ "xdotool", "windowfocus", windowId }, &code);
    runCommand ({ "xdotool", "key", keyName }, &code);
    return code == 0;
}

juce::Image AppHarness::screenshot (const juce::String& windowId, const juce::String& name)
{
    const auto file = shotFolder.getChildFile (name + ".png");
    // Deleted first so that a failed import cannot leave the previous picture to be loaded.
    file.deleteFile();
    int code = 0;
    runCommand ({ "import", "-window", windowId, file.getFullPathName() }, &code);
    if (code != 0 || !file.existsAsFile())
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}

juce::Image AppHarness::waitForScreen (const juce::String& windowId, const juce::String& name,
                                       const std::function<bool (const juce::Image&)>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    juce::Image image;
    // do-while takes at least one picture even when the deadline has already passed; the caller
    // must recheck the returned image, since it may fail the condition.
    do
    {
        image = screenshot (windowId, name);
        if (image.isValid() && condition (image))
            return image;
        juce::Thread::sleep (200);
    } while (juce::Time::getMillisecondCounter() < end);
    return image;
}

bool AppHarness::signIn (const juce::String& windowId)
{
    // Without a window manager the window has no keyboard focus until it is clicked: click each field. The form is
    // centred below the 26-pixel title bar, its e-mail field 15 pixels above the centre, the password 100 below it.
    // A form just shown takes the focus, and its Return only after a moment: it is read first, like a dialog.
    juce::Thread::sleep (dialogReadingMs);
    const auto bounds = windowBounds (windowId);
    // Example: a 1000 by 626 window gives x 500 and centreY 26 + 300 = 326, so the e-mail field is
    // clicked at y 311 and the password at y 411.
    const int x = bounds.getWidth() / 2;
    const int centreY = 26 + (bounds.getHeight() - 26) / 2;
    return click (windowId, x, centreY - 15) && typeText (windowId, sampleUser())
           && click (windowId, x, centreY + 85) && typeText (windowId, samplePassword())
           && key (windowId, "Return");
}

juce::Image AppHarness::signInAndWaitForCatalogue (const juce::String& windowId, const juce::String& shotName)
{
    // A fresh start asks for the agreement first.
    const auto first = waitForAgreementOrSignIn (windowId, shotName + "-start");
    // If the first screen is already the sign-in form, the agreement step is skipped.
    if (showsAgreement (first))
    {
        if (!answerAgreement (windowId))
            return {};
        if (!showsSignInForm (waitForScreen (windowId, shotName + "-form", showsSignInForm)))
            return {};
    }
    if (!signIn (windowId))
        return {};
    if (!runMessageLoopUntil ([] { return StandinService::shared().requests ("^/products/owned/").size() > 0; }, 60000))
        return {};
    auto shot = waitForScreen (windowId, shotName, showsMainColours);
    // An invalid image tells the caller the main colours never appeared.
    return showsMainColours (shot) ? shot : juce::Image();
}

bool AppHarness::showsMainColours (const juce::Image& shot)
{
    if (!shot.isValid())
        return false;
    const auto s = sidebarPoint (shot);
    const auto p = pagePoint (shot);
    // Exact ARGB equality at one point near the bottom-left and one near the bottom-right.
    return pixelAt (shot, s.x, s.y) == sidebarColour && pixelAt (shot, p.x, p.y) == pageColour;
}

juce::File AppHarness::dataFolder() const
{
    return Talmo::getApplicationDataFolder();
}

juce::var AppHarness::readSettings() const
{
    return juce::JSON::parse (dataFolder().getChildFile ("settings.json").loadFileAsString());
}

juce::String AppHarness::readLog() const
{
    juce::String text;
    // Every file in the log folder is joined in the iterator's order, which is not sorted.
    for (const auto& entry : juce::RangedDirectoryIterator (dataFolder().getChildFile ("log"), false, "*"))
        text << entry.getFile().loadFileAsString();
    return text;
}

juce::String AppHarness::readLatestLog() const
{
    // The names are times of one fixed-width form: the last in order is the newest.
    auto files = dataFolder().getChildFile ("log").findChildFiles (juce::File::findFiles, false);
    if (files.isEmpty())
        return {};
    // Name order is time order because the names share one fixed-width time format.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return files.getLast().loadFileAsString();
}

juce::Image AppHarness::screenshotOfScreen (const juce::String& windowId, const juce::String& name)
{
    const auto bounds = windowBounds (windowId);
    const auto file = shotFolder.getChildFile (name + ".png");
    file.deleteFile();
    int code = 0;
    // Crop geometry is WIDTHxHEIGHT+X+Y in screen coordinates, for example 1000x626+0+0; +repage
    // drops the crop offset so that the picture's origin is the window's corner.
    runCommand ({ "import", "-window", "root", "-crop",
                  juce::String (bounds.getWidth()) + "x" + juce::String (bounds.getHeight()) + "+"
                      + juce::String (bounds.getX()) + "+" + juce::String (bounds.getY()),
                  "+repage", file.getFullPathName() },
                &code);
    if (code != 0 || !file.existsAsFile())
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}

// The window's shots hold the 26-pixel title bar above the main component. The agreement dialog is the main
// component's size less 300 by 115, centred; its row of two 166-pixel buttons 11 apart lies 36 pixels above its
// bottom, the acceptance box (25 high) 78 pixels above the row's top.
namespace
{
juce::Rectangle<int> mainArea (const juce::Image& shot)
{
    // Everything below the 26-pixel title bar.
    return { 0, 26, shot.getWidth(), shot.getHeight() - 26 };
}

bool isDefaultGreen (const juce::Image& shot, juce::Point<int> p)
{
    return AppHarness::isDefaultButtonPixel (shot, p.x, p.y);
}
} // namespace

bool AppHarness::isDefaultButtonPixel (const juce::Image& shot, int x, int y)
{
    if (!shot.getBounds().contains (x, y))
        return false;
    // The button is lighter or darker under the mouse: its hue, not its exact colour.
    const auto c = shot.getPixelAt (x, y);
    // A colour range rather than one value, so that both hover shades still match.
    return c.getRed() < 60 && c.getGreen() > 150 && c.getBlue() > 80 && c.getBlue() < 190;
}

juce::Point<int> AppHarness::agreementProceedPoint (const juce::Image& shot)
{
    const auto area = mainArea (shot);
    // Half the 11-pixel gap plus half a 166-pixel button is 88.5, so 89 from the centre lands on
    // the middle of the right button; decline mirrors it.
    return { area.getCentreX() + 89, area.getBottom() - 112 };
}

juce::Point<int> AppHarness::agreementDeclinePoint (const juce::Image& shot)
{
    const auto area = mainArea (shot);
    return { area.getCentreX() - 89, area.getBottom() - 112 };
}

juce::Point<int> AppHarness::agreementBoxPoint (const juce::Image& shot)
{
    const auto area = mainArea (shot);
    return { area.getCentreX(), area.getBottom() - 216 };
}

bool AppHarness::showsAgreement (const juce::Image& shot)
{
    if (!shot.isValid())
        return false;
    const auto proceed = agreementProceedPoint (shot);
    // The proceed point and 75 pixels left of it (still within the button's half-width of 83) must
    // be green. The same spot on the decline button must not be. At 85 left of the proceed point,
    // the click falls in the 11-pixel gap, which must not be green either. Together these
    // recognise a default button on the right only.
    return isDefaultGreen (shot, proceed) && isDefaultGreen (shot, proceed.translated (-75, 0))
           && !isDefaultGreen (shot, agreementDeclinePoint (shot).translated (-75, 0))
           && !isDefaultGreen (shot, proceed.translated (-85, 0));
}

bool AppHarness::showsSignInForm (const juce::Image& shot)
{
    if (!shot.isValid())
        return false;
    const auto area = mainArea (shot);
    // Green at the centre and 75 pixels left but not at 95 pixels left, which bounds the button's
    // half-width between those two distances.
    const juce::Point<int> button { area.getCentreX(), area.getCentreY() + 165 };
    return isDefaultGreen (shot, button) && isDefaultGreen (shot, button.translated (-75, 0))
           && !isDefaultGreen (shot, button.translated (-95, 0));
}

juce::Image AppHarness::waitForAgreementOrSignIn (const juce::String& windowId, const juce::String& name)
{
    return waitForScreen (windowId, name,
                          [] (const juce::Image& shot) { return showsAgreement (shot) || showsSignInForm (shot); });
}

juce::Image AppHarness::waitForStartupEnd (const juce::String& windowId, const juce::String& name, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    juce::Image shot;
    do
    {
        // The log is read before the picture is taken, so that a picture counted as the catalogue's is taken after its
        // first page was shown: the loading screen before it has the same colours at the sample points.
        const bool catalogueShown = readLatestLog().contains ("Start up time");
        shot = screenshot (windowId, name);
        if (showsAgreement (shot) || showsSignInForm (shot) || (catalogueShown && showsMainColours (shot)))
            return shot;
        juce::Thread::sleep (200);
    } while (juce::Time::getMillisecondCounter() < end);
    return shot;
}

bool AppHarness::answerAgreement (const juce::String& windowId, bool tick)
{
    // Waits with the default 60 s timeout; a shot without the agreement means there is nothing to
    // answer.
    const auto shot = waitForScreen (windowId, "agreement", showsAgreement);
    if (!showsAgreement (shot))
        return false;
    if (tick)
    {
        // Ticking the box answers nothing: it is taken at once.
        const auto box = agreementBoxPoint (shot);
        if (!click (windowId, box.x, box.y))
            return false;
        juce::Thread::sleep (200);
    }
    // Now and then a click under the virtual display is lost: once more.
    const auto proceed = agreementProceedPoint (shot);
    // Each attempt waits up to 3 s for the agreement to disappear before clicking again.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (!answerDialogAt (windowId, proceed))
            return false;
        const auto after = waitForScreen (windowId, "agreement-answered",
                                          [] (const juce::Image& s) { return !showsAgreement (s); }, 3000);
        if (!showsAgreement (after))
            return true;
    }
    // The agreement was still shown after both clicks.
    return false;
}

juce::uint32 pixelAt (const juce::Image& image, int x, int y)
{
    // ARGB form, so results compare directly with constants such as sidebarColour.
    return image.getPixelAt (x, y).getARGB();
}

// A pop-up menu closes at once when no window of the program has the input focus; without a window manager a click
// gives none, so the window is given it first, as a desktop would on the click.
bool AppHarness::rightClick (const juce::String& windowId, int x, int y)
{
    int code = 0;
    runCommand ({ "xdotool", "windowfocus", windowId }, &code);
    // The focus command's exit code is overwritten here; only a failed move stops the click.
    runCommand ({ "xdotool", "mousemove", "--window", windowId, juce::String (x), juce::String (y) }, &code);
    if (code != 0)
        return false;
    juce::Thread::sleep (50);
    // Button 3 is the right mouse button.
    runCommand ({ "xdotool", "click", "3" }, &code);
    return code == 0;
}

juce::Image AppHarness::waitForScreenWithMenus (const juce::String& windowId, const juce::String& name,
                                               const std::function<bool (const juce::Image&)>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    juce::Image image;
    do
    {
        // Window bounds are fetched again for each picture, so a moved window is followed.
        image = screenshotOfScreen (windowId, name);
        if (image.isValid() && condition (image))
            return image;
        juce::Thread::sleep (200);
    } while (juce::Time::getMillisecondCounter() < end);
    return image;
}

} // namespace Talmo::Test
