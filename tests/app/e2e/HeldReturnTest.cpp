// A Return held down on the keyboard while the display repeats it, in the whole program: the question it brought up,
// and one that an error came over, wait for the key to be let go and for a new press.
#include "AppHarness.h"
#include "ScreenSteps.h"

#include "support/StandinService.h"
#include "support/window/ScopedKeyRepeat.h"

#include <gtest/gtest.h>

#include <optional>

using Talmo::Test::AppHarness;
using Talmo::Test::channelDistance;
using Talmo::Test::countNear;
using Talmo::Test::pixelAt;
using Talmo::Test::StandinService;

namespace
{
// One family: the plug-in Corvel and two expansions that it does not need (laid out by name: Keys, Strings).
constexpr const char* catalogueDescription = R"({
  "seed": 7, "stamp": 1760000000,
  "families": [
    {"key": "corvel", "name": "Corvel", "categories": [{"name": "Instruments", "products": [
      {"id": 101, "name": "Corvel", "version": "2.4.1", "paymentDate": "2024-03-02", "fileCount": 2, "fileSize": 40000},
      {"id": 102, "name": "Corvel Strings", "version": "1.2.0", "paymentDate": "2024-03-02",
       "fileCount": 1, "fileSize": 20000},
      {"id": 103, "name": "Corvel Keys", "version": "1.0.0", "paymentDate": "2024-03-02",
       "fileCount": 1, "fileSize": 20000}]}]}]
})";

// Where things are in a picture of the window at its default size (as in CataloguePagesTest): the page area starts
// at (172, 58) and the plug-in header 56 into it, 827 wide; its install button lies 30 from the header's right edge
// and 134 down, 153 × 38, the ☰ button (38 × 38) 10 left of it. The menu opens below the ☰ button, its items 22
// apart: Install, Uninstall, Verify, Version History. Below the header come the expansions header with the search
// box and the cards, one every 172 pixels.
constexpr int windowWidth = 1113;
constexpr int pageX = 4 + 168, pageY = 30 + 28;
constexpr int headerX = pageX + 56, headerWidth = 827;
const juce::Rectangle<int> installButton { headerX + headerWidth - 30 - 153, pageY + 134, 153, 38 };
const juce::Rectangle<int> menuButton { installButton.getX() - 10 - 38, installButton.getY(), 38, 38 };
const juce::Point<int> uninstallItem { menuButton.getX() + 75, menuButton.getBottom() + 43 };
const juce::Rectangle<int> installIcon { installButton.getRight() - 30, installButton.getY() + 9, 20, 20 };
const juce::Rectangle<int> installText { installButton.getX() + 10, installButton.getY() + 9, 100, 20 };
constexpr int expHeaderY = pageY + 232 + 35;
const juce::Point<int> searchField { headerX + 62 + 100, expHeaderY + 54 + 23 };
juce::Point<int> card (int slot) { return { headerX + 172 * slot + 68, expHeaderY + 101 + 35 + 60 }; }
constexpr int slotKeys = 0, slotStrings = 1;
const juce::Point<int> closeButton { windowWidth - 20, 13 };

constexpr juce::uint32 textColour = 0xff94aac2;
constexpr juce::uint32 green = 0xff01e789;

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    int code = -1;
    AppHarness::runCommand (command, &code);
    return code == 0;
}

// How long the key stays down: the display repeats it for seconds.
constexpr int holdMs = 3000;

// Waits until holdMs have passed since the moment.
void holdUntilOver (juce::uint32 since)
{
    const auto held = (int) (juce::Time::getMillisecondCounter() - since);
    if (held < holdMs)
        juce::Thread::sleep (holdMs - held);
}

bool showsInstallButton (const juce::Image& shot) { return countNear (shot, installText, textColour) > 20; }
bool showsLatestVersion (const juce::Image& shot)
{
    return countNear (shot, installIcon, green) > 10 && countNear (shot, installText, green) == 0
           && showsInstallButton (shot);
}

using Talmo::Test::findDefaultDialogButton;

// The dialogs are centred on the window: a lone "OK" sits in the middle, the question's default button right of it.
bool showsError (const juce::Image& shot)
{
    const auto button = findDefaultDialogButton (shot);
    return button.has_value() && std::abs (button->getCentreX() - shot.getWidth() / 2) < 20;
}
bool showsQuestion (const juce::Image& shot)
{
    const auto button = findDefaultDialogButton (shot);
    return button.has_value() && button->getCentreX() > shot.getWidth() / 2 + 40;
}

class HeldReturn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (keyRepeat.whyNotRepeating (holdMs), juce::String());
        ASSERT_TRUE (service.isRunning()) << service.getStartError();
        ASSERT_TRUE (service.reset());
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
        ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid()) << "no catalogue after signing in";

        waitFor ("family-page", showsInstallButton);
    }

    void TearDown() override { xdotool ({ "keyup", "Return" }); }

    juce::Image waitFor (const juce::String& name, const std::function<bool (const juce::Image&)>& condition,
                         int timeoutMs = 30000)
    {
        return Talmo::Test::waitForShown (harness, window, name, condition, timeoutMs);
    }

    // Corvel's content files that are on the disk.
    juce::Array<juce::File> contentFiles() const
    {
        const auto settings = harness.getRoot().getChildFile ("common-documents/Talmo/corvel/settings.json");
        const juce::File library (juce::JSON::parse (settings.loadFileAsString())["library_folder"].toString());
        juce::Array<juce::File> found;
        if (auto* list = generated["products"]["101"]["files"].getArray())
            for (const auto& file : *list)
                if (const auto name = file["NAME"].toString(); !name.startsWith ("$tmp$"))
                {
                    const auto onDisk = library.getChildFile (name.fromFirstOccurrenceOf ("$/", false, false));
                    if (onDisk.existsAsFile())
                        found.add (onDisk);
                }
        return found;
    }

    juce::String blobPath (int id) const
    {
        const auto& files = generated["products"][juce::Identifier (juce::String (id))]["files"];
        return juce::URL (files[0]["url"].toString()).getSubPath();
    }

    bool isWaitingAt (const juce::String& gate)
    {
        return (int) service.holds()[juce::Identifier (gate)]["waiting"] > 0;
    }

    // How often the log says that Corvel (not its expansion) is being uninstalled.
    int uninstalls() const
    {
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (harness.readLog()))
            count += line.endsWith ("Deleting product: Corvel") ? 1 : 0;
        return count;
    }

    // Opens the ☰ menu, rests the pointer on "Uninstall" and puts Return down there, as a person choosing the item
    // with the keyboard and keeping the key down.
    void holdReturnOnUninstall()
    {
        const auto showsMenu = [] (const juce::Image& shot)
        {
            const juce::Rectangle<int> item { menuButton.getX() + 10, menuButton.getBottom() + 34, 120, 18 };
            return countNear (shot, item, AppHarness::pageColour, 3) > item.getWidth() * item.getHeight() / 2;
        };
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt)
        {
            ASSERT_TRUE (AppHarness::click (window, menuButton.getCentreX(), menuButton.getCentreY()));
            const auto menu = harness.waitForScreenWithMenus (window, "menu", showsMenu, 5000);
            opened = menu.isValid() && showsMenu (menu);
        }
        ASSERT_TRUE (opened) << "the menu did not open";
        // A menu takes nothing in its first moments; the pointer then rests on the item.
        juce::Thread::sleep (400);
        xdotool ({ "mousemove", "--window", window, juce::String (uninstallItem.x), juce::String (uninstallItem.y) });
        juce::Thread::sleep (300);
        ASSERT_TRUE (xdotool ({ "keydown", "Return" }));
    }

    Talmo::Test::ScopedKeyRepeat keyRepeat;
    StandinService& service = StandinService::shared();
    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
    juce::var generated;
    std::shared_ptr<AppHarness::Process> app;
    juce::String window;
};

TEST_F (HeldReturn, TheUninstallQuestionItBroughtUpWaitsForANewPress)
{
    // Corvel installed, alone: "Install required" leaves the expansions.
    ASSERT_TRUE (Talmo::Test::clickUntilShown (harness, window, installButton.getCentre(), "install-question",
                                               [] (const juce::Image& shot) { return showsQuestion (shot); }));
    const auto installAll = *findDefaultDialogButton (harness.screenshot (window, "install-question"));
    const auto required = installAll.getCentre() - juce::Point<int> (installAll.getWidth() + 11, 0);
    ASSERT_TRUE (AppHarness::answerDialogAt (window, required));
    waitFor ("installed", showsLatestVersion, 60000);
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([this] { return contentFiles().size() == 2; }, 30000));

    ASSERT_NO_FATAL_FAILURE (holdReturnOnUninstall());
    const auto down = juce::Time::getMillisecondCounter();
    waitFor ("question", showsQuestion, 10000);
    holdUntilOver (down);

    EXPECT_TRUE (showsQuestion (harness.screenshot (window, "held"))) << "the question went while Return was held";
    ASSERT_EQ (uninstalls(), 0) << "a repeat of the held key answered the question";
    EXPECT_EQ (contentFiles().size(), 2);

    xdotool ({ "keyup", "Return" });
    juce::Thread::sleep (300);
    EXPECT_TRUE (showsQuestion (harness.screenshot (window, "let-go"))) << "letting go answered the question";
    EXPECT_EQ (uninstalls(), 0);

    // A new press answers it, once.
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([this] { return contentFiles().isEmpty(); }, 30000))
        << "the new press did not uninstall Corvel";
    waitFor ("answered", AppHarness::showsMainColours);
    juce::Thread::sleep (1000);
    EXPECT_EQ (uninstalls(), 1);
}

TEST_F (HeldReturn, AQuestionUnderAnErrorThatCameWhileReturnWasDownWaitsForNewPresses)
{
    // Corvel Strings fails once the test lets its file go; Corvel Keys, queued behind it, then downloads and stays
    // in the middle, so that closing the window asks first.
    ASSERT_TRUE (service.script (R"({"match": "/)" + blobPath (102) + R"(", "name": "strings",
                                     "replies": [{"fault": "hold", "status": 404}]})"));
    ASSERT_TRUE (service.script (R"({"match": "/)" + blobPath (103) + R"(", "pace": {"hold": "keys"}})"));
    ASSERT_TRUE (Talmo::Test::clickUntilShown (harness, window, card (slotStrings), "strings-queued",
                                               [this] (const juce::Image&) { return isWaitingAt ("strings"); }));
    ASSERT_TRUE (AppHarness::click (window, card (slotKeys).x, card (slotKeys).y));

    // Return goes down in the search box, and the failure's error comes while it is held; the question whether to
    // quit queues under the error.
    ASSERT_TRUE (AppHarness::click (window, searchField.x, searchField.y));
    juce::Thread::sleep (300);
    ASSERT_TRUE (xdotool ({ "keydown", "Return" }));
    ASSERT_TRUE (service.release ("strings"));
    waitFor ("error", showsError, 30000);
    const auto errorShown = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([this] { return isWaitingAt ("keys"); }, 30000));
    // Now and then a click under the virtual display is lost; a second one adds no second question.
    for (int click = 0; click < 2; ++click)
        ASSERT_TRUE (AppHarness::click (window, closeButton.x, closeButton.y));
    holdUntilOver (errorShown);

    ASSERT_TRUE (showsError (harness.screenshot (window, "held"))) << "the error went while Return was held";

    ASSERT_TRUE (xdotool ({ "keyup", "Return" }));
    juce::Thread::sleep (300);
    EXPECT_TRUE (showsError (harness.screenshot (window, "let-go"))) << "letting go answered the error";

    // A new press answers the error; a second one right after it falls in the question's first moments.
    ASSERT_TRUE (xdotool ({ "key", "--delay", "60", "Return", "Return" }));
    waitFor ("question", showsQuestion, 10000);
    juce::Thread::sleep (1000);
    EXPECT_TRUE (showsQuestion (harness.screenshot (window, "question-guarded"))) << "the second press answered it";
    EXPECT_FALSE (app->ended || AppHarness::waitForExit (*app, 100));

    // A new press answers the question with its default button: "Exit".
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    ASSERT_TRUE (AppHarness::waitForExit (*app, 20000)) << "the program kept running";
    EXPECT_EQ (app->exitCode, 0);
}

} // namespace
