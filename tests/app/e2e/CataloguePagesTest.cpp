#include "AppHarness.h"
#include "ScreenSteps.h"

#include "core/BackgroundFileWriter.h"
#include "core/Crc32c.h"
#include "support/StandinService.h"

#include <gtest/gtest.h>

#include <optional>

using Talmo::Test::AppHarness;
using Talmo::Test::pixelAt;
using Talmo::Test::StandinService;
using Talmo::Test::channelDistance;
using Talmo::Test::countNear;

namespace
{
// Two families. The plug-in Corvel needs its expansion Corvel Strings, so "Install required" fetches the two of them
// and leaves Corvel Brass and Corvel Keys alone; the expansions are laid out by name: Brass, Keys, Strings.
constexpr const char* catalogueDescription = R"({
  "seed": 3, "stamp": 1760000000,
  "families": [
    {"key": "corvel", "name": "Corvel", "categories": [{"name": "Instruments", "products": [
      {"id": 101, "name": "Corvel", "version": "2.4.1", "requirements": [102], "paymentDate": "2024-03-02",
       "fileCount": 2, "fileSize": 300000},
      {"id": 102, "name": "Corvel Strings", "version": "1.2.0", "paymentDate": "2024-03-02",
       "fileCount": 2, "fileSize": 150000},
      {"id": 103, "name": "Corvel Brass", "version": "1.0.0", "paymentDate": "2024-03-02",
       "fileCount": 2, "fileSize": 1000000},
      {"id": 104, "name": "Corvel Keys", "version": "1.0.0", "paymentDate": "2024-03-02",
       "fileCount": 1, "fileSize": 250000}]}]},
    {"key": "dalmer", "name": "Dalmer", "categories": [{"name": "Synths", "products": [
      {"id": 201, "name": "Dalmer", "version": "3.0.2", "paymentDate": "2023-11-20", "fileCount": 1, "fileSize": 4096},
      {"id": 202, "name": "Dalmer Pads", "version": "1.1.0", "paymentDate": "2023-11-20",
       "fileCount": 1, "fileSize": 2048}]}]}]
})";

//==============================================================================
// Where things are in a picture of the window at its default size (1113 × 922). The main component starts at (4, 30),
// below the title bar; its sidebar's family button i is at (11, 145 + 44 i, 146, 39), the queue button 129 above the
// bottom. The page area starts at (168, 28) in it, and the page's grid places the plug-in header at (56, 0), 827 wide
// and 232 high, the expansions header 35 below it (101 high) and the cards 35 below that, one every 172 pixels.
constexpr int windowWidth = 1113;
constexpr int pageX = 4 + 168, pageY = 30 + 28;
constexpr int headerX = pageX + 56, headerWidth = 827;
constexpr int expHeaderY = pageY + 232 + 35;
constexpr int cardsY = expHeaderY + 101 + 35;

juce::Rectangle<int> familyButton (int index) { return { 4 + 11, 30 + 145 + 44 * index, 146, 39 }; }
const juce::Rectangle<int> queueButton { 4 + 11, 922 - 4 - 129, 146, 67 };
const juce::Rectangle<int> queueBadge { queueButton.getRight() - 28, queueButton.getY() + 12, 16, 16 };

// The install button: its top-right corner 30 left of the header's right edge, 134 down.
const juce::Rectangle<int> installButton { headerX + headerWidth - 30 - 153, pageY + 134, 153, 38 };
// Its icon sits 30 from its right edge; its text starts 10 in.
const juce::Rectangle<int> installIcon { installButton.getRight() - 30, installButton.getY() + 9, 20, 20 };
const juce::Rectangle<int> installText { installButton.getX() + 10, installButton.getY() + 9, 100, 20 };

// The search box: 54 below the top of the expansions header; its editor 62 in, its clear button 20 from its right.
const juce::Point<int> searchField { headerX + 62 + 100, expHeaderY + 54 + 23 };
const juce::Point<int> searchClear { headerX + 472 - 30, expHeaderY + 54 + 25 };

// The queue page's progress line, 132 into its header, the first item of its grid.
const juce::Rectangle<int> queueProgressLine { headerX + 132, pageY, 400, 26 };

juce::Rectangle<int> cardTile (int slot) { return { headerX + 172 * slot, cardsY, 137, 197 }; }
// The picture is drawn 18.5 pixels inside the tile's top square, 100 wide; the probe is in its upper left, where the
// art has its plain background colour.
juce::Point<int> pictureProbe (int slot) { return cardTile (slot).getTopLeft() + juce::Point<int> (45, 40); }
juce::Rectangle<int> pictureArea (int slot) { return cardTile (slot).withTrimmedTop (20).withTrimmedLeft (20).withSize (98, 75); }
// The ring: 58 wide, centred in the top square less the pill's 23 pixels.
juce::Rectangle<int> ringArea (int slot) { return { cardTile (slot).getX() + 39, cardsY + 57 - 29, 58, 58 }; }
juce::Rectangle<int> nameArea (int slot) { return { cardTile (slot).getX() + 15, cardsY + 147, 107, 40 }; }
constexpr int slotBrass = 0, slotStrings = 2;


const juce::Point<int> closeButton { windowWidth - 20, 13 };

constexpr juce::uint32 textColour = 0xff94aac2;
constexpr juce::uint32 green = 0xff01e789;
constexpr juce::uint32 verifyingColour = 0xfffaa020;

//==============================================================================
// Pixels that differ clearly between two pictures of the same place.
int countChanged (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += channelDistance (pixelAt (a, x, y), pixelAt (b, x, y)) > 60 ? 1 : 0;
    return count;
}

// The mean channel difference between one area of a picture and an area of equal size of another.
double meanDifference (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b, juce::Point<int> atB)
{
    double sum = 0;
    for (int y = 0; y < areaA.getHeight(); ++y)
        for (int x = 0; x < areaA.getWidth(); ++x)
        {
            const auto pa = pixelAt (a, areaA.getX() + x, areaA.getY() + y);
            const auto pb = pixelAt (b, atB.x + x, atB.y + y);
            for (int shift : { 0, 8, 16 })
                sum += std::abs ((int) ((pa >> shift) & 0xff) - (int) ((pb >> shift) & 0xff));
        }
    return sum / (3.0 * areaA.getWidth() * areaA.getHeight());
}

int red (juce::uint32 c) { return (int) ((c >> 16) & 0xff); }
int greenOf (juce::uint32 c) { return (int) ((c >> 8) & 0xff); }
int blue (juce::uint32 c) { return (int) (c & 0xff); }

// The grey picture is the art in grey tinted with the text colour: its channels stay close together. The colour
// picture of Corvel Strings is a strong blue there.
bool isGrey (juce::uint32 c)
{
    const auto high = juce::jmax (red (c), greenOf (c), blue (c));
    return high - juce::jmin (red (c), greenOf (c), blue (c)) <= high / 3;
}
bool isStringsBlue (juce::uint32 c) { return blue (c) - red (c) >= 70; }

bool hasName (const juce::Image& shot, int slot) { return countNear (shot, nameArea (slot), textColour) > 20; }
// The initials of the art are light in the grey picture as in the colour one; an empty tile has nothing light.
bool hasPicture (const juce::Image& shot, int slot)
{
    int light = 0;
    const auto area = pictureArea (slot);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            light += greenOf (pixelAt (shot, x, y)) > 100 ? 1 : 0;
    return light > 20;
}

bool showsRing (const juce::Image& shot, int slot, juce::uint32 colour) { return countNear (shot, ringArea (slot), colour) > 30; }

// The filled part of the install button is tinted with the progress colour, the rest is not.
bool showsInstallFill (const juce::Image& shot)
{
    const auto y = installButton.getY() + 4;
    const auto filled = pixelAt (shot, installButton.getX() + 8, y);
    const auto rest = pixelAt (shot, installButton.getRight() - 45, y);
    return greenOf (filled) - greenOf (rest) >= 15;
}

bool showsInstallButton (const juce::Image& shot) { return countNear (shot, installText, textColour) > 20; }

bool showsLatestVersion (const juce::Image& shot)
{
    return countNear (shot, installIcon, green) > 10 && countNear (shot, installText, green) == 0
           && showsInstallButton (shot);
}

// A question's last button is its default one, filled with the accent green; the others stand left of it, as wide,
// 11 apart. The button at the index counted from the right, or nothing while no such button shows. The dialogs of
// the main component have their buttons in the middle of the window; a version history, as high as the window less
// 400 pixels, lower down.
const juce::Rectangle<int> dialogButtonArea { 200, 300, 700, 400 };
const juce::Rectangle<int> historyButtonArea { 200, 700, 700, 200 };
std::optional<juce::Point<int>> dialogButton (const juce::Image& shot, int fromRight = 0,
                                              juce::Rectangle<int> area = dialogButtonArea)
{
    juce::Rectangle<int> found;
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (pixelAt (shot, x, y), green) <= 40)
            {
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
                ++count;
            }
    // A solid button, not the green texts and bars of the page.
    if (found.getWidth() < 100 || found.getHeight() < 20 || count < found.getWidth() * found.getHeight() * 3 / 4)
        return std::nullopt;
    return found.getCentre() - juce::Point<int> ((found.getWidth() + 11) * fromRight, 0);
}

//==============================================================================
class CataloguePages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning()) << service.getStartError();
        ASSERT_TRUE (service.reset());

        // The sample account of the harness's sign-in.
        auto description = juce::JSON::parse (catalogueDescription);
        auto account = std::make_unique<juce::DynamicObject>();
        account->setProperty ("username", AppHarness::sampleUser());
        account->setProperty ("password", AppHarness::samplePassword());
        description.getDynamicObject()->setProperty ("account", juce::var (account.release()));
        generated = service.loadCatalogue (juce::JSON::toString (description));
        ASSERT_FALSE (generated.isVoid());

        app = harness.launch();
        ASSERT_NE (app, nullptr);
        window = AppHarness::waitForWindow();
        ASSERT_TRUE (window.isNotEmpty());
        ASSERT_EQ (AppHarness::windowBounds (window).getWidth(), windowWidth);
        ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid()) << "no catalogue after signing in";
    }

    juce::var product (int id) const { return generated["products"][juce::Identifier (juce::String (id))]; }

    // The path of a blob, so that rules can slow one file down.
    juce::String blobPath (int id, int fileIndex) const
    {
        return juce::URL (product (id)["files"][fileIndex]["url"].toString()).getSubPath();
    }

    void holdBlob (int id, int fileIndex, const juce::String& gate)
    {
        ASSERT_TRUE (service.script (juce::JSON::toString (juce::JSON::parse (
            "{\"match\": \"/" + blobPath (id, fileIndex) + "\", \"pace\": {\"hold\": \"" + gate + "\"}}"))));
    }

    // Where the family's content goes: its settings file says.
    juce::File libraryFolder (const juce::String& familyKey) const
    {
        const auto settings = harness.getRoot().getChildFile ("common-documents/Talmo/" + familyKey + "/settings.json");
        return juce::File (juce::JSON::parse (settings.loadFileAsString())["library_folder"].toString());
    }

    // The product's content files (not its installer) where they belong below the library folder.
    juce::Array<std::pair<juce::File, juce::var>> contentFiles (int id, const juce::File& library) const
    {
        juce::Array<std::pair<juce::File, juce::var>> files;
        if (auto* list = product (id)["files"].getArray())
            for (const auto& file : *list)
            {
                const auto name = file["NAME"].toString();
                if (!name.startsWith ("$tmp$"))
                    files.add ({ library.getChildFile (name.fromFirstOccurrenceOf ("$/", false, false)), file });
            }
        return files;
    }

    juce::Image waitFor (const juce::String& name, const std::function<bool (const juce::Image&)>& condition,
                         int timeoutMs = 30000)
    {
        return Talmo::Test::waitForShown (harness, window, name, condition, timeoutMs);
    }

    bool clickUntil (juce::Point<int> at, const juce::String& shotName,
                     const std::function<bool (const juce::Image&)>& condition)
    {
        return Talmo::Test::clickUntilShown (harness, window, at, shotName, condition);
    }

    // Clicks the question's button until the question is gone.
    bool clickDialogButton (int fromRight, const juce::String& shotName)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto button = dialogButton (harness.screenshot (window, shotName), fromRight);
            if (!button.has_value())
                return attempt > 0;
            AppHarness::answerDialogAt (window, *button);
            // Answered, the question goes and the page shows its own colours again.
            const auto shot = harness.waitForScreen (window, shotName + "-answered", AppHarness::showsMainColours, 3000);
            if (AppHarness::showsMainColours (shot))
                return true;
        }
        return false;
    }

    // Off the cards and headers, so that no card shows its hover look.
    void moveMouseAway()
    {
        AppHarness::runCommand ({ "xdotool", "mousemove", "--window", window, "1000", "800" });
    }

    // Opens the card's context menu with a right click and chooses its item at the index (0 the first one); again
    // when the menu did not open or did not take the click.
    bool chooseFromCardMenu (int slot, int item, const juce::String& shotName)
    {
        const auto tile = cardTile (slot);
        const juce::Point<int> at { tile.getCentreX(), tile.getY() + 60 };
        // The menu opens 10 above the pointer and 4 inside the card's left edge; its items are 32 apart.
        const juce::Rectangle<int> firstItem { tile.getX() + 4, at.y - 10 + 6, tile.getWidth(), 24 };
        const auto target = firstItem.getCentre() + juce::Point<int> (0, 32 * item);
        // The menu is filled with the page's colour where the card's picture was.
        const auto showsMenu = [&] (const juce::Image& shot)
        {
            const auto area = firstItem.withHeight (56).reduced (4);
            return countNear (shot, area, AppHarness::pageColour, 3) > area.getWidth() * area.getHeight() * 3 / 4;
        };

        return chooseFromMenu ([&] { return AppHarness::rightClick (window, at.x, at.y); }, showsMenu, target,
                               "card-menu-" + shotName);
    }

    // Opens the plug-in header's menu with its button and chooses its item at the index (0 the first one).
    bool chooseFromHeaderMenu (int item, const juce::String& shotName)
    {
        // The menu opens below the button, from its left edge; its items are 22 apart, the first 21 below the button.
        const juce::Rectangle<int> menuButton { installButton.getX() - 10 - 38, installButton.getY(), 38, 38 };
        const juce::Point<int> target { menuButton.getX() + 70, menuButton.getBottom() + 21 + 22 * item };
        // The item's text, light where the header is dark.
        const auto showsMenu = [&] (const juce::Image& shot)
        {
            return countNear (shot, juce::Rectangle<int> (target.x - 40, target.y - 8, 100, 16), textColour) > 20;
        };
        return chooseFromMenu (
            [&] { return AppHarness::click (window, menuButton.getCentreX(), menuButton.getCentreY()); }, showsMenu,
            target, "header-menu-" + shotName);
    }

    bool chooseFromMenu (const std::function<bool()>& open, const std::function<bool (const juce::Image&)>& showsMenu,
                         juce::Point<int> target, const juce::String& shotName)
    {
        return Talmo::Test::chooseFromMenu (harness, window, open, showsMenu, target, shotName);
    }

    StandinService& service = StandinService::shared();
    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
    juce::var generated;
    std::shared_ptr<AppHarness::Process> app;
    juce::String window;
};

TEST_F (CataloguePages, FamilyPageSearchInstallVerifyAndUninstall)
{
    // Two families in the sidebar, the first one's page with its plug-in header and three cards in grey.
    const auto page = waitFor ("family-page", [] (const juce::Image& shot)
    {
        return hasPicture (shot, 0) && hasPicture (shot, 1) && hasPicture (shot, 2) && showsInstallButton (shot);
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (countNear (page, familyButton (i).withTrimmedLeft (15).reduced (0, 10), textColour) > 20, i < 2)
            << "family button " << i;
    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_TRUE (hasName (page, slot)) << "card " << slot;
        const auto probe = pictureProbe (slot);
        EXPECT_TRUE (isGrey (pixelAt (page, probe.x, probe.y))) << "card " << slot << ": 0x"
            << juce::String::toHexString (pixelAt (page, probe.x, probe.y));
    }

    // Typing into the search box leaves Corvel Strings alone, in the first place; the clear button brings all back.
    ASSERT_TRUE (AppHarness::click (window, searchField.x, searchField.y));
    ASSERT_TRUE (AppHarness::typeText (window, "strings"));
    const auto searched = waitFor ("searched", [] (const juce::Image& shot)
    {
        return hasName (shot, 0) && !hasName (shot, 1) && !hasName (shot, 2);
    });
    EXPECT_LT (meanDifference (searched, pictureArea (0), page, pictureArea (slotStrings).getTopLeft()), 8.0);
    EXPECT_GT (meanDifference (searched, pictureArea (0), page, pictureArea (slotBrass).getTopLeft()), 8.0);
    ASSERT_TRUE (clickUntil (searchClear, "search-cleared", [] (const juce::Image& shot)
    {
        return hasName (shot, 1) && hasName (shot, 2);
    }));

    // Installing the plug-in asks whether to fetch every expansion; "Install required" takes the plug-in and the
    // expansion it needs. One file of each waits at a gate, so the downloads stay in the middle while we look.
    holdBlob (101, 1, "plugin");
    holdBlob (102, 1, "strings");
    const auto showsQuestion = [] (const juce::Image& shot) { return dialogButton (shot).has_value(); };
    ASSERT_TRUE (clickUntil (installButton.getCentre(), "install-all-question", showsQuestion));
    ASSERT_TRUE (clickDialogButton (1, "install-all-question"));

    const auto pluginDownloading = waitFor ("plugin-downloading", [&page] (const juce::Image& shot)
    {
        return showsInstallFill (shot) && countChanged (shot, page, queueBadge) > 5;
    });

    // The plug-in's files are in; its installer runs (its dialog comes and goes) and the header says it is installed,
    // while Corvel Strings downloads with its ring on the card.
    ASSERT_TRUE (service.release ("plugin"));
    // Half of its files are in, so the ring's arc reaches past three o'clock.
    const auto stringsDownloading = waitFor ("strings-downloading", [] (const juce::Image& shot)
    {
        const auto ring = ringArea (slotStrings);
        return AppHarness::showsMainColours (shot) && showsLatestVersion (shot)
               && countNear (shot, { ring.getRight() - 5, ring.getCentreY() - 8, 6, 16 }, green) > 5;
    });
    EXPECT_GT (countChanged (stringsDownloading, page, queueBadge), 5) << "the queue button's count";

    // The queue page shows the download summary while the download runs.
    ASSERT_TRUE (clickUntil (queueButton.getCentre(), "queue-page", [] (const juce::Image& shot)
    {
        return countNear (shot, queueProgressLine, textColour) > 30;
    }));
    ASSERT_TRUE (clickUntil (familyButton (0).getCentre(), "family-page-again", showsInstallButton));

    ASSERT_TRUE (service.release ("strings"));
    waitFor ("installed", [] (const juce::Image& shot)
    {
        const auto probe = pictureProbe (slotStrings);
        return showsLatestVersion (shot) && isStringsBlue (pixelAt (shot, probe.x, probe.y))
               && !showsRing (shot, slotStrings, green);
    });

    // Only the plug-in and the expansion it needs were fetched.
    for (const auto& [id, fetched] : { std::pair { 101, true }, { 102, true }, { 103, false }, { 104, false } })
        EXPECT_EQ (service.requests ("^/products/urls/.*/" + juce::String (id) + "/$").size() > 0, fetched) << id;

    // The fake installer wrote the plug-in below the sandbox's program folders.
    const auto installer = product (101)["installer"];
    const auto plugin = installer["plugin"].toString();
    const juce::StringPairArray pluginFiles = [&]
    {
        juce::StringPairArray paths;
        paths.set ("VST3", "common-program-files/VST3/" + plugin + ".vst3/Contents/x86_64-win/" + plugin + ".vst3");
        paths.set ("AAX", "common-program-files/Avid/Audio/Plug-Ins/" + plugin + ".aaxplugin/Contents/x64/" + plugin
                              + ".aaxplugin");
        paths.set ("VST", "program-files/VstPlugins/" + plugin + ".dll");
        return paths;
    }();
    ASSERT_NE (installer["formats"].getArray(), nullptr);
    for (const auto& format : *installer["formats"].getArray())
        EXPECT_TRUE (harness.getRoot().getChildFile (pluginFiles[format.toString()]).existsAsFile()) << format.toString();

    // The content of both, as the catalogue lists it.
    const auto library = libraryFolder ("corvel");
    ASSERT_TRUE (library.isDirectory());
    for (const int id : { 101, 102 })
        for (const auto& [file, listed] : contentFiles (id, library))
        {
            juce::MemoryBlock content;
            ASSERT_TRUE (file.loadFileAsData (content)) << file.getFullPathName();
            EXPECT_EQ ((juce::int64) content.getSize(), (juce::int64) listed["SIZE"]) << file.getFullPathName();
            EXPECT_EQ (Talmo::crc32c (content), (juce::uint32) (juce::int64) listed["CRC32C"]) << file.getFullPathName();
        }

    // Verify from the card's menu: a file damaged in place is found and fetched again, and the card is idle again.
    const auto stringsFiles = contentFiles (102, library);
    ASSERT_EQ (stringsFiles.size(), 2);
    const auto damaged = stringsFiles[0].first;
    {
        juce::MemoryBlock content;
        ASSERT_TRUE (damaged.loadFileAsData (content));
        static_cast<char*> (content.getData())[100] ^= 0x5a;
        ASSERT_TRUE (damaged.replaceWithData (content.getData(), content.getSize()));
    }
    ASSERT_TRUE (chooseFromCardMenu (slotStrings, 0, "verify"));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&]
    {
        juce::MemoryBlock content;
        return damaged.loadFileAsData (content)
               && Talmo::crc32c (content) == (juce::uint32) (juce::int64) stringsFiles[0].second["CRC32C"];
    }, 30000)) << "the damaged file was not fetched again";
    moveMouseAway();
    waitFor ("verified", [] (const juce::Image& shot)
    {
        const auto probe = pictureProbe (slotStrings);
        return isStringsBlue (pixelAt (shot, probe.x, probe.y)) && !showsRing (shot, slotStrings, green)
               && !showsRing (shot, slotStrings, verifyingColour);
    });

    // Uninstall from the same menu, confirmed with the question's default button.
    ASSERT_TRUE (chooseFromCardMenu (slotStrings, 1, "uninstall"));
    waitFor ("uninstall-question", [] (const juce::Image& shot) { return dialogButton (shot).has_value(); });
    ASSERT_TRUE (clickDialogButton (0, "uninstall-question"));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&]
    {
        return !stringsFiles[0].first.exists() && !stringsFiles[1].first.exists();
    }, 30000)) << "the files of the uninstalled expansion are still there";
    waitFor ("uninstalled", [] (const juce::Image& shot)
    {
        const auto probe = pictureProbe (slotStrings);
        return AppHarness::showsMainColours (shot) && isGrey (pixelAt (shot, probe.x, probe.y));
    });
    EXPECT_TRUE (harness.readLog().contains ("Deleting product: Corvel Strings"));
    for (const auto& [file, listed] : contentFiles (101, library))
        EXPECT_TRUE (file.existsAsFile()) << "the plug-in's file went too: " << file.getFullPathName();

    // With nothing in the queue the close button ends the program at once.
    for (int attempt = 0; attempt < 3 && !app->ended; ++attempt)
        if (AppHarness::click (window, closeButton.x, closeButton.y))
            AppHarness::waitForExit (*app, 10000);
    ASSERT_TRUE (app->ended) << "the program kept running";
    EXPECT_EQ (app->exitCode, 0);
}

TEST_F (CataloguePages, ClosingTheWindowDuringADownloadAsksThenEndsWithoutPartialFiles)
{
    waitFor ("family-page", [] (const juce::Image& shot) { return hasPicture (shot, slotBrass); });

    // Corvel Brass trickles in (its files take 20 seconds each); a click on its card starts the download at once (an expansion asks nothing).
    for (int file = 0; file < 2; ++file)
        ASSERT_TRUE (service.script ("{\"match\": \"/" + blobPath (103, file)
                                     + "\", \"pace\": {\"bytesPerSecond\": 50000}}"));
    const auto tile = cardTile (slotBrass);
    ASSERT_TRUE (AppHarness::click (window, tile.getCentreX(), tile.getY() + 60));
    moveMouseAway();

    // Wait until the download has begun its files, so that there is something to clean up: files being written
    // (without a name where the file system allows it, else under a temporary one) and any put in place.
    const auto library = libraryFolder ("corvel");
    const auto brassFolder = contentFiles (103, library)[0].first.getParentDirectory();
    const auto partialFiles = [&]
    {
        juce::Array<juce::File> found;
        for (const auto& entry : juce::RangedDirectoryIterator (library, true, "*", juce::File::findFiles))
            if (Talmo::BackgroundFileWriter::Stream::isTemporaryFileName (entry.getFile().getFileName())
                || entry.getFile().isAChildOf (brassFolder))
                found.add (entry.getFile());
        return found;
    };
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&]
    {
        for (int file = 0; file < 2; ++file)
            if (service.requests (blobPath (103, file)).size() == 0)
                return false;
        return true;
    }, 30000)) << "the download of Corvel Brass did not begin its files";
    waitFor ("brass-downloading", [] (const juce::Image& shot) { return showsRing (shot, slotBrass, green); });

    // The close button asks first; "Exit" cancels the download and ends the program.
    ASSERT_TRUE (clickUntil (closeButton, "quit-question", [] (const juce::Image& shot)
    {
        return dialogButton (shot).has_value();
    }));
    // Once the program has gone its window can no longer be pictured: wait for its end rather than the screen.
    for (int attempt = 0; attempt < 3 && !app->ended; ++attempt)
        if (const auto exit = dialogButton (harness.screenshot (window, "quit-question")); exit.has_value())
            if (AppHarness::answerDialogAt (window, *exit))
                AppHarness::waitForExit (*app, 20000);
    ASSERT_TRUE (app->ended) << "the program kept running";
    EXPECT_EQ (app->exitCode, 0);

    for (const auto& file : partialFiles())
        ADD_FAILURE() << "left behind: " << file.getFullPathName() << " (" << file.getSize() << " bytes)";
}

TEST_F (CataloguePages, AVersionHistoryOpenWhileADownloadFailsIsAnsweredFirstThenTheError)
{
    waitFor ("family-page", [] (const juce::Image& shot) { return showsInstallButton (shot) && hasPicture (shot, slotBrass); });

    // Corvel Brass waits for its file list, then none of its files can be fetched: its download fails, and the error
    // arrives while the plug-in's version history is open.
    ASSERT_TRUE (service.script (R"({"match": "/products/urls/.*/103/", "pace": {"hold": "list"}})"));
    for (int file = 0; file < 2; ++file)
        ASSERT_TRUE (service.script ("{\"match\": \"/" + blobPath (103, file) + "\", \"replies\": [{\"status\": 404}]}"));
    const auto tile = cardTile (slotBrass);
    ASSERT_TRUE (AppHarness::click (window, tile.getCentreX(), tile.getY() + 60));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return service.requests ("/products/urls/.*/103/").size() > 0; },
                                                   30000)) << "the download of Corvel Brass did not begin";

    const auto showsHistory = [] (const juce::Image& shot)
    {
        return dialogButton (shot, 0, historyButtonArea).has_value() && !dialogButton (shot).has_value();
    };
    ASSERT_TRUE (chooseFromHeaderMenu (3, "version-history"));
    waitFor ("version-history", showsHistory);

    ASSERT_TRUE (service.release ("list"));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&]
    {
        return harness.readLog().fromLastOccurrenceOf ("Corvel Brass: Download Attempt 5", false, false)
            .contains ("Corvel Brass: Files missing");
    }, 60000)) << "the download did not fail";
    // The error is on its way to the screen while the history stays in front.
    juce::Thread::sleep (1000);
    const auto history = waitFor ("history-over-error", showsHistory);

    // The history's OK, clicked as a person does, closes it; the error comes in front, and Return answers it.
    const auto ok = dialogButton (history, 0, historyButtonArea);
    ASSERT_TRUE (ok.has_value());
    ASSERT_TRUE (AppHarness::answerDialogAt (window, *ok));
    waitFor ("error", [] (const juce::Image& shot)
    {
        return dialogButton (shot).has_value() && !dialogButton (shot, 0, historyButtonArea).has_value();
    }, 10000);
    juce::Thread::sleep (AppHarness::dialogReadingMs);
    ASSERT_TRUE (AppHarness::key (window, "Return"));
    waitFor ("answered", AppHarness::showsMainColours, 10000);
}

} // namespace
