// What the log window decides without a display: where it opens, what it keeps in its settings file, and the
// support text it saves.
#include <gtest/gtest.h>

#include "core/LoggingWindow.h"
#include "core/platform/AccessChecks.h"
#include "core/platform/FileTimes.h"
#include "support/TestSandbox.h"

namespace
{
using Rect = juce::Rectangle<int>;

// Each case gives getStartBounds a stored state string, a display scale, the work areas and the
// primary display's work area, and names the rectangle it must return. No window or display is
// needed.
TEST (LoggingWindowPlacement, StoredRectangleKeptOnlyWhenAWorkAreaHoldsItWhole)
{
    // The primary display: 1280 by 1024 at the origin.
    const Rect screen{0, 0, 1280, 1024};
    // A second display to the right of the first, starting at x 1280 and 24 down, so together they
    // span x 0 to 2560.
    const Rect rightScreen{1280, 24, 1280, 1000};
    // The fallback when the stored rectangle is refused: 600 by 800 at the primary work area's
    // corner plus 100, which is 100, 100 for this screen.
    const Rect defaultPlace{100, 100, 600, 800};

    struct Case
    {
        // The text as stored: an optional "fs" word, then x, y, width and height, separated by any
        // amount of whitespace.
        const char* state;
        // The cases at 2 show that the work areas are divided by the scale before the rectangle is
        // checked.
        float scale;
        juce::Array<Rect> workAreas;
        // nullopt stands for no primary display; the stored rectangle is then returned unchanged.
        std::optional<Rect> primary;
        Rect expected;
    };

    // A width of 150 or a height of 199 is refused, and so are three numbers, nothing, or "fs"
    // alone. 0 0 1280 1024 exactly fills the area and is kept; one pixel wider is not. At scale 2
    // the 1280 by 1024 area becomes 640 by 512, so 600 by 400 fits and 600 by 600 does not. The
    // corner 301, 51 halves to 150.5, 25.5, which rounds down to 150, 25; plus 100 gives 250, 125.
    // With rightScreen as primary, 1280, 24 plus 100 gives 1380, 124.
    const Case cases[] = {
        {"fs 10 20 900 700", 1.0f, {screen}, screen, {10, 20, 900, 700}},
        {"  fs\t10  20 900 700 \n", 1.0f, {screen}, screen, {10, 20, 900, 700}},
        {"10 20 150 700", 1.0f, {screen}, screen, defaultPlace},
        {"10 20 700 199", 1.0f, {screen}, screen, defaultPlace},
        {"10 20 900", 1.0f, {screen}, screen, defaultPlace},
        {"", 1.0f, {screen}, screen, defaultPlace},
        {"fs", 1.0f, {screen}, screen, defaultPlace},
        {"0 0 1280 1024", 1.0f, {screen}, screen, {0, 0, 1280, 1024}},
        {"0 0 1281 1024", 1.0f, {screen}, screen, defaultPlace},
        {"-500 20 900 700", 1.0f, {screen}, screen, defaultPlace},
        // On the second display, whole; then across both, which neither holds.
        {"1300 100 900 700", 1.0f, {screen, rightScreen}, screen, {1300, 100, 900, 700}},
        {"1000 100 900 700", 1.0f, {screen, rightScreen}, screen, defaultPlace},
        // Off every display: the default size, 100 in from the primary display's work area.
        {"5000 5000 900 700", 1.0f, {screen, rightScreen}, rightScreen, {1380, 124, 600, 800}},
        // Scaled: work areas shrink by the scale; the primary corner is rounded down.
        {"10 20 600 400", 2.0f, {screen}, screen, {10, 20, 600, 400}},
        {"10 20 600 600", 2.0f, {screen}, screen, defaultPlace},
        {"5000 5000 900 700", 2.0f, {Rect{301, 51, 1280, 1024}}, Rect{301, 51, 1280, 1024}, {250, 125, 600, 800}},
        // No primary display: the rectangle stays as it is.
        {"5000 5000 900 700", 1.0f, {}, std::nullopt, {5000, 5000, 900, 700}},
    };

    // The streamed message names the failing row, which the two rectangles alone would not show.
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::LoggingWindow::getStartBounds (c.state, c.scale, c.workAreas, c.primary), c.expected)
            << "state \"" << c.state << "\" at scale " << c.scale;
}

// storeWindowState writes the state under the literal key "/window_pos", creates the file and its
// folder when needed, and keeps every other key as it was.
TEST (LoggingWindowSettings, WindowStateStoredUnderItsLiteralNameKeepingTheRest)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = sandbox.getRoot().getChildFile ("settings/logging_window_x.json"); // folder not there yet

    // The first write goes to a file that does not exist yet, so both the settings folder and the
    // file must be created.
    Talmo::LoggingWindow::storeWindowState (file, "10 20 900 700");
    auto stored = juce::JSON::parse (file);
    EXPECT_EQ (stored.getProperty ("/window_pos", {}).toString(), "10 20 900 700");
    EXPECT_FALSE (stored.hasProperty ("window_pos")); // not a JSON pointer

    // Three other entries must survive the rewrite: an integer, a second key with a leading slash,
    // and an array holding a fraction.
    ASSERT_TRUE (file.replaceWithText (R"({"/log_level": 4, "/window_pos": "1 2 3 4", "other": [1, 2.5]})"));
    Talmo::LoggingWindow::storeWindowState (file, "fs 0 0 800 600");
    stored = juce::JSON::parse (file);
    EXPECT_EQ (stored.getProperty ("/window_pos", {}).toString(), "fs 0 0 800 600");
    EXPECT_EQ (static_cast<int> (stored.getProperty ("/log_level", {})), 4);
    // The array is compared as one-line text, so its order and the 2.5 must come back exactly as
    // written.
    EXPECT_EQ (juce::JSON::toString (stored.getProperty ("other", {}), true), "[1, 2.5]");
    // The rewritten file must contain at least one CRLF line break.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // A file that holds no object is replaced by one.
    for (const char* content : {"[1, 2]", "{broken"})
    {
        // Both an array and unparsable text count as not an object; after the call the new state
        // must still be readable from the file.
        ASSERT_TRUE (file.replaceWithText (content));
        Talmo::LoggingWindow::storeWindowState (file, "5 6 700 800");
        EXPECT_EQ (juce::JSON::parse (file).getProperty ("/window_pos", {}).toString(), "5 6 700 800") << content;
    }
}

//==============================================================================
class SupportInfo : public ::testing::Test
{
protected:
    // The logger is a singleton. It is deleted before and after each test so that entries, creator
    // text, extraSystemInfo and an open log file do not carry over into the next test.
    SupportInfo() { Talmo::Logging::deleteInstance(); }
    ~SupportInfo() override { Talmo::Logging::deleteInstance(); }

    static Talmo::Logging& logger() { return *Talmo::Logging::getInstance(); }

    // Distinct creation times, or their order would mean nothing.
    static void createInOrder (const juce::Array<juce::File>& files, const juce::StringArray& texts)
    {
        // Creation time of the previous file in milliseconds; starting at 0 lets the first file
        // pass on its first try.
        juce::int64 previous = 0;
        for (int i = 0; i < files.size(); ++i)
        {
            // While a file's creation time is not later than the previous one, the file is deleted
            // and written again a millisecond later. This makes the order of creation times match
            // the order of the list.
            for (;;)
            {
                files[i].getParentDirectory().createDirectory();
                ASSERT_TRUE (files[i].replaceWithText (texts[i]));
                const auto created = Talmo::getCreationTime (files[i]).toMilliseconds();
                if (created > previous)
                {
                    previous = created;
                    break;
                }
                // Removing the file makes the next write create it anew, with a fresh creation
                // time.
                files[i].deleteFile();
                juce::Thread::sleep (1);
            }
        }
    }

    // The separator: 78 dashes, a CRLF and a blank CRLF line. It ends the system block and follows
    // each earlier log.
    static const juce::String separator() { return juce::String::repeatedString ("-", 78) + "\r\n\r\n"; }

    Talmo::Test::TestSandbox sandbox;
};

// getSystemInfo gives labelled lines with every label padded to 11 characters, in a fixed order,
// with extraSystemInfo's text last before the separator.
TEST_F (SupportInfo, SystemBlockHasPaddedLabelsInOrderAndEndsWithTheSeparator)
{
    // Whatever this callback returns is placed after the built-in lines.
    logger().extraSystemInfo = [] { return juce::String ("Extra:     42\r\n"); };
    auto text = logger().getSystemInfo();

    // With no creator set, the Creator line is left out entirely.
    EXPECT_FALSE (text.contains ("Creator:"));
    EXPECT_TRUE (text.endsWith ("Extra:     42\r\n" + separator()));

    logger().creator = "Talmo Nimbra 3.1.3";
    text = logger().getSystemInfo();
    // Once creator is set, its line opens the block, followed by Location with a path starting at
    // "/".
    EXPECT_TRUE (text.startsWith ("Creator:   Talmo Nimbra 3.1.3\r\nLocation:  /"));

    // The first 11 characters of each non-empty line that is not the separator are taken as its
    // label.
    juce::StringArray labels;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.isNotEmpty() && !line.startsWith ("-"))
            labels.add (line.substring (0, 11));

    const juce::StringArray expected{"Creator:   ", "Location:  ", "Timestamp: ", "Computer:  ", "OS:        ",
                                     "Device:    ", "Admin:     ", "CPU:       ", "Cores:     ", "Memory:    "};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (labels[i], expected[i]) << i;
    // Any number of lines between Memory and Extra are allowed, as long as each is labelled
    // Display.
    for (int i = expected.size(); i < labels.size() - 1; ++i)
        EXPECT_EQ (labels[i], "Display:   ") << i;
    EXPECT_EQ (labels[labels.size() - 1], "Extra:     ");

    // The blank lines after the time stamp and after the administrator line.
    EXPECT_TRUE (text.contains ("\r\n\r\nComputer:  "));
    EXPECT_TRUE (text.contains ("\r\n\r\nCPU:       "));
    EXPECT_TRUE (text.contains (juce::String ("Admin:     ") + (Talmo::isUserAdministrator() ? "Yes" : "No") + "\r\n"));
    // Once every CRLF is removed no lone LF remains, so every line break in the block is CRLF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
}

// Earlier log files from the folder go into getPreviousLogs and getSupportInfo only while
// openLogFile has a folder open; files in subfolders are never included.
TEST_F (SupportInfo, PreviousLogsOldestFirstOnlyWhileALogFileIsOpen)
{
    const auto folder = sandbox.folder ("logs");
    // b-older is created before a-newer, so ordering by creation time gives a different result
    // from ordering by name.
    createInOrder ({folder.getChildFile ("b-older.txt"), folder.getChildFile ("a-newer.txt")},
                   {"first run\r\n", "second run\r\n"});
    folder.getChildFile ("sub").createDirectory();
    ASSERT_TRUE (folder.getChildFile ("sub/nested.txt").replaceWithText ("nested"));

    // This entry is logged before any log file exists, yet it is still kept in memory and counted
    // in getEntries.
    Talmo::Logging::logMessage ("before the file", Talmo::Logging::info);

    // No log file: the system block and the entries only, though the folder holds older logs.
    auto text = logger().getSupportInfo();
    EXPECT_FALSE (text.contains ("first run"));
    EXPECT_TRUE (text.startsWith (logger().getSystemInfo().upToFirstOccurrenceOf ("Location:", false, false)));

    juce::Thread::sleep (2); // the run's own file must be the newest
    // From here on, this run's own file is also in the folder, and getPreviousLogs must leave it
    // out as the newest file.
    logger().openLogFile (folder);
    Talmo::Logging::logMessage ("in the file", Talmo::Logging::error);

    // Each earlier log's text is followed by the separator, oldest first. The nested file and this
    // run's own file are left out.
    EXPECT_EQ (logger().getPreviousLogs(), "first run\r\n" + separator() + "second run\r\n" + separator());

    text = logger().getSupportInfo();
    const auto entries = logger().getEntries();
    ASSERT_EQ (entries.size(), 2);
    // The support text ends with the system separator, then the earlier logs, then each in-memory
    // entry on its own CRLF-ended line. This covers both the entry logged before the file was
    // opened and the one after.
    EXPECT_TRUE (text.endsWith (separator() + "first run\r\n" + separator() + "second run\r\n" + separator() +
                                entries[0].toString() + "\r\n" + entries[1].toString() + "\r\n"));
    EXPECT_FALSE (text.contains ("nested"));

    // Passing an empty File closes the log, after which the earlier logs are dropped from the
    // support text again.
    logger().openLogFile (juce::File());
    EXPECT_FALSE (logger().getSupportInfo().contains ("first run"));
}

// With only this run's file in the folder there are no previous logs, so the support text ends
// with the system separator followed directly by the entries.
TEST_F (SupportInfo, FolderOfOneFileContributesNothing)
{
    // Before openLogFile there is no folder to read, so the result is empty.
    EXPECT_EQ (logger().getPreviousLogs(), ""); // no log folder at all

    logger().openLogFile (sandbox.folder ("logs"));
    Talmo::Logging::logMessage ("only this run", Talmo::Logging::info);
    EXPECT_EQ (logger().getPreviousLogs(), "");
    EXPECT_TRUE (logger().getSupportInfo().endsWith (separator() + logger().getEntries()[0].toString() + "\r\n"));
}

} // namespace
