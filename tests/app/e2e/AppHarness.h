#pragma once

#include "support/ScopedEnv.h"
#include "support/TestSandbox.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <sys/types.h>
#include <vector>

namespace Talmo::Test
{

/** Drives the whole program: a fresh sandbox root, the stand-in service with a catalogue, talmo-nimbra started with
    the service's addresses and authority on the current (virtual) display, its window found by title and worked
    with xdotool, screenshots kept under the build folder, and the oracles (request log, settings, files, log). */
class AppHarness
{
public:
    static constexpr const char* windowTitle = "Talmo Nimbra 3.1.3";

    /** shotFolderName: where this test's screenshots go, below build/e2e-shots. */
    explicit AppHarness (const juce::String& shotFolderName);
    ~AppHarness();

    /** Resets the shared stand-in and serves the catalogue of the description (a file); false when refused. */
    bool serveCatalogue (const juce::File& description);

    /** The sample catalogue of tools/run, as tools/run serves it. */
    static juce::File runCatalogue();

    /** The sample account's e-mail address and password. */
    static juce::String sampleUser();
    static juce::String samplePassword();

    /** A running talmo-nimbra. */
    struct Process
    {
        pid_t pid = -1;
        int exitCode = -1; // once it has ended by itself
        bool ended = false;
    };

    /** Starts talmo-nimbra with the arguments, in the sandbox and against the stand-in. */
    std::shared_ptr<Process> launch (const juce::StringArray& arguments = {}, const juce::StringPairArray& extraEnv = {});

    /** Waits for the process to end; false on time-out (the process is left running). */
    static bool waitForExit (Process& process, int timeoutMs);

    /** Ends a process still running (SIGKILL) and reaps it. */
    static void kill (Process& process);

    /** The ids of the windows with exactly this title. */
    static juce::StringArray findWindows (const juce::String& title = windowTitle);

    /** Waits until a window of the title exists and has a size; its id, or empty. */
    static juce::String waitForWindow (int timeoutMs = 60000, const juce::String& title = windowTitle);

    /** The window's place on the screen. */
    static juce::Rectangle<int> windowBounds (const juce::String& windowId);

    static bool click (const juce::String& windowId, int x, int y);

    /** How long a person looks at a dialog before answering it. The program takes no answer in the first half
        second a dialog shows (the rest of a double press must not answer it); counted from the screenshot that
        showed the dialog, which comes after the dialog appeared, this leaves room for a loaded machine. */
    static constexpr int dialogReadingMs = 800;

    /** Answers the dialog that the last screenshot showed with a click at the point (a button of its row), as a
        person would: after reading it for dialogReadingMs. */
    static bool answerDialogAt (const juce::String& windowId, juce::Point<int> at);
    static bool typeText (const juce::String& windowId, const juce::String& text);
    static bool key (const juce::String& windowId, const juce::String& keyName);

    /** A screenshot of the window, saved as build/e2e-shots/<folder>/<name>.png and loaded. */
    juce::Image screenshot (const juce::String& windowId, const juce::String& name);

    /** Polls the screenshot until the condition holds; the last one is kept under the name. */
    juce::Image waitForScreen (const juce::String& windowId, const juce::String& name,
                               const std::function<bool (const juce::Image&)>& condition, int timeoutMs = 60000);

    /** Signs in through the form (shown) with the sample account, after reading it as a dialog is read. */
    bool signIn (const juce::String& windowId);

    /** Signs in with the sample account, waits until the catalogue was asked for and the main component's colours
        show where the form was; the last screenshot (saved under the name), invalid on time-out. */
    juce::Image signInAndWaitForCatalogue (const juce::String& windowId, const juce::String& shotName = "signed-in");

    /** The main component's sidebar and page colours, at points only it paints, with no dialog or form over them. */
    static bool showsMainColours (const juce::Image& shot);
    static juce::Point<int> sidebarPoint (const juce::Image& shot) { return { 20, shot.getHeight() - 20 }; }
    static juce::Point<int> pagePoint (const juce::Image& shot) { return { shot.getWidth() - 12, shot.getHeight() - 20 }; }
    static constexpr juce::uint32 sidebarColour = 0xff13161b;
    static constexpr juce::uint32 pageColour = 0xff191f26;

    /** The program's settings.json, read now. */
    juce::var readSettings() const;

    /** The program's data folder in the sandbox. */
    juce::File dataFolder() const;

    /** Everything the program wrote to its log files. */
    juce::String readLog() const;

    /** What the program launched last wrote to its log: each start writes a file of its own, named by its time. */
    juce::String readLatestLog() const;

    const juce::File& getRoot() const { return sandbox.getRoot(); }
    juce::File getShotFolder() const { return shotFolder; }

    /** Runs a helper command; its output, and the exit code through exitCode. */
    static juce::String runCommand (const juce::StringArray& command, int* exitCode = nullptr, int timeoutMs = 20000);

    /** Later launches start the program through this command: its absolute path and arguments, then the program's
        path and arguments (for one, nsenter into another mount namespace). Empty: the program itself. */
    void setLaunchWrapper (const juce::StringArray& command) { launchWrapper = command; }

    /** Later launches write their standard output and error into a pipe whose reader has already gone, as a program
        whose terminal or journal closed; otherwise into a file of the sandbox. */
    void setOutputReaderGone (bool gone) { outputReaderGone = gone; }

    /** A screenshot of the screen where the window is, with whatever lies over it (tooltips, menus: windows of their
        own), saved as build/e2e-shots/<folder>/<name>.png and loaded. */
    juce::Image screenshotOfScreen (const juce::String& windowId, const juce::String& name);

    /** A click with the right mouse button, as for a context menu; the window gets the input focus first. */
    static bool rightClick (const juce::String& windowId, int x, int y);

    /** Like waitForScreen, but the picture is taken of the screen where the window is, so that pop-up menus (windows
        of their own, black in a picture of the main window) show; its coordinates are the window's. */
    juce::Image waitForScreenWithMenus (const juce::String& windowId, const juce::String& name,
                                        const std::function<bool (const juce::Image&)>& condition,
                                        int timeoutMs = 60000);

    /** The agreement dialog, told by its two buttons with the default "Proceed" on the right, at the place its
        layout gives them in a window of this size. */
    static bool showsAgreement (const juce::Image& shot);

    /** The sign-in form without an error, told by its "Sign in" button below the centre. */
    static bool showsSignInForm (const juce::Image& shot);

    /** Where the agreement's buttons and acceptance box are, in a window shot of this size. */
    static juce::Point<int> agreementProceedPoint (const juce::Image& shot);
    static juce::Point<int> agreementDeclinePoint (const juce::Image& shot);
    static juce::Point<int> agreementBoxPoint (const juce::Image& shot);

    /** Waits for the agreement and answers it: ticks the acceptance box when asked, then clicks "Proceed". False
        when the agreement did not show. */
    bool answerAgreement (const juce::String& windowId, bool tick = true);

    /** Waits until the start-up shows the agreement or the sign-in form; the last screenshot, under the name. */
    juce::Image waitForAgreementOrSignIn (const juce::String& windowId, const juce::String& name);

    /** Waits until the start-up of the program launched last has come to where it stops: the agreement, the sign-in
        form, or the catalogue of a stored session (its first page shown, as the program's log of this start says,
        with the main component's colours and nothing over them). Until the update check has been answered, the
        window shows the main component's colours alone, which tell none of these apart; a slow start shows them for
        seconds. The last screenshot, under the name. */
    juce::Image waitForStartupEnd (const juce::String& windowId, const juce::String& name, int timeoutMs = 60000);

    /** The default button's green (0xff01e789), also while the mouse is over it. */
    static bool isDefaultButtonPixel (const juce::Image& shot, int x, int y);

private:
    TestSandbox sandbox;
    juce::File shotFolder;
    std::vector<std::shared_ptr<Process>> launched;
    juce::StringArray launchWrapper;
    bool outputReaderGone = false;
};

/** The colour at a point of a picture, as 0xAARRGGBB. */
juce::uint32 pixelAt (const juce::Image& image, int x, int y);

} // namespace Talmo::Test
