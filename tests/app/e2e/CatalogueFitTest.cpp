// Catalogues of unusual shape, as a person meets them: a family named outside ASCII, fifty families, and names
// and folders longer than their places.
#include "AppHarness.h"
#include "ScreenSteps.h"

#include "support/StandinService.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using Talmo::Test::AppHarness;
using Talmo::Test::pixelAt;
using Talmo::Test::StandinService;
using Talmo::Test::channelDistance;
using Talmo::Test::countNear;

namespace
{
//==============================================================================
// Where things are in a picture of the window at its default size (1113 x 922): the main component starts at
// (4, 30); its sidebar's family list starts 145 down and ends 5 above the queue button, which stands 129 above the
// bottom. The page area starts at (168, 28) in it; a family page's plug-in header is at (56, 0), 232 high, the
// expansions header 35 below it (101 high) and the cards 35 below that, one every 172 pixels.
constexpr int windowWidth = 1113, windowHeight = 922;
constexpr int mainX = 4, mainY = 30;
constexpr int pageX = mainX + 168, pageY = mainY + 28;
constexpr int headerX = pageX + 56, headerWidth = 827;
constexpr int cardsY = pageY + 232 + 35 + 101 + 35;

const juce::Rectangle<int> familyList { mainX + 11, mainY + 145, 146, windowHeight - 4 - 129 - 5 - (mainY + 145) };
const juce::Rectangle<int> queueButton { mainX + 11, windowHeight - 4 - 129, 146, 67 };
const juce::Rectangle<int> settingsButton { mainX + 11, windowHeight - 4 - 57, 146, 39 };
const juce::Rectangle<int> installText { headerX + headerWidth - 30 - 153 + 10, pageY + 134 + 9, 100, 20 };

juce::Rectangle<int> cardTile (int slot) { return { headerX + 172 * slot, cardsY, 137, 197 }; }
juce::Rectangle<int> nameArea (int slot) { return { cardTile (slot).getX() + 15, cardsY + 147, 107, 50 }; }

constexpr juce::uint32 textColour = 0xff94aac2;
constexpr juce::uint32 litButton = 0xff252f3a;   // a chosen sidebar button
constexpr juce::uint32 queueShade = 0xff0e1014;  // the queue button when not chosen

bool hasName (const juce::Image& shot, int slot) { return countNear (shot, nameArea (slot), textColour) > 20; }
bool showsInstallButton (const juce::Image& shot) { return countNear (shot, installText, textColour) > 20; }

/** A family of one plug-in and some expansions, as a description entry of the stand-in's catalogue. */
juce::var family (const juce::String& key, const juce::String& name, int firstId, const juce::StringArray& expansions)
{
    juce::Array<juce::var> products;
    const auto addProduct = [&products] (int id, const juce::String& productName)
    {
        auto product = std::make_unique<juce::DynamicObject>();
        product->setProperty ("id", id);
        product->setProperty ("name", productName);
        product->setProperty ("version", "1.0.0");
        product->setProperty ("paymentDate", "2024-03-02");
        product->setProperty ("fileCount", 1);
        product->setProperty ("fileSize", 2048);
        products.add (juce::var (product.release()));
    };
    addProduct (firstId, name.replaceCharacter (' ', '_'));
    for (int i = 0; i < expansions.size(); ++i)
        addProduct (firstId + 1 + i, expansions[i]);

    auto category = std::make_unique<juce::DynamicObject>();
    category->setProperty ("name", "Instruments");
    category->setProperty ("products", products);
    auto entry = std::make_unique<juce::DynamicObject>();
    entry->setProperty ("key", key);
    entry->setProperty ("name", name);
    entry->setProperty ("categories", juce::Array<juce::var> { juce::var (category.release()) });
    return juce::var (entry.release());
}

//==============================================================================
class CatalogueFit : public ::testing::Test
{
protected:
    /** Serves a catalogue of these families to the harness's sample account, starts the program and signs in. */
    void start (const juce::Array<juce::var>& families)
    {
        ASSERT_TRUE (service.isRunning()) << service.getStartError();
        ASSERT_TRUE (service.reset());

        auto account = std::make_unique<juce::DynamicObject>();
        account->setProperty ("username", AppHarness::sampleUser());
        account->setProperty ("password", AppHarness::samplePassword());
        auto description = std::make_unique<juce::DynamicObject>();
        description->setProperty ("seed", 7);
        description->setProperty ("stamp", 1760000000);
        description->setProperty ("account", juce::var (account.release()));
        description->setProperty ("families", families);
        ASSERT_FALSE (service.loadCatalogue (juce::JSON::toString (juce::var (description.release()))).isVoid());

        app = harness.launch();
        ASSERT_NE (app, nullptr);
        window = AppHarness::waitForWindow();
        ASSERT_TRUE (window.isNotEmpty());
        ASSERT_EQ (AppHarness::windowBounds (window).getWidth(), windowWidth);
        ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid()) << "no catalogue after signing in";
    }

    juce::Image waitFor (const juce::String& name, const std::function<bool (const juce::Image&)>& condition)
    {
        return Talmo::Test::waitForShown (harness, window, name, condition);
    }

    bool clickUntil (juce::Point<int> at, const juce::String& shotName,
                     const std::function<bool (const juce::Image&)>& condition)
    {
        return Talmo::Test::clickUntilShown (harness, window, at, shotName, condition);
    }

    juce::String selectedFamily() const { return harness.readSettings()["ui"]["selectedFamily"].toString(); }

    StandinService& service = StandinService::shared();
    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
    std::shared_ptr<AppHarness::Process> app;
    juce::String window;
};

//==============================================================================
TEST_F (CatalogueFit, AFamilyNamedOutsideAsciiShowsItsPageWithCards)
{
    // The service writes the products' family text in capitals: "ÖDD FÄMILY".
    const auto name = juce::String::fromUTF8 ("\xc3\x96" "dd F\xc3\xa4mily");
    ASSERT_NO_FATAL_FAILURE (start ({ family ("odd", name, 301, { "Strings", "Keys" }) }));

    // The only family is chosen: its page has the plug-in header and a card for each expansion.
    const auto shot = waitFor ("odd-family-page", [] (const juce::Image& s)
                               { return showsInstallButton (s) && hasName (s, 0) && hasName (s, 1); });
    EXPECT_TRUE (showsInstallButton (shot));
    EXPECT_TRUE (hasName (shot, 0) && hasName (shot, 1));
    EXPECT_FALSE (hasName (shot, 2));
    EXPECT_EQ (selectedFamily(), name);
}

TEST_F (CatalogueFit, FiftyFamiliesTheLastIsReachedAndChosenAndTheQueueStillOpens)
{
    juce::Array<juce::var> families;
    for (int i = 0; i < 50; ++i)
    {
        const auto number = juce::String (i).paddedLeft ('0', 2);
        families.add (family ("f" + number, "Family " + number, 1000 + 10 * i, {}));
    }
    ASSERT_NO_FATAL_FAILURE (start (families));
    waitFor ("first-family", showsInstallButton);
    EXPECT_EQ (selectedFamily(), "Family 00");

    // The family list scrolls under the wheel until its end; the queue and settings buttons stay where they were.
    const auto listPicture = [] (const juce::Image& s) { return s.getClippedImage (familyList); };
    juce::Image before;
    for (int turn = 0; turn < 40; ++turn)
    {
        AppHarness::runCommand ({ "xdotool", "mousemove", "--window", window, juce::String (familyList.getCentreX()),
                                  juce::String (familyList.getCentreY()) });
        for (int notch = 0; notch < 5; ++notch)
            AppHarness::runCommand ({ "xdotool", "click", "5" });
        AppHarness::runCommand ({ "xdotool", "mousemove_relative", "--", "1", "0" });
        juce::Thread::sleep (300);
        const auto now = listPicture (harness.screenshot (window, "scrolling"));
        if (before.isValid() && Talmo::Test::imagesEqual (now, before))
            break;
        before = now;
    }
    const auto scrolled = harness.screenshot (window, "scrolled-to-the-end");

    // The lowest name in the list is the last family's.
    int lowestText = -1;
    for (int y = familyList.getBottom() - 1; y >= familyList.getY() && lowestText < 0; --y)
        if (countNear (scrolled, { familyList.getX() + 15, y, 100, 1 }, textColour) > 0)
            lowestText = y;
    ASSERT_GT (lowestText, familyList.getBottom() - 30) << "the list ends at its bottom edge, above the queue button";
    ASSERT_TRUE (clickUntil ({ familyList.getCentreX(), lowestText - 5 }, "last-family-chosen",
                             [&] (const juce::Image& s)
                             { return pixelAt (s, familyList.getX() + 4, lowestText - 5) == litButton; }));
    EXPECT_EQ (selectedFamily(), "Family 49");

    // The queue button is the queue's, all of it: the queue page opens and the stored family stays.
    // A point of the queue button's plain background, between its title and its progress bar.
    const juce::Point<int> queueBackground { queueButton.getX() + 70, queueButton.getY() + 34 };
    const auto queueLit = [&] (const juce::Image& s) { return pixelAt (s, queueBackground.x, queueBackground.y) == litButton; };
    EXPECT_EQ (pixelAt (scrolled, queueBackground.x, queueBackground.y), queueShade);
    ASSERT_TRUE (clickUntil (queueButton.getCentre(), "queue-opened", queueLit));
    EXPECT_EQ (selectedFamily(), "Family 49");
    ASSERT_TRUE (clickUntil (settingsButton.getCentre(), "settings-opened", [] (const juce::Image& s)
                             { return pixelAt (s, settingsButton.getX() + 130, settingsButton.getY() + 20) == litButton; }));
}

TEST_F (CatalogueFit, LongNamesAndFoldersStayInTheirPlaces)
{
    // The family's content folder lies deep below the home folder, as a person's library may.
    const auto library = harness.getRoot().getChildFile (
        "home/Music/Production Libraries/Instruments and Sounds/Third Party Collections/Corvel library");
    ASSERT_TRUE (library.createDirectory());
    const auto familySettings = harness.getRoot().getChildFile ("common-documents/Talmo/corvel/settings.json");
    ASSERT_TRUE (familySettings.getParentDirectory().createDirectory());
    ASSERT_TRUE (familySettings.replaceWithText ("{\"library_folder\": " + juce::JSON::toString (library.getFullPathName()) + "}"));

    // The service joins the words of its names with no-break spaces ("_" in the description).
    ASSERT_NO_FATAL_FAILURE (start ({ family ("corvel", "Corvel", 101,
                                             { "Gen001_Expansion_001_With_A_Name_Far_Longer_Than_Its_Card",
                                               "Gen002_Expansion_002" }) }));
    const auto page = waitFor ("long-names", [] (const juce::Image& s) { return hasName (s, 0) && hasName (s, 1); });

    // The long name ends at the card's bottom edge: nothing of it lies in the gap below the card.
    const juce::Rectangle<int> belowCard { cardTile (0).getX(), cardTile (0).getBottom(), 137, 12 };
    EXPECT_EQ (countNear (page, belowCard, textColour, 60), 0);
    EXPECT_GT (countNear (page, nameArea (0), textColour), countNear (page, nameArea (1), textColour));

    // On the settings page the family's folder ends left of its "Default" and "Move" buttons.
    ASSERT_TRUE (clickUntil (settingsButton.getCentre(), "settings-page", [] (const juce::Image& s)
                             { return pixelAt (s, settingsButton.getX() + 130, settingsButton.getY() + 20) == litButton; }));
    const auto settings = waitFor ("settings-page-shown", [] (const juce::Image&) { return true; });

    // The page's rows are 650 wide in the middle of its area; the family's row starts 54 into the "Content
    // Locations" panel, its folder on the row's second line, its "Default" button 189 left of the row's end.
    const int rowX = pageX + (923 - 12) / 2 - 325 + 30, rowY = pageY + 35 + 74 + 35 + 169 + 35 + 54;
    const juce::Rectangle<int> folderLine { rowX, rowY + 18, 590 - 189 - 10, 17 };
    const juce::Rectangle<int> besideDefault { folderLine.getRight(), folderLine.getY(), 10, 17 };
    const auto panel = pixelAt (settings, besideDefault.getX(), folderLine.getBottom() + 4);
    const auto inked = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += channelDistance (pixelAt (settings, x, y), panel) > 30 ? 1 : 0;
        return count;
    };
    EXPECT_GT (inked (folderLine), 100);
    EXPECT_EQ (inked (besideDefault), 0);
}

} // namespace
