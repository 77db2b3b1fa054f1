#include "AppHarness.h"

#include "support/StandinService.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using Talmo::Test::AppHarness;
using Talmo::Test::StandinService;

namespace
{
/** From the first start of a fresh sandbox to a signed-in user, and the ways the start-up ends early. */
class StartupFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (service().isRunning()) << service().getStartError();
        ASSERT_TRUE (harness.serveCatalogue (AppHarness::runCatalogue()));
    }

    static StandinService& service() { return StandinService::shared(); }

    static int count (const juce::String& pathPattern)
    {
        const auto requests = service().requests (pathPattern);
        return requests.isArray() ? requests.size() : -1;
    }

    static bool offerUpdate (const juce::String& offerJson)
    {
        return service().fetch (service().url ("/_control/update"), "POST", offerJson).status == 200;
    }

    /** Waits until nothing changes on the screen for a moment, and keeps the last shot under the name. */
    juce::Image settle (const juce::String& window, const juce::String& name)
    {
        juce::Thread::sleep (700);
        return harness.screenshot (window, name);
    }

    /** Brightness of the brightest pixel of an area: text shows as light pixels on the dark fields. */
    static float brightestIn (const juce::Image& shot, juce::Rectangle<int> area)
    {
        float brightest = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = juce::jmax (brightest, shot.getPixelAt (x, y).getBrightness());
        return brightest;
    }

    // The sign-in form's fields, in a window shot: the e-mail field 15 pixels above the main component's centre,
    // the password 85 below it; text starts right of the field's icon.
    static juce::Rectangle<int> emailText (const juce::Image& shot)
    {
        const int centreY = 26 + (shot.getHeight() - 26) / 2;
        return { shot.getWidth() / 2 - 360, centreY - 25, 500, 20 };
    }

    static juce::Rectangle<int> passwordText (const juce::Image& shot)
    {
        return emailText (shot).translated (0, 100);
    }

    /** Clicks the password field, types the password and sends the form, once the form has been read as a dialog is.
        A form showing a one-line error is 58 pixels higher, and its fields lie 29 pixels further up. */
    static bool submitPassword (const juce::String& window, const juce::String& password, bool formShowsError = false)
    {
        juce::Thread::sleep (AppHarness::dialogReadingMs);
        const auto bounds = AppHarness::windowBounds (window);
        const int centreY = 26 + (bounds.getHeight() - 26) / 2 - (formShowsError ? 29 : 0);
        return AppHarness::click (window, bounds.getWidth() / 2, centreY + 85)
               && AppHarness::typeText (window, password) && AppHarness::key (window, "Return");
    }

    /** The form's two fields filled in and sent, as a person would. */
    static bool signInWith (const juce::String& window, const juce::String& user, const juce::String& password)
    {
        const auto bounds = AppHarness::windowBounds (window);
        const int x = bounds.getWidth() / 2;
        const int centreY = 26 + (bounds.getHeight() - 26) / 2;
        return AppHarness::click (window, x, centreY - 15) && AppHarness::typeText (window, user)
               && submitPassword (window, password);
    }

    /** The y of the message dialog's button row: the default button's green in the column of the last button. */
    static int buttonRowY (const juce::Image& shot, int buttons)
    {
        const int rowWidth = 166 * buttons + 11 * (buttons - 1);
        const int lastCentre = shot.getWidth() / 2 + rowWidth / 2 - 83;
        for (int y = 40; y < shot.getHeight(); ++y)
            if (AppHarness::isDefaultButtonPixel (shot, lastCentre, y)
                && AppHarness::isDefaultButtonPixel (shot, lastCentre - 75, y)
                && !AppHarness::isDefaultButtonPixel (shot, lastCentre - 95, y))
                return y + 10;
        return -1;
    }

    /** A dialog with one button, which is not the sign-in form. */
    static bool isOneButtonDialog (const juce::Image& shot)
    {
        return shot.isValid() && buttonRowY (shot, 1) > 0 && !AppHarness::showsSignInForm (shot);
    }

    static bool clickDialogButton (const juce::String& window, const juce::Image& shot, int index, int buttons)
    {
        const int y = buttonRowY (shot, buttons);
        const int rowWidth = 166 * buttons + 11 * (buttons - 1);
        const int x = shot.getWidth() / 2 - rowWidth / 2 + index * 177 + 83;
        return y > 0 && AppHarness::answerDialogAt (window, { x, y });
    }

    /** Opens the account menu under the account button and clicks the entry. The menu, a window of its own, opens
        below the button and reaches past the window's right edge; its rows are 22 pixels apart, 32 across a
        separator. */
    bool openAccountMenuAndPick (const juce::String& window, const juce::String& entry,
                                 const std::function<bool()>& done)
    {
        const std::map<juce::String, int> rows { { "Check for updates", 121 }, { "Show user manual", 143 },
                                                 { "Show version history", 165 }, { "Show log window", 187 },
                                                 { "Show Licensing Information", 219 }, { "Log out", 251 } };
        if (rows.count (entry) == 0)
            return false;
        const auto bounds = AppHarness::windowBounds (window);
        // A click that comes while the button is still settling may open nothing: the whole pick once more.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (!AppHarness::click (window, bounds.getWidth() - 32, 26 + 45))
                return false;
            juce::Thread::sleep (800);
            AppHarness::runCommand ({ "import", "-window", "root",
                                      harness.getShotFolder().getChildFile ("account-menu.png").getFullPathName() });
            if (!AppHarness::click (window, bounds.getWidth() - 116, rows.at (entry)))
                return false;
            if (Talmo::Test::runMessageLoopUntil (done, 5000))
                return true;
            AppHarness::key (window, "Escape");
            juce::Thread::sleep (300);
        }
        return false;
    }

    /** A family button of the sidebar in its selected colour (the first one sits 145 pixels below the top). */
    static bool hasLitFamilyButton (const juce::Image& shot)
    {
        for (int y = 26 + 145; y < 26 + 145 + 39; ++y)
            for (int x = 11; x < 157; ++x)
                if (Talmo::Test::pixelAt (shot, x, y) == 0xff252f3a)
                    return true;
        return false;
    }

    /** A first start through the agreement and the sign-in form with the sample account. */
    void acceptAndSignIn (const juce::String& window)
    {
        ASSERT_TRUE (harness.answerAgreement (window, true));
        ASSERT_TRUE (AppHarness::showsSignInForm (harness.waitForScreen (window, "sign-in", AppHarness::showsSignInForm)));
        ASSERT_TRUE (harness.signIn (window));
    }

    static void closeAndExpectExitCode0 (AppHarness::Process& app, const juce::String& window)
    {
        ASSERT_TRUE (AppHarness::click (window, AppHarness::windowBounds (window).getWidth() - 20, 13));
        ASSERT_TRUE (AppHarness::waitForExit (app, 60000)) << "the program kept running";
        EXPECT_EQ (app.exitCode, 0);
    }

    AppHarness harness { ::testing::UnitTest::GetInstance()->current_test_info()->name() };
};

TEST_F (StartupFlow, TheAgreementComesBeforeAnySignInAndIsAskedOnce)
{
    auto app = harness.launch();
    auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());

    // The update check first, then the agreement; nothing has gone to the sign-in yet.
    auto shot = harness.waitForScreen (window, "agreement", AppHarness::showsAgreement);
    ASSERT_TRUE (AppHarness::showsAgreement (shot));
    EXPECT_EQ (count ("^/update/"), 1);
    EXPECT_EQ (count ("^/login/"), 0);

    // "Proceed" without the box: the demand, then the agreement again with the box still clear.
    ASSERT_TRUE (harness.answerAgreement (window, false));
    shot = harness.waitForScreen (window, "must-accept", [] (const juce::Image& s)
                                  { return !AppHarness::showsAgreement (s) && !AppHarness::showsMainColours (s); });
    EXPECT_FALSE (AppHarness::showsAgreement (shot));
    shot = settle (window, "must-accept");
    EXPECT_FALSE (AppHarness::showsSignInForm (shot));
    ASSERT_TRUE (clickDialogButton (window, shot, 0, 1)); // its one button, " OK "
    shot = harness.waitForScreen (window, "agreement-again", AppHarness::showsAgreement);
    ASSERT_TRUE (AppHarness::showsAgreement (shot));
    EXPECT_FALSE (harness.readSettings().hasProperty ("eula_version"));

    // Accepted: stored, and the form (no stored session: no request for one).
    ASSERT_TRUE (harness.answerAgreement (window, true));
    shot = harness.waitForScreen (window, "sign-in", AppHarness::showsSignInForm);
    ASSERT_TRUE (AppHarness::showsSignInForm (shot));
    EXPECT_NE (static_cast<int> (harness.readSettings()["eula_version"]), 0);
    EXPECT_EQ (count ("^/update/"), 2) << "one more update check after the acceptance";
    EXPECT_EQ (count ("^/login/"), 0);

    // A wrong password of the form's length: the service's message in the form, the password emptied.
    ASSERT_TRUE (signInWith (window, AppHarness::sampleUser(), "wrong-password"));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([] { return count ("^/login/") == 1; }, 60000));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (
        [this] { return harness.readLog().contains ("Sign-in failed: Wrong e-mail address or password."); }, 20000));
    shot = settle (window, "wrong-password");
    EXPECT_FALSE (AppHarness::showsSignInForm (shot)) << "the form grew by its error box";
    EXPECT_EQ (count ("^/products/owned/"), 0);

    // The right one: exactly one catalogue request.
    ASSERT_TRUE (submitPassword (window, AppHarness::samplePassword(), true));
    ASSERT_TRUE (AppHarness::showsMainColours (harness.waitForScreen (window, "signed-in", AppHarness::showsMainColours)));
    juce::Thread::sleep (2000);
    EXPECT_EQ (count ("^/products/owned/"), 1);

    // Signing out: "Logout successful.", then "Login again" shows the form with the user name and no password.
    ASSERT_TRUE (openAccountMenuAndPick (window, "Log out", [] { return count ("^/logout/") == 1; }));
    shot = settle (window, "logged-out");
    ASSERT_TRUE (clickDialogButton (window, shot, 0, 2)); // "Login again"
    shot = harness.waitForScreen (window, "login-again", AppHarness::showsSignInForm);
    ASSERT_TRUE (AppHarness::showsSignInForm (shot));
    EXPECT_GT (brightestIn (shot, emailText (shot)), 0.6f) << "the user name is filled in";
    EXPECT_LT (brightestIn (shot, passwordText (shot)), 0.4f) << "the password is empty";

    ASSERT_TRUE (submitPassword (window, AppHarness::samplePassword()));
    ASSERT_TRUE (AppHarness::showsMainColours (harness.waitForScreen (window, "signed-in-again", AppHarness::showsMainColours)));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([] { return count ("^/products/owned/") == 2; }, 20000));
    closeAndExpectExitCode0 (*app, window);

    // A restart with the same agreement: no agreement, the stored session signs in, one catalogue request.
    const int loginsBefore = count ("^/login/");
    app = harness.launch();
    window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    shot = harness.waitForStartupEnd (window, "restarted");
    EXPECT_TRUE (AppHarness::showsMainColours (shot));
    juce::Thread::sleep (2000);
    EXPECT_EQ (count ("^/products/owned/"), 3);
    EXPECT_EQ (count ("^/login/"), loginsBefore + 1);
    closeAndExpectExitCode0 (*app, window);
}

TEST_F (StartupFlow, DecliningTheAgreementEndsTheProgram)
{
    auto app = harness.launch();
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    const auto shot = harness.waitForScreen (window, "agreement", AppHarness::showsAgreement);
    ASSERT_TRUE (AppHarness::showsAgreement (shot));
    ASSERT_TRUE (AppHarness::answerDialogAt (window, AppHarness::agreementDeclinePoint (shot)));
    ASSERT_TRUE (AppHarness::waitForExit (*app, 60000));
    EXPECT_EQ (app->exitCode, 0);
    EXPECT_EQ (count ("^/login/"), 0);
    EXPECT_FALSE (harness.readSettings().hasProperty ("eula_version"));
}

TEST_F (StartupFlow, ADialogOpenWhenTheCatalogueArrivesStaysInFrontAndItsOkClosesIt)
{
    // Each time a catalogue's first page takes the loading screen's place, the start-up time is logged.
    const auto pagesShown = [this]
    {
        const auto log = harness.readLog();
        int found = 0;
        for (int at = log.indexOf ("Start up time"); at >= 0; at = log.indexOf (at + 1, "Start up time"))
            ++found;
        return found;
    };
    const auto catalogueWaiting = [] { return static_cast<int> (service().holds()["catalogue"]["waiting"]) == 1; };

    auto app = harness.launch();
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid());
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return pagesShown() == 1; }, 60000));

    // The catalogue is loaded again and waits at a gate, and the licences open over "Updating product catalog...".
    // The program gives up on a reply that has not begun within 10 s: the licences open well before.
    ASSERT_TRUE (service().script (R"({"match": "/products/owned/", "pace": {"hold": "catalogue"}})"));
    ASSERT_TRUE (openAccountMenuAndPick (window, "Check for updates", catalogueWaiting));
    juce::Image shot;
    ASSERT_TRUE (openAccountMenuAndPick (window, "Show Licensing Information", [&]
                                         { return isOneButtonDialog (shot = harness.screenshot (window, "licences")); }));
    ASSERT_TRUE (catalogueWaiting()) << "the catalogue came before the licences opened";

    // The catalogue arrives under the open dialog: its pages are built and shown behind it.
    ASSERT_TRUE (service().release ("catalogue"));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return pagesShown() == 2; }, 30000));
    shot = settle (window, "catalogue-under-licences");
    ASSERT_TRUE (isOneButtonDialog (shot)) << "the licences with their OK button in front";

    ASSERT_TRUE (clickDialogButton (window, shot, 0, 1));
    shot = harness.waitForScreen (window, "closed", AppHarness::showsMainColours, 10000);
    EXPECT_TRUE (AppHarness::showsMainColours (shot)) << "OK closed the licences";
    EXPECT_FALSE (isOneButtonDialog (shot));
    AppHarness::kill (*app);
}

TEST_F (StartupFlow, AnOfferedUpdateComesFirstAndItsSetupEndsTheProgram)
{
    ASSERT_TRUE (offerUpdate (R"({"version": "3.1.4", "platforms": ["linux"], "exitCode": 0})"));
    const auto marker = harness.getRoot().getChildFile ("setup-ran.txt");
    juce::StringPairArray env;
    env.set ("TALMO_SETUP_MARKER", marker.getFullPathName());

    auto app = harness.launch ({}, env);
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    auto shot = harness.waitForScreen (window, "update", [] (const juce::Image& s)
                                       { return !AppHarness::showsMainColours (s) && isOneButtonDialog (s); });
    ASSERT_TRUE (isOneButtonDialog (shot)) << "\"Talmo Nimbra will now update to version 3.1.4\" with \"Continue\"";
    EXPECT_FALSE (AppHarness::showsAgreement (shot));

    ASSERT_TRUE (clickDialogButton (window, shot, 0, 1));
    ASSERT_TRUE (AppHarness::waitForExit (*app, 60000)) << "the program kept running";
    EXPECT_EQ (app->exitCode, 0);
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return marker.existsAsFile(); }, 20000));
    EXPECT_TRUE (marker.loadFileAsString().contains ("setup 3.1.4"));
    EXPECT_TRUE (marker.loadFileAsString().contains ("arg /VERYSILENT"));
    EXPECT_EQ (count ("^/offer/"), 1);
    EXPECT_EQ (count ("^/login/"), 0);
    EXPECT_FALSE (harness.readSettings().hasProperty ("eula_version")) << "the agreement never showed";
}

TEST_F (StartupFlow, ASetupProgramThatCannotBeFetchedStopsTheStartUp)
{
    ASSERT_TRUE (offerUpdate (R"({"version": "3.1.4", "platforms": ["linux"], "exitCode": 0})"));
    ASSERT_TRUE (service().script (R"({"match": "/offer/.*", "replies": [{"status": 404}]})"));

    auto app = harness.launch();
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    auto shot = harness.waitForScreen (window, "update", isOneButtonDialog);
    ASSERT_TRUE (isOneButtonDialog (shot));
    ASSERT_TRUE (clickDialogButton (window, shot, 0, 1));

    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (
        [this] { return harness.readLog().contains ("Update has failed to download"); }, 30000));
    shot = settle (window, "update-failed");
    EXPECT_TRUE (isOneButtonDialog (shot)) << "the \"Error\" dialog";
    juce::Thread::sleep (1000);
    EXPECT_FALSE (app->ended);
    EXPECT_EQ (count ("^/login/"), 0);
    EXPECT_FALSE (AppHarness::showsAgreement (harness.screenshot (window, "update-failed-later")));
    AppHarness::kill (*app);
}

TEST_F (StartupFlow, AServiceThatCannotBeReachedIsNamedInTheForm)
{
    // Nothing listens there: no update is found, the agreement shows, and the sign-in cannot connect.
    juce::StringPairArray env;
    env.set ("TALMO_SERVICE_URL", "https://127.0.0.1:1");
    env.set ("TALMO_WEBSITE_URL", "https://www.talmo.example/");
    auto app = harness.launch ({}, env);
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_NO_FATAL_FAILURE (acceptAndSignIn (window));
    const auto shot = harness.waitForScreen (window, "cannot-connect",
                                             [] (const juce::Image& s) { return !AppHarness::showsSignInForm (s); });
    EXPECT_FALSE (AppHarness::showsSignInForm (shot)) << "the form grew by its error box";
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil (
        [this] { return harness.readLog().contains ("Sign-in failed: Unable to connect to talmo.example"); }, 30000))
        << harness.readLog();
    AppHarness::kill (*app);
}

TEST_F (StartupFlow, SigningOutWithoutAnAnswerFromTheServiceStillEndsTheSession)
{
    auto app = harness.launch();
    auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (harness.signInAndWaitForCatalogue (window).isValid());

    // The service takes the sign-out and never answers it.
    ASSERT_TRUE (service().script (R"({"match": "/logout/", "replies": [{"fault": "reset"}]})"));
    ASSERT_TRUE (openAccountMenuAndPick (window, "Log out", [] { return count ("^/logout/") == 1; }));
    auto shot = harness.waitForScreen (window, "logout-successful", [] (const juce::Image& s)
                                       { return buttonRowY (s, 2) > 0 && !AppHarness::showsSignInForm (s); });
    ASSERT_GT (buttonRowY (shot, 2), 0) << "\"Logout successful.\" with \"Login again\" and \"Exit\"";
    ASSERT_TRUE (clickDialogButton (window, shot, 1, 2)); // "Exit"
    ASSERT_TRUE (AppHarness::waitForExit (*app, 60000)) << "the program kept running";
    EXPECT_EQ (app->exitCode, 0);

    // The next person at this computer gets the sign-in form, not the account.
    const int loginsBefore = count ("^/login/");
    app = harness.launch();
    window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    shot = harness.waitForStartupEnd (window, "next-start");
    EXPECT_TRUE (AppHarness::showsSignInForm (shot));
    juce::Thread::sleep (1000);
    EXPECT_EQ (count ("^/login/"), loginsBefore) << "nothing signed in with a stored session";
    EXPECT_EQ (count ("^/products/owned/"), 1);
    AppHarness::kill (*app);
}

TEST_F (StartupFlow, AFailedCatalogueIsShownAndTryAgainLoadsIt)
{
    ASSERT_TRUE (service().script (R"({"match": "/products/owned/", "times": 1, "replies": [{"status": 503,
        "json": {"status": "error", "message": "Down for maintenance."}}]})"));
    auto app = harness.launch();
    const auto window = AppHarness::waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_NO_FATAL_FAILURE (acceptAndSignIn (window));

    // The service's message with a way to try again, over a loading screen that no longer claims to load.
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (
        [this] { return harness.readLog().contains ("The catalogue could not be loaded"); }, 60000));
    auto shot = harness.waitForScreen (window, "catalogue-failed", [] (const juce::Image& s)
                                       { return buttonRowY (s, 2) > 0 && !AppHarness::showsSignInForm (s); });
    ASSERT_GT (buttonRowY (shot, 2), 0) << "the error with \"Close\" and \"Try again\"";
    EXPECT_EQ (count ("^/products/owned/"), 1);

    ASSERT_TRUE (clickDialogButton (window, shot, 1, 2)); // "Try again"
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([] { return count ("^/products/owned/") == 2; }, 20000));
    // The first family's button, lit in the sidebar: the catalogue is there.
    shot = harness.waitForScreen (window, "catalogue-loaded", [] (const juce::Image& s)
                                  { return AppHarness::showsMainColours (s) && hasLitFamilyButton (s); });
    EXPECT_TRUE (AppHarness::showsMainColours (shot));
    EXPECT_TRUE (hasLitFamilyButton (shot));
    closeAndExpectExitCode0 (*app, window);
}
} // namespace
