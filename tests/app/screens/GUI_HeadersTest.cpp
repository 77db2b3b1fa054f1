/*
 * Exercises the two catalogue page headers on the shared catalogue fixture. The expansion header's
 * sort/filter menu, bulk actions, search box and card column edge are driven through its public
 * members, with `onSortFilterChanged` recorded as "filter/sort" strings. The plugin header gets
 * product records whose status, activity and completion the tests change before calling `update`,
 * `stateUpdated` or `progressUpdated`. An installed plug-in file can be written with a chosen
 * version. The checks cover its button, version line, menu, badge, screenshot width, download
 * fill, and when it reads the disk again for versions and pictures.
 */
#include "app/screens/GUI_ExpHeader.h"
#include "app/screens/GUI_IconLoader.h"
#include "app/screens/GUI_PluginHeader.h"
#include "CataloguePageFixture.h"
#include "core/platform/SpecialFolders.h"
#include "support/PeFixture.h"

namespace Talmo::Test
{
namespace
{

class HeadersTest : public CataloguePageTest
{
protected:
    // Each call builds a fresh header, so choices made in one test never carry over to another
    // header.
    std::unique_ptr<GUI_ExpHeader> expHeader()
    {
        auto header = std::make_unique<GUI_ExpHeader> (*manager, *formatter);
        header->setSize (904, 101);
        // Every call is logged as "filter/sort", letting a test read both values after each menu
        // choice.
        header->onSortFilterChanged = [this] (int f, int s) { choices.add (juce::String (f) + "/" + juce::String (s)); };
        return header;
    }

    juce::StringArray choices;
};

// A filter item changes the first number and keeps the sort; a sort item changes the second and
// keeps the filter. Choosing "free" and then "alphabetical" thus ends at 5/1.
TEST_F (HeadersTest, SortFilterMenuKeepsTheOtherValue)
{
    auto header = expHeader();
    struct Case
    {
        int item;
        const char* chosen;
    };
    // Item 0 is what a dismissed menu returns; the last entry stays "5/1" and the callback count
    // stays 5.
    const Case cases[] = {
        {GUI_ExpHeader::releaseDateItem, "0/3"}, {GUI_ExpHeader::outdatedItem, "3/3"}, {GUI_ExpHeader::newItem, "6/3"},
        {GUI_ExpHeader::freeItem, "5/3"},        {GUI_ExpHeader::alphabeticalItem, "5/1"},
        {0, "5/1"}, // dismissed: nothing called
    };
    for (const auto& c : cases)
    {
        header->sortFilterChosen (c.item);
        EXPECT_EQ (choices[choices.size() - 1], c.chosen) << c.item;
    }
    EXPECT_EQ (choices.size(), 5);

    // The menu ticks the current choices.
    juce::StringArray ticked;
    // After the choices above, only the current filter and sort items are ticked.
    const auto menu = header->createSortFilterMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    EXPECT_EQ (ticked.joinIntoString (","), "Free,Alphabetical");
}

TEST_F (HeadersTest, BulkActions)
{
    // Product 2 is busy downloading, so the bulk uninstall meets it between products 1 and 3.
    product (1, "A", "Alpha", "exp", product::installed);
    product (2, "B", "Alpha", "exp", product::installed).activity = product::downloading;
    product (3, "C", "Alpha", "exp", product::installed);
    auto header = expHeader();
    header->expansionIds = {1, 2, 3};

    listener.events.clear();
    header->runBulkAction (GUI_ExpHeader::uninstallAll);
    // Uninstalls run as queued jobs, so the test waits for product 1's state event before checking
    // the rest.
    EXPECT_TRUE (waitFor ([this] { return listener.count ("state 1") > 0; })) << "the first is uninstalled";
    // Gives any wrongly queued work on products 2 and 3 time to show up before asserting it never
    // happened.
    runMessageLoopFor (200);
    EXPECT_EQ (listener.count ("state 2"), 0) << "the busy one is cancelled, not uninstalled";
    EXPECT_EQ (listener.count ("state 3"), 0) << "and nothing after it is touched";
    EXPECT_EQ (manager->getProduct (3).status.load(), product::installed);
    // Clears the queue so the empty-id check below starts from zero queued jobs.
    manager->stopAllJobs();

    // No ids, no actions.
    header->expansionIds.clear();
    // Loops over every action from install-all to uninstall-all; this relies on those values being
    // consecutive.
    for (int action = GUI_ExpHeader::installAll; action <= GUI_ExpHeader::uninstallAll; ++action)
        header->runBulkAction (action);
    EXPECT_EQ (manager->getQueueSize(), 0);
}

TEST_F (HeadersTest, SearchClearButton)
{
    auto header = expHeader();
    auto& box = header->searchBox;
    juce::StringArray texts;
    // Collects every text the box reports, so the clear button's effect can be seen as a change to
    // the empty string.
    box.onTextChanged = [&] (const juce::String& text) { texts.add (text); };
    EXPECT_FALSE (box.clearButton.isVisible());
    box.editor.setText ("key", true);
    // Visibility follows the text through the message loop, so it is run briefly before checking.
    runMessageLoopFor (20);
    EXPECT_TRUE (box.clearButton.isVisible());
    // The button sits 40 px in from the right of a 472 px wide box, and is 20 by 20 px.
    EXPECT_EQ (box.clearButton.getBounds(), juce::Rectangle<int> (472 - 40, 15, 20, 20));
    box.clearButton.triggerClick();
    runMessageLoopFor (20);
    EXPECT_EQ (box.editor.getText(), "");
    EXPECT_FALSE (box.clearButton.isVisible());
    EXPECT_EQ (texts.joinIntoString ("|"), "key|");
}

TEST (ExpHeaderLayout, CardColumnsRight)
{
    // Pairs of header width and the expected right edge of the card columns; one width is exactly
    // six times 137.
    const std::pair<int, int> cases[] = {{904, 825}, {1200, 1169}, {800, 780}, {137 * 6, 137 * 6 - 20}, {2000, 1857}};
    for (const auto& [width, right] : cases)
        EXPECT_EQ (GUI_ExpHeader::getCardColumnsRight (width), right) << width;
}

TEST_F (HeadersTest, PluginHeaderButtonAndVersionByStatus)
{
    // The header reads the installed version from this file, so its folder must exist before the
    // cases write into it.
    const auto vst3 = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonProgramFiles).getChildFile ("VST3/Alpha.vst3");
    ASSERT_TRUE (vst3.getParentDirectory().createDirectory());

    struct Case
    {
        int status;
        juce::String installedVersion; // of the plug-in file, empty for none
        bool enabled;
        const char* text;
        bool tick;
        juce::String versionLine;
        const char* menu;
    };
    // The version line joins the installed and latest versions with this `arrow` string.
    const auto arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
    const Case cases[] = {
        {product::notInstalled, "", true, "Install", false, "1.3.0", "Install+|Uninstall~|Verify+|Version History+"},
        {product::installed, "", true, "Latest Version", true, "1.3.0", "Install~|Uninstall+|Verify+|Version History+"},
        {product::outdated, "1.2.0", true, "Update", false, "1.2.0" + arrow + "1.3.0",
         "Install+|Uninstall+|Verify+|Version History+"},
        {product::outdated, "1.3.0", true, "Update", false, "1.3.0", "Install+|Uninstall+|Verify+|Version History+"},
        {product::outdated, "", true, "Update", false, arrow + "1.3.0", "Install+|Uninstall+|Verify+|Version History+"},
        {product::unknown, "", false, "Install", false, "1.3.0", "Install~|Uninstall~|Verify+|Version History+"},
        {product::notAvailable, "", false, "Install", false, "1.3.0", "Install~|Uninstall~|Verify+|Version History+"},
        {product::incompatible, "", false, "Install", false, "1.3.0", "Install~|Uninstall~|Verify+|Version History+"},
    };
    // The latest version, 1.3.0, is what each version line ends with or shows alone.
    auto& p = product (1, "Alpha", "Alpha", "main");
    p.version = "1.3.0";
    GUI_PluginHeader header (*controller, *manager, *metadata);
    header.update ({1}, false);
    for (const auto& c : cases)
    {
        p.status = c.status;
        // Deleted each time, so a case without an installed version really finds no file.
        vst3.deleteFile();
        if (c.installedVersion.isNotEmpty())
            ASSERT_TRUE (writePeFile (vst3, c.installedVersion));
        // Only the product's own state change re-reads the file and rebuilds the button, version
        // line and menu.
        header.stateUpdated (1);
        EXPECT_EQ (header.installButton.isEnabled(), c.enabled) << c.status;
        EXPECT_EQ (header.installButton.getButtonText(), c.text) << c.status;
        EXPECT_EQ (header.installButton.iconColour.has_value(), c.tick) << c.status;
        EXPECT_EQ (header.versionLabel.getText(), c.versionLine) << c.status << " " << c.installedVersion;

        juce::StringArray items;
        const auto menu = header.createMenu();
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            items.add (it.getItem().text + (it.getItem().isEnabled ? "+" : "~"));
        EXPECT_EQ (items.joinIntoString ("|"), c.menu) << c.status;
    }

    p.status = product::installed;
    // Verifying is an activity, not a status, and it disables "Verify" even on an installed
    // product.
    p.activity = product::verifying;
    const auto menu = header.createMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().text == "Verify")
            EXPECT_FALSE (it.getItem().isEnabled);

    // An empty list shows the shared empty record: disabled "Install".
    header.update ({}, false);
    EXPECT_FALSE (header.installButton.isEnabled());
    // The shared empty record has id 0.
    EXPECT_EQ (header.getProductId(), 0);
}

TEST_F (HeadersTest, PluginHeaderReadsTheInstalledVersionOncePerStateChange)
{
    const auto vst3 = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonProgramFiles).getChildFile ("VST3/Alpha.vst3");
    ASSERT_TRUE (vst3.getParentDirectory().createDirectory());
    // The file says 1.1.0 and the record says 1.3.0, so the product shows as outdated with both
    // versions.
    ASSERT_TRUE (writePeFile (vst3, "1.1.0"));
    auto& p = product (1, "Alpha", "Alpha", "main", product::outdated);
    p.version = "1.3.0";
    product (2, "Beta", "Beta", "main", product::outdated).version = "2.0.0";
    const auto arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");

    GUI_PluginHeader header (*controller, *manager, *metadata);
    header.update ({1}, false);
    EXPECT_EQ (header.versionLabel.getText(), "1.1.0" + arrow + "1.3.0");

    // The file changes on disk with no word from the manager: rebuilds of the page (a search, a resize) and other
    // products' changes show what was read.
    ASSERT_TRUE (writePeFile (vst3, "1.2.0"));
    header.update ({1}, false);
    header.stateUpdated (2);
    EXPECT_EQ (header.versionLabel.getText(), "1.1.0" + arrow + "1.3.0");

    // The product's own state change reads it again, and so does another VST2 folder.
    header.stateUpdated (1);
    EXPECT_EQ (header.versionLabel.getText(), "1.2.0" + arrow + "1.3.0");
    ASSERT_TRUE (writePeFile (vst3, "1.0.0"));
    // Changing a plug-in folder counts as a reason to read again, so a plain `update` now shows
    // 1.0.0.
    manager->setVst2Folder (sandbox.folder ("vst2"), false);
    header.update ({1}, false);
    EXPECT_EQ (header.versionLabel.getText(), "1.0.0" + arrow + "1.3.0");
}

TEST_F (HeadersTest, PluginHeaderBadgeAndScreenshotWidth)
{
    // Ten days ago is taken as recent, while 2020-01-01 is not, whatever the current date.
    const auto tenDaysAgo = (juce::Time::getCurrentTime() - juce::RelativeTime::days (10)).formatted ("%Y-%m-%d");
    struct Case
    {
        int status;
        juce::String paid;
        const char* badge;
    };
    // An outdated product shows "UPDATE" whatever its payment date. An installed one shows "NEW"
    // only when paid recently, and nothing otherwise.
    const Case cases[] = {
        {product::outdated, tenDaysAgo, "UPDATE"},
        {product::installed, tenDaysAgo, "NEW"},
        {product::installed, "2020-01-01", ""},
        {product::outdated, "2020-01-01", "UPDATE"},
    };
    for (const auto& c : cases)
    {
        product::Instance record;
        record.status = c.status;
        record.paymentDate = c.paid.toStdString();
        EXPECT_EQ (GUI_PluginHeader::getBadgeText (record), c.badge) << c.status << " " << c.paid;
    }

    EXPECT_FLOAT_EQ (GUI_PluginHeader::getScreenshotWidth (600, 150, 400), 400.0f); // 552 at height 138
    // 600 by 300 at the fixed height of 138 is 276 wide, under the 400 limit. A zero height gives
    // 0 rather than dividing by it.
    EXPECT_FLOAT_EQ (GUI_PluginHeader::getScreenshotWidth (600, 300, 400), 276.0f);
    EXPECT_FLOAT_EQ (GUI_PluginHeader::getScreenshotWidth (600, 0, 400), 0.0f);
}

TEST_F (HeadersTest, PluginHeaderFillFollowsTheDownloadAndGoesWithIt)
{
    auto& p = product (1, "Alpha", "Alpha", "main", product::notInstalled);
    p.nimbraDescription = "A description";
    p.activity = product::downloading;
    p.completion = 0.4;
    GUI_PluginHeader header (*controller, *manager, *metadata);
    header.setSize (904, 232);
    // The fill is set from the record's completion on `update`, not only on the next progress
    // notice.
    header.update ({1}, false);
    EXPECT_DOUBLE_EQ (header.installButton.progress, 0.4) << "a page rebuilt mid-download shows the fill at once";
    // These markers show that a progress notice changes only the fill and rebuilds nothing else.
    header.versionLabel.setText ("marker", juce::dontSendNotification);
    header.description = "kept";

    p.completion = 0.6;
    header.progressUpdated (2); // another product: nothing
    EXPECT_DOUBLE_EQ (header.installButton.progress, 0.4);
    header.progressUpdated (1);
    EXPECT_DOUBLE_EQ (header.installButton.progress, 0.6);
    EXPECT_EQ (header.versionLabel.getText(), "marker");
    EXPECT_EQ (header.description, "kept");

    // A cancel sends a state change and no last progress; a progress notice still on its way comes after it.
    p.activity = product::idle;
    // An idle state after a download resets the fill to 0 and restores the description from the
    // record.
    header.stateUpdated (1);
    EXPECT_EQ (header.description, "A description");
    EXPECT_EQ (header.installButton.progress, 0.0);
    // A late progress notice for an idle product leaves the fill at 0.
    header.progressUpdated (1);
    EXPECT_EQ (header.installButton.progress, 0.0);
}

TEST_F (HeadersTest, PluginHeaderReadsItsPicturesOncePerProductAndDownload)
{
    const juce::String address = "/img/alpha-header_1700000000.svg";
    // The cache file where the header looks for this address's picture; writing it beforehand
    // means no download is needed.
    const auto file = GUI_IconLoader::getCacheFile (address);
    const auto writePicture = [&file]
    {
        return file.getParentDirectory().createDirectory().wasOk() &&
               file.replaceWithText (R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">)"
                                     R"(<rect width="20" height="10" fill="#ff0000"/></svg>)");
    };
    ASSERT_TRUE (writePicture());
    product (1, "Alpha", "Alpha", "main").nimbraLogo = address.toStdString();
    product (2, "Beta", "Beta", "main"); // no pictures at all

    GUI_PluginHeader header (*controller, *manager, *metadata);
    header.setSize (904, 232);
    // Pictures are loaded while painting, so each check on `logo` follows a paint.
    const auto paint = [&header] { header.createComponentSnapshot (header.getLocalBounds()); };

    header.update ({1}, false);
    paint();
    ASSERT_NE (header.logo, nullptr);

    // A refresh of the same product keeps what was read: the cached file is not read again.
    ASSERT_TRUE (file.deleteFile());
    header.update ({1}, false);
    header.stateUpdated (1);
    paint();
    EXPECT_NE (header.logo, nullptr);

    // Another product starts again; its missing pictures are looked for once, not on every paint.
    header.update ({2}, false);
    // Switching product clears the "tried" flag; the first paint sets it, so later paints do not
    // look for pictures again.
    EXPECT_FALSE (header.picturesTried);
    paint();
    EXPECT_TRUE (header.picturesTried);
    EXPECT_EQ (header.logo, nullptr);

    // A newer download is read again.
    ASSERT_TRUE (writePicture());
    header.update ({1}, false);
    paint();
    ASSERT_NE (header.logo, nullptr);
    // The async update stands for a newer download arriving. It drops the logo and the flag, so
    // the next paint reads the file again.
    header.handleAsyncUpdate();
    EXPECT_EQ (header.logo, nullptr);
    EXPECT_FALSE (header.picturesTried);
    paint();
    EXPECT_NE (header.logo, nullptr);
}

} // namespace
} // namespace Talmo::Test
