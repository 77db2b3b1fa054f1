/*
 * Launches the built application as separate processes through AppHarness and checks what can only
 * be seen from outside: one window with the sidebar and page colours, a second instance that ends
 * while the first keeps running, survival when nobody reads standard error, the elevated batch
 * mode, and where the window is stored and restored. Before each fixture test, SetUp requires the
 * shared StandinService to be running and a catalogue to be served. Each fixture test gets its own
 * harness, named after the test. RunScreenshot stands outside the fixture and does the same
 * preparation itself.
 */
#include "AppHarness.h"

#include "core/platform/Elevator.h"
#include "support/StandinService.h"

#include <gtest/gtest.h>

using Talmo::Test::AppHarness;
using Talmo::Test::pixelAt;

namespace
{
// Taken from the harness so that the pixel checks compare against the same values the harness
// defines.
constexpr juce::uint32 sidebarColour = AppHarness::sidebarColour;
constexpr juce::uint32 pageColour = AppHarness::pageColour;

class WholeProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An assertion in SetUp skips the test body, and the message carries the service's start
        // error.
        ASSERT_TRUE (Talmo::Test::StandinService::shared().isRunning())
            << Talmo::Test::StandinService::shared().getStartError();
        ASSERT_TRUE (harness.serveCatalogue (AppHarness::runCatalogue()));
    }

    // Returns the shot instead of asserting, because gtest's ASSERT macros only work in functions
    // returning void; callers decide whether an invalid shot stops them.
    juce::Image signInAndWaitForCatalogue (const juce::String& window)
    {
        auto shot = harness.signInAndWaitForCatalogue (window);
        EXPECT_TRUE (shot.isValid()) << "no catalogue after signing in";
        return shot;
    }

    // Initialised before SetUp runs, with the name of the running test.
    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
};

TEST_F (WholeProgram, OneWindowWithTheSidebarAndPageColours)
{
    auto app = harness.launch();
    ASSERT_NE (app, nullptr);
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty()) << "no window \"" << AppHarness::windowTitle << "\"";
    // Exactly one window, not merely at least one.
    EXPECT_EQ (AppHarness::findWindows().size(), 1);

    const auto shot = signInAndWaitForCatalogue (window);
    ASSERT_TRUE (shot.isValid());
    const auto s = AppHarness::sidebarPoint (shot);
    const auto p = AppHarness::pagePoint (shot);
    EXPECT_EQ (pixelAt (shot, s.x, s.y), sidebarColour);
    EXPECT_EQ (pixelAt (shot, p.x, p.y), pageColour);

    // The first start lays the window out at the default size: the minimum width.
    EXPECT_GE (AppHarness::windowBounds (window).getWidth(), 1113);
}

TEST_F (WholeProgram, ASecondInstanceEndsQuietlyAndTheFirstKeepsItsWindow)
{
    auto first = harness.launch();
    ASSERT_TRUE (AppHarness::waitForWindow().isNotEmpty());

    auto second = harness.launch();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (AppHarness::waitForExit (*second, 60000)) << "the second instance kept running";
    EXPECT_EQ (second->exitCode, 0);
    // Gives any second window time to appear before the windows are counted.
    juce::Thread::sleep (500);
    EXPECT_EQ (AppHarness::findWindows().size(), 1);
    EXPECT_FALSE (first->ended);
}

TEST_F (WholeProgram, OutputNobodyReadsAnyMoreDoesNotEndTheProgram)
{
    // Every log line also goes to standard error: here a pipe whose reader has gone, as a closed terminal leaves it.
    harness.setOutputReaderGone (true);
    auto app = harness.launch();
    ASSERT_NE (app, nullptr);

    juce::String window;
    // Each round waits up to 100 ms for an exit and then up to 200 ms for the window, counting 300
    // ms per round up to 60000, so about 200 rounds. Checking for an exit first means a program
    // that dies on the broken pipe ends the loop at once instead of after a minute.
    for (int waited = 0; window.isEmpty() && waited < 60000 && !AppHarness::waitForExit (*app, 100); waited += 300)
        window = AppHarness::waitForWindow (200);
    ASSERT_FALSE (app->ended) << "ended with " << app->exitCode;
    ASSERT_TRUE (window.isNotEmpty());

    EXPECT_TRUE (signInAndWaitForCatalogue (window).isValid());
    // Signing in logs more lines to the dead pipe, so the program must still be running
    // afterwards.
    EXPECT_FALSE (AppHarness::waitForExit (*app, 100)) << "ended with " << app->exitCode;
}

TEST_F (WholeProgram, TheElevatedCopyRunsOnlyItsBatchAndEndsWithItsCode)
{
    const auto made = harness.getRoot().getChildFile ("made by the batch");
    // The script makes a folder and then exits with 7: the folder proves that the batch ran, and
    // the 7 proves that its exit code is passed on unchanged.
    const auto script = Talmo::Elevator::createScript (Talmo::Elevator::scriptStart()
                                                       + Talmo::Elevator::createFolderLine (made) + "exit 7\n");
    ASSERT_TRUE (script.existsAsFile());
    // Quoted so that a script path containing spaces stays a single argument.
    const juce::StringArray arguments { "--elevatedfilecopy", script.getFullPathName().quoted() };
    // An immediately invoked lambda builds the environment as a const value with TALMO_ELEVATE set
    // to direct.
    const juce::StringPairArray direct = [] { juce::StringPairArray e; e.set ("TALMO_ELEVATE", "direct"); return e; }();

    // Alone: no window, no log, the batch's exit code.
    auto alone = harness.launch (arguments, direct);
    ASSERT_TRUE (AppHarness::waitForExit (*alone, 60000));
    EXPECT_EQ (alone->exitCode, 7);
    EXPECT_TRUE (made.isDirectory());
    EXPECT_TRUE (AppHarness::findWindows().isEmpty());
    // No settings file means this run never started the normal application.
    EXPECT_FALSE (harness.dataFolder().getChildFile ("settings.json").exists());

    // While the application runs, the same.
    made.deleteRecursively();
    auto app = harness.launch();
    ASSERT_TRUE (AppHarness::waitForWindow().isNotEmpty());
    auto batch = harness.launch (arguments, direct);
    ASSERT_TRUE (AppHarness::waitForExit (*batch, 60000));
    EXPECT_EQ (batch->exitCode, 7);
    EXPECT_TRUE (made.isDirectory());
    // Unlike the plain second instance above, this launch is not turned away while the application
    // runs: it runs its batch and leaves the one window alone.
    EXPECT_EQ (AppHarness::findWindows().size(), 1);
    EXPECT_FALSE (app->ended);
}

TEST_F (WholeProgram, TheCloseButtonEndsTheProgramAndARestartPutsTheWindowBack)
{
    // Takes a screenshot first, then clicks 20 px from the window's right edge at height 13, and
    // requires a clean exit with code 0.
    const auto closeAndWait = [this] (AppHarness::Process& app, const juce::String& window, const juce::String& name)
    {
        harness.screenshot (window, name);
        // The close button is the rightmost one of the title bar.
        EXPECT_TRUE (AppHarness::click (window, AppHarness::windowBounds (window).getWidth() - 20, 13));
        ASSERT_TRUE (AppHarness::waitForExit (app, 60000)) << "the program kept running";
        EXPECT_EQ (app.exitCode, 0);
    };
    // Reads the current settings and changes only windowPos, so the other keys survive. The file
    // is rewritten before the next launch reads it.
    const auto storePosition = [this] (const juce::String& text)
    {
        auto settings = harness.readSettings();
        settings.getDynamicObject()->setProperty ("windowPos", text);
        ASSERT_TRUE (harness.dataFolder().getChildFile ("settings.json").replaceWithText (juce::JSON::toString (settings)));
    };

    // A fresh start: the default size, centred; closing stores where the window was.
    auto app = harness.launch();
    auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    const auto centred = AppHarness::windowBounds (window);
    EXPECT_EQ (centred.getWidth(), 1113);
    closeAndWait (*app, window, "fresh");
    // The rectangle string is "x y width height", the same form storePosition writes below.
    EXPECT_EQ (juce::Rectangle<int>::fromString (harness.readSettings()["windowPos"].toString()), centred);

    // A restart puts the window where it was.
    storePosition ("50 40 1150 700");
    app = harness.launch();
    window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    EXPECT_EQ (AppHarness::windowBounds (window), juce::Rectangle<int> (50, 40, 1150, 700));
    closeAndWait (*app, window, "restored");
    EXPECT_EQ (juce::Rectangle<int>::fromString (harness.readSettings()["windowPos"].toString()),
               juce::Rectangle<int> (50, 40, 1150, 700));

    // A place on a display that is gone: centred at the default size again.
    storePosition ("5000 100 1150 700");
    app = harness.launch();
    window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    EXPECT_EQ (AppHarness::windowBounds (window), centred);
    closeAndWait (*app, window, "stale");
}

// The picture tools/run --screenshot saves: signed in with the sample account, the catalogue loaded.
TEST (RunScreenshot, SignsInAndSavesTheWindow)
{
    // Without the fixture, this test checks the service and serves the catalogue itself.
    ASSERT_TRUE (Talmo::Test::StandinService::shared().isRunning());
    AppHarness harness ("RunScreenshot");
    ASSERT_TRUE (harness.serveCatalogue (AppHarness::runCatalogue()));

    auto app = harness.launch();
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    auto shot = harness.signInAndWaitForCatalogue (window, "catalogue");
    ASSERT_TRUE (shot.isValid());
    juce::Thread::sleep (1500); // pictures and pages settle
    shot = harness.screenshot (window, "catalogue");
    ASSERT_TRUE (shot.isValid());

    // Only a non-empty TALMO_SCREENSHOT_OUT causes the copy. The copy is of the catalogue.png file
    // that the screenshot named "catalogue" left in the shot folder.
    if (const char* out = std::getenv ("TALMO_SCREENSHOT_OUT"); out != nullptr && *out != 0)
    {
        EXPECT_TRUE (harness.getShotFolder().getChildFile ("catalogue.png").copyFileTo (juce::File (out)));
    }

    const auto bounds = AppHarness::windowBounds (window);
    // Closes the window the same way closeAndWait does, and expects exit code 0.
    ASSERT_TRUE (AppHarness::click (window, bounds.getWidth() - 20, 13));
    ASSERT_TRUE (AppHarness::waitForExit (*app, 60000));
    EXPECT_EQ (app->exitCode, 0);
}
} // namespace
