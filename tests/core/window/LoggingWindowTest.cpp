// The log window on a real (virtual) display: where it opens, what it lists, "Clear", "Save to Desktop", its row
// colours and what it remembers when it goes.
#include <gtest/gtest.h>

#include "ScreenPixels.h"
#include "core/LoggingWindow.h"
#include "core/platform/SpecialFolders.h"
#include "support/TestSandbox.h"

namespace
{
using Talmo::Logging;
using Talmo::LoggingWindow;
using Talmo::Test::screenColourAt;

// Fixture that needs a primary display and deletes the Logging singleton both before and after
// each test. Each test therefore starts with a new logger whose window reads the settings file
// anew.
class LoggingWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp stops the test body from running, because no window can be made
        // without a display.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        Logging::deleteInstance();
    }

    void TearDown() override { Logging::deleteInstance(); }

    static Logging& logger() { return *Logging::getInstance(); }

    // The first call makes the window. Later calls return that same window and ignore their
    // options, as MadeOnceHiddenAndOnlyHiddenByItsCloseButton checks.
    static LoggingWindow& makeWindow (const LoggingWindow::Options& options = {})
    {
        return *logger().getLoggingWindow (options);
    }

    // Named here rather than asked of the window, so that the test also pins the name down.
    static juce::File settingsFile()
    {
        return Talmo::getSpecialFolder (Talmo::SpecialFolder::userApplicationData)
            .getChildFile ("Talmo/logging_window_talmo_core_window_tests.json");
    }

    // The parent folder is made before writing. This ASSERT returns only from this helper, not
    // from the calling test.
    static void writeSettings (const juce::String& json)
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (json));
    }

    static juce::StringArray rowTexts (const LoggingWindow& window)
    {
        juce::StringArray texts;
        for (const auto& row : window.getRows())
            texts.add (row.text);
        return texts;
    }

    // As a member, the sandbox is built before SetUp runs and lasts until after TearDown.
    Talmo::Test::TestSandbox sandbox;
};

// Every case gets a fresh window. Only the keys spelled with a leading slash are read. The "fs"
// position still gives its exact bounds, and the window does not open full screen. A 150-by-700
// position, an off-screen one, broken JSON or a missing file fall back to 600 by 800 at 100,100
// inside the primary user area. The level is still read even when the position falls back.
TEST_F (LoggingWindowTest, OpensWhereItsSettingsPlaceItAndListsFromTheirLevel)
{
    const auto primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const juce::Rectangle<int> fallback{primary.getX() + 100, primary.getY() + 100, 600, 800};

    struct Case
    {
        const char* settings; // nullptr: no file
        juce::Rectangle<int> expected;
        int level;
    };

    const Case cases[] = {
        {R"({"/window_pos": "fs 10 20 300 250", "/log_level": 4})", {10, 20, 300, 250}, 4},
        {R"({"/window_pos": "10 20 150 700"})", fallback, 0},
        {R"({"/window_pos": "-3000 20 300 250", "/log_level": 2})", fallback, 2},
        {R"({"window_pos": "10 20 300 250", "log_level": 4})", fallback, 0}, // only the literal names count
        {"{broken", fallback, 0},
        {nullptr, fallback, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settings != nullptr ? c.settings : "no file");
        // Each case starts with no file. The instance is deleted at the end of each case, so the
        // next window reads the new file.
        settingsFile().deleteFile();
        if (c.settings != nullptr)
            writeSettings (c.settings);

        auto& window = makeWindow();
        EXPECT_EQ (window.getBounds(), c.expected);
        EXPECT_FALSE (window.isFullScreen());
        EXPECT_EQ (logger().logLevel, c.level);
        Logging::deleteInstance();
    }
}

// The settings' level 4 hides lower entries only in the list. Both the level-4 entry and the
// Logging::error entry are listed, while the support info still holds the level-0 entry.
TEST_F (LoggingWindowTest, LevelFromTheSettingsHidesLowerEntriesOnlyInTheList)
{
    writeSettings (R"({"/log_level": 4})");
    auto& window = makeWindow();

    for (int level = 0; level <= 4; ++level)
        Logging::logMessage ("level " + juce::String (level), level);
    Logging::logMessage ("level 4 again", Logging::error);

    // Entries reach the window through the message loop, so the loop runs until both rows are in.
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return window.getRows().size() == 2; }));
    EXPECT_EQ (rowTexts (window), juce::StringArray ({"level 4", "level 4 again"}));
    EXPECT_EQ (window.getContent().getNumRows(), 2);
    EXPECT_TRUE (logger().getSupportInfo().contains ("DLOG - level 0"));
}

// Clear hides entries from seconds before the click but keeps those from the click's own second.
// Later entries are listed again, and the hidden entries stay in the support info.
TEST_F (LoggingWindowTest, ClearHidesEarlierSecondsButKeepsTheCurrentOne)
{
    auto& window = makeWindow();
    Logging::logMessage ("earlier second", Logging::info);

    // Start just after a second boundary, so that the next entry and the click share their second.
    const auto earlier = juce::Time::currentTimeMillis() / 1000;
    // Poll in 5 ms steps until the clock's second changes. That puts "earlier second" in an older
    // second than "same second" and the click.
    while (juce::Time::currentTimeMillis() / 1000 == earlier)
        juce::Thread::sleep (5);

    Logging::logMessage ("same second", Logging::info);
    // The handler is called directly without running the message loop. The row list must therefore
    // change during the click itself.
    window.getContent().clearButton.onClick();
    EXPECT_EQ (rowTexts (window), juce::StringArray ({"same second"}));

    Logging::logMessage ("after", Logging::warning);
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return window.getRows().size() == 2; }));
    EXPECT_EQ (rowTexts (window), juce::StringArray ({"same second", "after"}));
    EXPECT_TRUE (logger().getSupportInfo().contains ("INFO - earlier second"));
}

// The window's scale is the option's 1.5 times the global factor. The second call's 3.0 has no
// effect. Closing only hides the window, and getWindow keeps returning it.
TEST_F (LoggingWindowTest, MadeOnceHiddenAndOnlyHiddenByItsCloseButton)
{
    LoggingWindow::Options options;
    options.scale = 1.5f;
    options.rowHeight = 30;
    auto& window = makeWindow (options);

    options.scale = 3.0f;
    EXPECT_EQ (logger().getLoggingWindow (options), &window);
    EXPECT_EQ (logger().getWindow(), &window);
    EXPECT_EQ (window.getName(), "Talmo logging window");
    EXPECT_FALSE (window.isVisible());
    EXPECT_FLOAT_EQ (window.getDesktopScaleFactor(), 1.5f * juce::Desktop::getInstance().getGlobalScaleFactor());
    EXPECT_EQ (window.getContent().listBox.getRowHeight(), 30);

    window.setVisible (true);
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (logger().getWindow(), &window);
}

// A window that was never shown leaves the settings file unchanged, byte for byte. Once shown and
// moved, deleting the logger stores /window_pos as getWindowStateAsString, keeps /log_level and
// unknown keys, and the next window opens there.
TEST_F (LoggingWindowTest, RemembersItsPlaceOnlyOnceShownKeepingTheOtherSettings)
{
    const juce::String original = R"({"/log_level": 3, "note": "kept"})";
    writeSettings (original);

    makeWindow();
    Logging::deleteInstance();
    EXPECT_EQ (settingsFile().loadFileAsString(), original);

    auto& window = makeWindow();
    window.setVisible (true);
    window.setBounds (30, 40, 320, 260);
    const auto state = window.getWindowStateAsString();
    // Deleting the logger is what writes the settings, so the file is read only after this call.
    Logging::deleteInstance();

    const auto stored = juce::JSON::parse (settingsFile());
    EXPECT_EQ (stored.getProperty ("/window_pos", {}).toString(), state);
    EXPECT_TRUE (state.endsWith ("30 40 320 260")) << state;
    EXPECT_EQ (static_cast<int> (stored.getProperty ("/log_level", {})), 3);
    EXPECT_EQ (stored.getProperty ("note", {}).toString(), "kept");

    // And the next window opens there.
    EXPECT_EQ (makeWindow().getBounds(), juce::Rectangle<int> (30, 40, 320, 260));
}

// The support file's name follows the window's name, as the two names here show. The text starts
// with "Location:  " and uses CRLF line ends, even inside a multi-line message, with no doubled
// CR. Saving again replaces the file completely and leaves one file on the desktop.
TEST_F (LoggingWindowTest, SaveToDesktopWritesTheSupportTextAndOverwritesIt)
{
    auto& window = makeWindow();
    const auto desktop = Talmo::getSpecialFolder (Talmo::SpecialFolder::desktop);
    // An empty desktop folder lets the last check count exactly one file.
    desktop.deleteRecursively();

    EXPECT_EQ (window.getSupportFile(), desktop.getChildFile ("Talmo Support Info.txt"));
    window.setName ("Talmo Nimbra logging window");
    const auto file = desktop.getChildFile ("Talmo Nimbra Support Info.txt");

    Logging::logMessage ("first\nsecond line", Logging::info);
    window.getContent().saveButton.onClick();
    ASSERT_TRUE (file.existsAsFile());
    auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Location:  "));
    EXPECT_TRUE (text.contains ("INFO - first\r\nsecond line\r\n"));
    EXPECT_FALSE (text.contains ("\r\r"));
    EXPECT_NE (static_cast<juce::uint8> (file.loadFileAsString()[0]), 0xef); // no byte order mark

    // The stale text is far longer than the support text, so a tail left from it would show if the
    // save didn't truncate the file.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("stale ", 100000)));
    Logging::logMessage ("third", Logging::error);
    window.getContent().saveButton.onClick();
    text = file.loadFileAsString();
    EXPECT_FALSE (text.contains ("stale"));
    EXPECT_TRUE (text.endsWith ("ERR  - third\r\n"));
    EXPECT_EQ (desktop.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Rows are painted into an off-screen image. Each row's left edge must show its level's
// background, and the far right must stay empty. Levels 1 and 7 expect 0, meaning no background.
// Row 6, past the end, paints nothing and has an empty name.
TEST_F (LoggingWindowTest, RowsShowTimeAndTextOnTheirLevelsColours)
{
    auto& window = makeWindow();
    for (int level : {0, 1, 2, 3, 4, 7})
        Logging::logMessage ("level " + juce::String (level), level);
    // updateEntries pulls the logged entries in at once, so no message loop is needed before
    // counting rows.
    window.updateEntries();
    auto& content = window.getContent();
    ASSERT_EQ (content.getNumRows(), 6);

    const auto& first = window.getRows().getReference (0);
    // first.time is in seconds, so it is multiplied by 1000 for juce::Time. %T gives
    // hours:minutes:seconds, followed by " - " and the text.
    EXPECT_EQ (content.getNameForRow (0), juce::Time (first.time * 1000).formatted ("%T") + " - level 0");
    EXPECT_EQ (content.getNameForRow (6), "");

    const juce::uint32 expected[] = {0xffebfd5a, 0, 0xff43a047, 0xffecbf54, 0xfffc5454, 0};
    for (int row = 0; row <= 6; ++row)
    {
        // The image is cleared to transparent, so any non-zero pixel was painted by the row.
        juce::Image image (juce::Image::ARGB, 400, 22, true);
        {
            // Scoping the Graphics ends its drawing before the pixels are read.
            juce::Graphics g (image);
            content.paintListBoxItem (row, g, 400, 22, true);
        }

        // Left of the text lies only the background; far right of it, nothing.
        EXPECT_EQ (image.getPixelAt (2, 11).getARGB(), row < 6 ? expected[row] : 0u) << "row " << row;
        EXPECT_EQ (image.getPixelAt (395, 11).getARGB(), 0u) << "row " << row;
    }
}

// The colours are read back from the real screen. Level 1 shows the list's background, since its
// row draws none. The button strip is that background overlaid with white at 5% alpha.
TEST_F (LoggingWindowTest, ShownOnTheDisplayWithItsRowColours)
{
    auto& window = makeWindow();
    window.setName ("Talmo Nimbra logging window");
    window.setBounds (40, 40, 600, 400);
    for (int level = 0; level <= 4; ++level)
        Logging::logMessage ("an entry of level " + juce::String (level), level);
    window.updateEntries();
    window.setVisible (true);

    auto& content = window.getContent();
    auto& list = content.listBox;
    ASSERT_EQ (content.getNumRows(), 5);

    // Where each row's background starts on the screen (left of its text), and the strip with the buttons.
    auto rowPoint = [&] (int row)
    {
        const auto area = list.getRowPosition (row, true);
        return list.localPointToGlobal (juce::Point<int> (area.getX() + 2, area.getCentreY()));
    };
    const auto stripPoint = content.localPointToGlobal (juce::Point<int> (content.getWidth() / 2, 3));

    const juce::Colour expected[] = {juce::Colour (0xffebfd5a), juce::Colour (0xff13161b), juce::Colour (0xff43a047),
                                     juce::Colour (0xffecbf54), juce::Colour (0xfffc5454)};
    const auto strip = juce::Colour (0xff13161b).overlaidWith (juce::Colours::white.withAlpha (0.05f));

    // The window is mapped and painted asynchronously: wait until the display shows it.
    const auto shown = Talmo::Test::runMessageLoopUntil (
        [&] { return screenColourAt (rowPoint (0)) == expected[0] && screenColourAt (rowPoint (4)) == expected[4]; },
        10000);
    ASSERT_TRUE (shown) << "the window never appeared on the display";

    for (int row = 0; row < 5; ++row)
        EXPECT_EQ (screenColourAt (rowPoint (row)).getARGB(), expected[row].getARGB()) << "row " << row;
    EXPECT_EQ (screenColourAt (stripPoint).getARGB(), strip.getARGB());

    // Below the last row only the list's own background.
    const auto belowRows = list.localPointToGlobal (
        juce::Point<int> (list.getWidth() / 2, list.getRowPosition (4, true).getBottom() + 30));
    EXPECT_EQ (screenColourAt (belowRows).getARGB(), 0xff13161bu);

    window.setVisible (false);
}

} // namespace
