// A product whose content a deep check found damaged, and whose repair the service refused, is repaired by the
// automatic updates of the next start: the whole program, with what its screens ask for at start.
#include "AppHarness.h"
#include "ScreenSteps.h"

#include "core/Crc32c.h"
#include "support/StandinService.h"

#include <gtest/gtest.h>

#include <optional>

using Talmo::Test::AppHarness;
using Talmo::Test::countNear;
using Talmo::Test::StandinService;

namespace
{
// One family with its plug-in Corvel, content only.
constexpr const char* catalogueDescription = R"({
  "seed": 11, "stamp": 1760000000,
  "families": [
    {"key": "corvel", "name": "Corvel", "products": [
      {"id": 101, "name": "Corvel", "version": "2.4.1", "installer": false, "paymentDate": "2024-03-02",
       "files": [{"name": "Samples/strings.plm", "size": 300000}, {"name": "Samples/brass.plm", "size": 200000},
                 {"name": "Presets/default.fxp", "size": 1000}]}]}]
})";

// Where things are in a picture of the window at its default size (as in CataloguePagesTest): the plug-in header's
// install button, its icon and text, and the ☰ button left of it, whose menu lists Install, Uninstall, Verify and
// Version History 22 apart, the first 21 below the button.
constexpr int pageX = 4 + 168, pageY = 30 + 28;
constexpr int headerX = pageX + 56, headerWidth = 827;
const juce::Rectangle<int> installButton { headerX + headerWidth - 30 - 153, pageY + 134, 153, 38 };
const juce::Rectangle<int> installIcon { installButton.getRight() - 30, installButton.getY() + 9, 20, 20 };
const juce::Rectangle<int> installText { installButton.getX() + 10, installButton.getY() + 9, 100, 20 };
const juce::Rectangle<int> menuButton { installButton.getX() - 10 - 38, installButton.getY(), 38, 38 };
const juce::Point<int> verifyItem { menuButton.getX() + 70, menuButton.getBottom() + 21 + 22 * 2 };

constexpr juce::uint32 textColour = 0xff94aac2;
constexpr juce::uint32 green = 0xff01e789;

bool showsInstallButton (const juce::Image& shot) { return countNear (shot, installText, textColour) > 20; }
// Installed at the catalogue's version: the button's icon is green, its text is not.
bool showsLatestVersion (const juce::Image& shot)
{
    return countNear (shot, installIcon, green) > 10 && countNear (shot, installText, green) == 0
           && showsInstallButton (shot);
}

// The main component's dialog with its default button, where a click answers it.
std::optional<juce::Point<int>> dialogButton (const juce::Image& shot)
{
    const auto button = Talmo::Test::findDefaultDialogButton (shot);
    return button.has_value() ? std::optional<juce::Point<int>> (button->getCentre()) : std::nullopt;
}

/** Changes one byte in the middle of the file, in place, and puts its modification time back: only reading the
    content tells it from the right one. */
void damageKeepingSizeAndTime (const juce::File& file)
{
    const auto time = file.getLastModificationTime();
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    const auto middle = data.getSize() / 2;
    data[middle] = (char) (data[middle] ^ 0x5a);
    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (stream.setPosition (0) && stream.truncate().wasOk());
        ASSERT_TRUE (stream.write (data.getData(), data.getSize()));
    }
    ASSERT_TRUE (file.setLastModificationTime (time));
}

class DamagedContentRestart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning()) << service.getStartError();
        ASSERT_TRUE (service.reset());
        auto description = juce::JSON::parse (catalogueDescription);
        auto account = std::make_unique<juce::DynamicObject>();
        account->setProperty ("username", AppHarness::sampleUser());
        account->setProperty ("password", AppHarness::samplePassword());
        description.getDynamicObject()->setProperty ("account", juce::var (account.release()));
        generated = service.loadCatalogue (juce::JSON::toString (description));
        ASSERT_FALSE (generated.isVoid());
    }

    juce::Image waitFor (const juce::String& name, const std::function<bool (const juce::Image&)>& condition,
                         int timeoutMs = 30000)
    {
        return Talmo::Test::waitForShown (harness, window, name, condition, timeoutMs);
    }

    const juce::var& file (int index) const { return generated["products"]["101"]["files"][index]; }
    int fileCount() const { return generated["products"]["101"]["files"].size(); }
    juce::String blobPath (int index) const { return juce::URL (file (index)["url"].toString()).getSubPath(); }
    int requestCount (int index) { return service.requests ("^/" + blobPath (index) + "$").size(); }

    juce::File onDisk (int index) const
    {
        const auto settings = harness.getRoot().getChildFile ("common-documents/Talmo/corvel/settings.json");
        const juce::File library (juce::JSON::parse (settings.loadFileAsString())["library_folder"].toString());
        return library.getChildFile (file (index)["NAME"].toString().fromFirstOccurrenceOf ("$/", false, false));
    }

    bool isComplete (int index) const
    {
        const auto found = onDisk (index);
        juce::MemoryBlock data;
        return found.loadFileAsData (data) && (juce::int64) data.getSize() == (juce::int64) file (index)["SIZE"]
               && Talmo::crc32c (data) == (juce::uint32) (juce::int64) file (index)["CRC32C"];
    }

    bool allComplete() const
    {
        for (int i = 0; i < fileCount(); ++i)
            if (!isComplete (i))
                return false;
        return true;
    }

    /** Starts the program, on a stored session at the second start; its window, or a failure. */
    void start (const juce::String& name)
    {
        app = harness.launch();
        ASSERT_NE (app, nullptr);
        window = AppHarness::waitForWindow();
        ASSERT_TRUE (window.isNotEmpty());
        const auto shot = harness.waitForStartupEnd (window, name);
        if (AppHarness::showsAgreement (shot))
        {
            ASSERT_TRUE (harness.answerAgreement (window));
        }
        if (!AppHarness::showsMainColours (shot))
        {
            ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid()) << "no catalogue after signing in";
        }
    }

    void closeAndWait()
    {
        for (int attempt = 0; attempt < 3 && !app->ended; ++attempt)
        {
            AppHarness::click (window, AppHarness::windowBounds (window).getWidth() - 20, 13);
            AppHarness::waitForExit (*app, 20000);
        }
        ASSERT_TRUE (app->ended) << "the program kept running";
        EXPECT_EQ (app->exitCode, 0);
    }

    /** Opens the plug-in header's ☰ menu and chooses "Verify", as a hand does: the pointer rests on the item. */
    bool chooseVerify()
    {
        const auto showsMenu = [] (const juce::Image& shot)
        {
            return countNear (shot, { verifyItem.x - 40, verifyItem.y - 8, 100, 16 }, textColour) > 20;
        };
        return Talmo::Test::chooseFromMenu (
            harness, window, [this] { return AppHarness::click (window, menuButton.getCentreX(), menuButton.getCentreY()); },
            showsMenu, verifyItem, "menu");
    }

    StandinService& service = StandinService::shared();
    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
    juce::var generated;
    std::shared_ptr<AppHarness::Process> app;
    juce::String window;
};

TEST_F (DamagedContentRestart, TheAutomaticUpdatesOfTheNextStartFetchOnlyTheDamagedFile)
{
    constexpr int damaged = 1;

    // Installed through the header's button, with automatic updates on as they are by default.
    ASSERT_NO_FATAL_FAILURE (start ("first-start"));
    waitFor ("family-page", showsInstallButton);
    ASSERT_TRUE (Talmo::Test::clickUntilShown (harness, window, installButton.getCentre(), "installing",
                                               [this] (const juce::Image&) { return requestCount (0) > 0; }));
    waitFor ("installed", showsLatestVersion, 60000);
    ASSERT_TRUE (allComplete());

    // The content changes on the disk, size and time kept; "Verify" finds it, and the service refuses the file.
    ASSERT_NO_FATAL_FAILURE (damageKeepingSizeAndTime (onDisk (damaged)));
    ASSERT_TRUE (service.script ("{\"match\": \"/" + blobPath (damaged) + "\", \"replies\": [{\"status\": 404}]}"));
    ASSERT_TRUE (chooseVerify()) << "\"Verify\" could not be chosen";
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (
        [this] { return harness.readLatestLog().contains ("Corvel: Download Attempt 5"); }, 60000))
        << "the repair did not fail";
    const auto error = waitFor ("repair-failed", [] (const juce::Image& shot) { return dialogButton (shot).has_value(); });
    ASSERT_TRUE (AppHarness::answerDialogAt (window, *dialogButton (error)));
    waitFor ("error-answered", [] (const juce::Image& shot) { return !dialogButton (shot).has_value(); }, 10000);
    EXPECT_TRUE (harness.dataFolder().getChildFile ("cache/products/101.damaged.json").existsAsFile());
    ASSERT_NO_FATAL_FAILURE (closeAndWait());

    // The service serves the file again; the program starts anew.
    ASSERT_TRUE (service.script ("{\"match\": \"/" + blobPath (damaged) + "\"}"));
    std::vector<int> before;
    for (int i = 0; i < fileCount(); ++i)
        before.push_back (requestCount (i));

    ASSERT_NO_FATAL_FAILURE (start ("second-start"));
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([this] { return isComplete (damaged); }, 60000))
        << "the damaged file was not fetched at the start\n" << harness.readLatestLog();
    EXPECT_TRUE (harness.readLatestLog().contains ("Auto updating: Corvel"));
    waitFor ("repaired", showsLatestVersion, 30000);
    EXPECT_TRUE (allComplete());
    for (int i = 0; i < fileCount(); ++i)
        EXPECT_EQ (requestCount (i), before[(size_t) i] + (i == damaged ? 1 : 0)) << file (i)["NAME"].toString();
    EXPECT_FALSE (harness.dataFolder().getChildFile ("cache/products/101.damaged.json").exists());
    ASSERT_NO_FATAL_FAILURE (closeAndWait());
}

} // namespace
