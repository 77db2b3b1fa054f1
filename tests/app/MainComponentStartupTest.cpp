#include "app/AccountMenu.h"
#include "app/AppGlobals.h"
#include "app/MainComponent.h"
#include "app/MainComponentFixture.h"
#include "core/CurlManager.h"
#include "core/platform/SpecialFolders.h"
#include "products/ApplicationHooks.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

namespace
{
using Fixture = Talmo::Test::MainComponentFixture;

// Forwards to the fixture's static check, so the tests below can call it without the class prefix.
bool isSignInFormShown (MainComponent& main)
{
    return Fixture::isSignInFormShown (main);
}

// The expected values follow h = 31 × h + code point, wrapped in 32 bits; for "hello" the steps
// are 104, 3325, 103183, 3198781, 99162322. The sixth case counts whole code points, not UTF-16
// units: 233 × 31 + 128512 = 135735.
TEST (AgreementHash, IsTheStringHashOverCodePointsWrappingIn32Bits)
{
    struct Case
    {
        juce::String text;
        int expected;
    };
    const std::vector<Case> cases {
        { "", 0 },
        { "a", 97 },
        { "hello", 99162322 },
        { juce::String::fromUTF8 ("\xc3\xbc"), 252 },                   // one code point above ASCII
        { juce::String::fromUTF8 ("\xc3\xa9\xf0\x9f\x98\x80"), 135735 }, // a code point outside the 16-bit plane
        { "The quick brown fox jumps over the lazy dog", -609428141 },   // wraps around, negative
        { juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe2\x80\x93 100 \xe2\x82\xac"), -1937621017 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (MainComponent::eulaHash (c.text), c.expected);
        // Ties the stored agreement hash to juce::String::hashCode, so settings written with
        // either value compare equal.
        EXPECT_EQ (MainComponent::eulaHash (c.text), c.text.hashCode());
    }

    // The embedded agreement itself must hash the same way, since acceptAgreement stores exactly
    // this value.
    const auto agreement = MainComponent::eulaText();
    EXPECT_TRUE (agreement.startsWith ("# End-User Licence Agreement"));
    EXPECT_EQ (MainComponent::eulaHash (agreement), agreement.hashCode());
}

// Pins the two parsers the message handler uses, so a change in their rules shows here before it
// shows in a dialog.
TEST (ActionTexts, PermissionErrorsAndFirstRunProgress)
{
    const juce::String message = "Failed to download *Corvel Strings*.\n\nTalmo Nimbra can not create files in "
                                 "*/srv/a:b/Corvel*.\n\nEnsure you have write access to this folder and try again.";
    struct Case
    {
        juce::String action, expected;
    };
    // The folder part may hold colons, so the message cannot be split off at the first colon; the
    // cases require it to be found where a known opening begins, the whole remainder when there is
    // none, and an empty text when nothing follows the prefix.
    const std::vector<Case> errors {
        { "permission_error:/srv/a:b/Corvel:" + message, message },        // a colon inside the folder
        { "permission_error:C:\\Talmo\\Corvel:" + message, message },      // a drive colon
        { "permission_error:/srv/lib:Failed to download *x:y*.", "Failed to download *x:y*." },
        { "permission_error:/srv/lib:something else", "/srv/lib:something else" }, // no known start: all of it
        { "permission_error:", "" },
    };
    for (const auto& c : errors)
        EXPECT_EQ (MainComponent::permissionErrorText (c.action), c.expected) << c.action;

    struct Progress
    {
        const char* action;
        double expected;
    };
    // Anything after "firstrun:status:" that is not a number, including nothing at all, must read
    // as 0.0 rather than fail.
    const std::vector<Progress> progress {
        { "firstrun:status:0.25", 0.25 }, { "firstrun:status:1", 1.0 }, { "firstrun:status:0", 0.0 },
        { "firstrun:status:abc", 0.0 },   { "firstrun:status:", 0.0 },
    };
    for (const auto& p : progress)
        EXPECT_DOUBLE_EQ (MainComponent::firstRunProgress (p.action), p.expected) << p.action;
}

/** A main component started from fresh settings, with the application's quits counted instead of done. Its service
    is a local port that refuses: no update is found and no session can be checked. */
class MainComponentStartupTest : public ::testing::Test
{
protected:
    // Deleting the settings file before JsonFile opens it means every test starts with no accepted
    // agreement unless start is told otherwise.
    MainComponentStartupTest()
    {
        applicationDataFolder.createDirectory();
        settingsFile.deleteFile();
        settings = std::make_unique<Talmo::JsonFile> (settingsFile);
        // Each setter hands back the hook it replaced; the two are kept so that the destructor can
        // put them back and later tests quit as before.
        previousQuit = Talmo::ApplicationHooks::setQuit ([this] { ++quits; });
        previousSystemQuit = Talmo::ApplicationHooks::setSystemRequestedQuit ([this] { ++systemQuits; });
    }

    // The component is reset before the settings it writes to, and only then are the quit hooks
    // restored, so a quit during teardown is still just counted.
    ~MainComponentStartupTest() override
    {
        main.reset();
        settings.reset();
        Talmo::ApplicationHooks::setQuit (previousQuit);
        Talmo::ApplicationHooks::setSystemRequestedQuit (previousSystemQuit);
    }

    // The hash is written and saved before the component exists, so the component sees an accepted
    // agreement from its first step.
    void start (bool agreementAccepted)
    {
        if (agreementAccepted)
            Fixture::acceptAgreement (*settings);
        main = std::make_unique<MainComponent> (*settings);
    }

    // An empty message matches any message; the loop waits for the title, and for the message when
    // one is given, within runMessageLoopUntil's default timeout.
    bool dialogShows (const juce::String& title, const juce::String& message = {})
    {
        return runMessageLoopUntil ([&] {
            return main->isDialogShowing() && main->dialog.title == title
                   && (message.isEmpty() || main->dialog.message == message);
        });
    }

    // The callback is copied first, so the call runs on its own copy even if pressing shows
    // another dialog and replaces the dialog's member.
    void press (int index)
    {
        auto callback = main->dialog.resultCallback;
        ASSERT_TRUE (callback != nullptr);
        callback (index);
    }

    // Scans the dialog's component pairs by address; the ownership flag plays no part in the
    // answer.
    bool checkboxInDialog() const
    {
        for (const auto& [component, owned] : main->dialog.components)
            if (component == &main->eulaCheckbox)
                return true;
        return false;
    }

    // Declared first, so it is built before the members below and destroyed after them.
    Talmo::Test::TestSandbox sandbox;
    juce::File settingsFile = applicationDataFolder.getChildFile ("settings.json");
    std::unique_ptr<Talmo::JsonFile> settings;
    std::unique_ptr<MainComponent> main;
    Talmo::ApplicationHooks::Action previousQuit, previousSystemQuit;
    int quits = 0, systemQuits = 0;
};

// Walks the agreement loop: layout, a refused Proceed, the reminder, the agreement again, then
// acceptance.
TEST_F (MainComponentStartupTest, TheAgreementComesFirstAndLoopsUntilTheBoxIsTicked)
{
    start (false);
    // The expected sizes below follow the window: at 1113 × 900 the viewer is 1113 − 400 = 713
    // wide and 900 − 400 = 500 high, and the box is 1113 − 800 = 313 wide.
    main->setSize (1113, 900);
    ASSERT_TRUE (dialogShows ("EULA"));
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "Decline", "Proceed" }));
    EXPECT_TRUE (main->dialog.message.isEmpty());
    // The dialog's border: 90 pixels above, 50 on the other three sides.
    EXPECT_EQ (main->dialog.insets, juce::BorderSize<int> (90, 50, 50, 50));
    ASSERT_EQ (main->dialog.components.size(), 3u);
    EXPECT_EQ (main->dialog.components[0].first, &main->markdownViewer);
    EXPECT_EQ (main->dialog.components[1].first->getBounds().getWidth(), 25);
    EXPECT_EQ (main->dialog.components[2].first, &main->eulaCheckbox);
    EXPECT_EQ (main->markdownViewer.getTitle(), "End User License Agreement");
    EXPECT_EQ (main->markdownViewer.getContent().markdown, MainComponent::eulaText());
    EXPECT_EQ (main->markdownViewer.getBounds().getWidth(), 713);
    EXPECT_EQ (main->markdownViewer.getBounds().getHeight(), 500);
    EXPECT_EQ (main->eulaCheckbox.getButtonText(), "I accept the terms in the License Agreement");
    EXPECT_EQ (main->eulaCheckbox.getWidth(), 313);
    EXPECT_FALSE (main->eulaCheckbox.getToggleState());
    EXPECT_FALSE (isSignInFormShown (*main)) << "the sign-in waits for the agreement";

    // The viewer and the box follow the window.
    main->setSize (1300, 1000);
    // Called directly so that the new layout is checked at once; at 1300 wide the same rule gives
    // 900 and 500.
    main->dialog.resized();
    EXPECT_EQ (main->markdownViewer.getWidth(), 900);
    EXPECT_EQ (main->eulaCheckbox.getWidth(), 500);

    // Proceed without the box: the demand, then the agreement again, its box clear.
    press (1);
    EXPECT_FALSE (checkboxInDialog());
    EXPECT_EQ (main->dialog.onLayout, nullptr);
    ASSERT_TRUE (dialogShows ("EULA", "You must accept the EULA to continue"));
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "OK" }));
    EXPECT_TRUE (main->dialog.components.empty());
    press (0);
    // After the reminder's OK the agreement comes back with the box still in it and still clear.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isDialogShowing() && checkboxInDialog(); }));
    EXPECT_EQ (main->dialog.title, "EULA");
    EXPECT_FALSE (main->eulaCheckbox.getToggleState());
    // A refused Proceed stores nothing, so a restart here would show the agreement again.
    EXPECT_TRUE (settings->getValue ("/eula_version").isVoid());

    // Accepted: the hash is stored and saved; the update check runs once more, then the form (no stored session).
    main->eulaCheckbox.setToggleState (true, juce::dontSendNotification);
    press (1);
    // Read back from disk through a second JsonFile, which shows the hash was saved and not only
    // set.
    EXPECT_TRUE (main->dialog.components.empty());
    Talmo::JsonFile saved (settingsFile);
    EXPECT_EQ (saved.get<int> ("/eula_version", 0), MainComponent::eulaHash (MainComponent::eulaText()));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return isSignInFormShown (*main); }));
    // Gives any late dialog, such as one from a failed update check against the refusing port,
    // time to appear before checking that none did.
    runMessageLoopFor (300);
    EXPECT_FALSE (main->isDialogShowing());
    EXPECT_EQ (quits, 0);
}

// Button 0 is Decline: the quit is counted once, the dialog is emptied, and the sign-in form never
// comes.
TEST_F (MainComponentStartupTest, DecliningTheAgreementQuits)
{
    start (false);
    ASSERT_TRUE (dialogShows ("EULA"));
    press (0);
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (main->dialog.components.empty());
    runMessageLoopFor (200);
    EXPECT_FALSE (isSignInFormShown (*main));
}

TEST_F (MainComponentStartupTest, AnAcceptedAgreementGoesStraightToTheSignIn)
{
    start (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return isSignInFormShown (*main); }));
    EXPECT_FALSE (main->isDialogShowing());
}

// The special folder's parent is made, then a file is put where the folder would be, so making or
// writing the folder must fail.
TEST_F (MainComponentStartupTest, WithoutWriteAccessNothingElseStarts)
{
    // Where the folder should be, a file: the folder can be neither made nor written.
    const auto folder = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments).getChildFile ("Talmo");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    start (true);
    ASSERT_TRUE (dialogShows ("Error"));
    EXPECT_EQ (main->dialog.message, "Talmo Nimbra does not have write access to *" + folder.getFullPathName()
                                          + "*.\n\nPlease fix file permissions and restart Talmo Nimbra.");
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "Exit" }));
    // Waits to show that neither an update check nor the sign-in form follows the error.
    runMessageLoopFor (300);
    EXPECT_FALSE (isSignInFormShown (*main)) << "no update check, no sign-in";
    // Exit is the only button and leads to exactly one counted quit.
    press (0);
    EXPECT_EQ (quits, 1);
}

TEST_F (MainComponentStartupTest, AFailedSignInShowsWhyAndEmptiesThePassword)
{
    auto& standin = Talmo::Test::StandinService::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
    ASSERT_TRUE (standin.reset());
    Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());

    start (true);
    // The first form from start-up is put away, then show_login must bring it back through the
    // message handler.
    ASSERT_TRUE (Fixture::hideSignIn (*main));
    main->sendActionMessage ("show_login");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return isSignInFormShown (*main); }));

    struct Case
    {
        juce::String service, password, error, rule;
    };
    // The second case uses a port that refuses, so its error is the client's own; the first and
    // third carry the service's text.
    const std::vector<Case> cases {
        { standin.baseUrl(), "wrong", "Wrong e-mail address or password." }, // the service's own text
        { "https://127.0.0.1:1", "right-password", "Unable to connect to talmo.example" }, // no reply
        // Refused with an error status: still the service's own text.
        { standin.baseUrl(), "right-password", "This account is locked.",
          R"({"match": "/login/.*", "times": 1, "replies": [{"status": 403, "json": {"status": "error", "message": "This account is locked."}}]})" },
    };
    auto& form = main->loginForm;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        // The scripted rule applies once ("times": 1), so it affects only the third case's
        // request.
        if (c.rule.isNotEmpty())
        {
            ASSERT_TRUE (standin.script (c.rule));
        }
        main->serverLogin.baseUrl = c.service;
        form.emailField.editor.setText ("ada@talmo.example");
        form.passwordField.editor.setText (c.password);
        // The test waits below for the form to become enabled again, which is the sign of the
        // answer having been handled.
        form.setEnabled (false); // as the form does before it hands the entries on
        form.onSubmit();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return form.isEnabled(); }, 20000));
        EXPECT_EQ (form.errorBox.plainText, c.error);
        // After every failure the password is emptied while the e-mail address stays as typed.
        EXPECT_TRUE (form.passwordField.editor.getText().isEmpty());
        EXPECT_EQ (form.emailField.editor.getText(), "ada@talmo.example");
        EXPECT_TRUE (isSignInFormShown (*main));
    }
    EXPECT_EQ (standin.requests ("^/login/").size(), 2);

    // Signed in: the form goes and the catalogue is asked for.
    main->serverLogin.baseUrl = standin.baseUrl();
    form.passwordField.editor.setText ("right-password");
    form.onSubmit();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !isSignInFormShown (*main); }, 20000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.requests ("^/products/owned/").size() == 1; }, 20000));
    EXPECT_EQ (main->avatar.getTooltip(),
               "Talmo account\n#ada@talmo.example\n#" + juce::SystemStats::getComputerName());

    // The session files belong to this test only.
    main->productManager.stopAllJobs();
    for (const auto& file : { main->serverLogin.credentialsFile, main->serverLogin.cookiesFile,
                              main->serverLogin.avatarFile })
        if (file != juce::File())
            file.deleteFile();
    Talmo::CurlManager::setCertificateAuthorityFile ({});
}

// Messages are acted on only when they match a name exactly or begin with a known prefix; the near
// misses below differ by a suffix, case, a trailing space or a missing part.
TEST_F (MainComponentStartupTest, MessagesAreMatchedExactlyOrByPrefixAndTheRestIgnored)
{
    start (true);
    ASSERT_TRUE (Fixture::hideSignIn (*main));
    main->serverLogin.username = "ada@talmo.example";

    // What no message may change: no dialog, no form, the page and the bar as they were.
    const auto expectNothing = [this] (const juce::String& message)
    {
        SCOPED_TRACE (message);
        // Setting progress to 0.5 first makes any handler that touches the bar show up as a
        // changed value.
        main->progress = 0.5;
        main->actionListenerCallback (message);
        runMessageLoopFor (50);
        EXPECT_FALSE (main->isDialogShowing());
        EXPECT_FALSE (isSignInFormShown (*main));
        EXPECT_FALSE (main->settingsPage.isVisible());
        EXPECT_EQ (main->progress, 0.5);
    };
    for (const char* message : { "show_login2", "Show_login", "hide_login ", "logout:", "load_data2", "data_loaded",
                                 "flash:queued:1", "flash:finished:1", "firstrun:start ", "firstrun:end2",
                                 "permission_error", "install:start", "verifycontent", "" })
        expectNothing (message);

    // The form: enabled, the session's user name, the password emptied.
    main->loginForm.passwordField.editor.setText ("typed before");
    main->loginForm.setEnabled (false);
    // show_login enables the form, fills in the session's user name and empties the password.
    main->actionListenerCallback ("show_login");
    EXPECT_TRUE (isSignInFormShown (*main));
    EXPECT_TRUE (main->loginForm.isEnabled());
    EXPECT_EQ (main->loginForm.emailField.editor.getText(), "ada@talmo.example");
    EXPECT_TRUE (main->loginForm.passwordField.editor.getText().isEmpty());
    main->actionListenerCallback ("hide_login");
    EXPECT_FALSE (isSignInFormShown (*main));

    // Progress of the background jobs.
    main->actionListenerCallback ("install:start:Corvel Strings");
    ASSERT_TRUE (dialogShows ("Install", "Installing Corvel Strings"));
    EXPECT_TRUE (main->dialog.buttonTexts.isEmpty());
    main->actionListenerCallback ("install:finishedX");
    EXPECT_FALSE (main->isDialogShowing());

    main->actionListenerCallback ("firstrun:start");
    ASSERT_TRUE (dialogShows ("First Run", "Checking existing expansions, please wait a moment."));
    EXPECT_EQ (main->progress, 0.0);
    EXPECT_EQ (main->progressBar.getParentComponent(), &main->dialog);
    main->actionListenerCallback ("firstrun:status:0.25");
    EXPECT_EQ (main->progress, 0.25);
    // A status that is not a number sets the bar to 0.0, as firstRunProgress does.
    main->actionListenerCallback ("firstrun:status:garbage");
    EXPECT_EQ (main->progress, 0.0);
    main->actionListenerCallback ("firstrun:end");
    EXPECT_FALSE (main->isDialogShowing());
    EXPECT_TRUE (main->dialog.components.empty());

    const juce::String message = "Failed to download *Corvel*.\n\nTalmo Nimbra can not create files in *x*.";
    // The folder "/srv/lib:2/Corvel" holds a colon; the dialog must still show only the message.
    main->actionListenerCallback ("permission_error:/srv/lib:2/Corvel:" + message);
    ASSERT_TRUE (dialogShows ("File Permission Error", message));
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "OK" }));
    press (0);

    // Only a failed content check opens the settings page; "verifycontent:ok" leaves it hidden.
    main->actionListenerCallback ("verifycontent:ok");
    runMessageLoopFor (50);
    EXPECT_FALSE (main->settingsPage.isVisible());
    main->actionListenerCallback ("verifycontent:fail: could not create /srv/x");
    EXPECT_TRUE (main->settingsPage.isVisible());
}

TEST_F (MainComponentStartupTest, SigningOutStopsTheOldAccountsWorkAndOffersTheFormAgain)
{
    start (true);
    ASSERT_TRUE (Fixture::hideSignIn (*main));
    main->serverLogin.username = "ada@talmo.example";
    // One family and productsChanged give exactly one page, so the logout's clearing of pages is
    // visible.
    main->productManager.addFamily ("Alpha");
    main->productsChanged();
    ASSERT_EQ (main->pages.size(), 1);

    // The catalogue and pages go before the dialog shows, not after the button press.
    main->actionListenerCallback ("logout");
    EXPECT_TRUE (main->productManager.getFamilies().empty()) << "the old catalogue is gone at once";
    EXPECT_TRUE (main->pages.isEmpty());
    ASSERT_TRUE (dialogShows ("Logout", "Logout successful."));
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "Login again", "Exit" }));

    // "Login again" brings back the form with the previous user name and no quit.
    press (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return isSignInFormShown (*main); }));
    EXPECT_EQ (main->loginForm.emailField.editor.getText(), "ada@talmo.example");
    EXPECT_EQ (quits, 0);
    main->loginForm.hide();

    main->actionListenerCallback ("logout");
    ASSERT_TRUE (dialogShows ("Logout"));
    // Button 1 is Exit and is counted as one quit.
    press (1);
    EXPECT_EQ (quits, 1);
}

TEST_F (MainComponentStartupTest, QuittingWithDownloadsAsksAndExitWaitsForTheJobs)
{
    start (true);
    ASSERT_TRUE (Fixture::hideSignIn (*main));
    EXPECT_FALSE (main->isDownloading());

    product::Instance record;
    record.id = 7;
    record.displayName = "Corvel";
    record.family = "Alpha";
    record.category = "main";
    record.status = product::notInstalled;
    main->productManager.addProduct (std::move (record));
    {
        // The product is marked queued and added under queueLock, the lock guarding the manager's
        // queue, so isDownloading then sees a download in progress.
        const juce::ScopedLock lock (main->productManager.queueLock);
        auto& queued = main->productManager.getProduct (7);
        queued.activity = product::queued;
        main->productManager.queue.add ({ &queued, ProductManager::QueueEntry::download });
    }
    EXPECT_TRUE (main->isDownloading());

    // Each click on the close button asks; clicks while the question waits behind another, or is open, add none.
    main->showDialog ("Error", "Disk full", "OK", nullptr, false, {});
    ASSERT_TRUE (dialogShows ("Error"));
    main->askUserToQuit();
    main->askUserToQuit();
    runMessageLoopFor (50);
    EXPECT_EQ (main->getNumWaitingDialogs(), 1);
    press (0);
    ASSERT_TRUE (dialogShows ("Quit", "Downloads are currently in progress. Would you like to cancel and exit?"));
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "Continue", "Exit" }));
    // Asking while the question is already open adds nothing to the waiting list.
    main->askUserToQuit();
    runMessageLoopFor (50);
    EXPECT_EQ (main->getNumWaitingDialogs(), 0);

    // One Continue answers them all.
    press (0);
    runMessageLoopFor (200);
    EXPECT_FALSE (main->isDialogShowing());
    EXPECT_TRUE (main->isDownloading()) << "Continue keeps the downloads";
    EXPECT_EQ (systemQuits, 0);

    main->askUserToQuit();
    ASSERT_TRUE (dialogShows ("Quit"));
    // Exit empties the queue and asks the system to quit, which is counted once; the plain quit
    // hook is never called.
    press (1);
    EXPECT_FALSE (main->isDownloading());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return systemQuits == 1; }));
    EXPECT_EQ (quits, 0) << "the quit is asked again, and finds the queue empty";
}

/** A main component signed in at the stand-in service, with its session files cleared away afterwards. */
class SignedInMainComponentTest : public MainComponentStartupTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
        ASSERT_TRUE (standin.reset());
        Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());
        start (true);
        ASSERT_TRUE (Fixture::hideSignIn (*main));
        main->serverLogin.baseUrl = standin.baseUrl();

        bool done = false;
        main->serverLogin.loginWithCredentials ("ada@talmo.example", "right-password", {},
                                                [&] (Talmo::DownloadManager::DownloadResult) { done = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }, 20000));
        ASSERT_TRUE (main->serverLogin.lastError.empty()) << main->serverLogin.lastError;
        // The cookies file must exist, since the sign-out test checks that it is gone afterwards.
        ASSERT_TRUE (main->serverLogin.cookiesFile.existsAsFile());
    }

    // Runs before the destructor resets the component: jobs are stopped first, then the three
    // session files are removed and the certificate authority cleared.
    void TearDown() override
    {
        if (main != nullptr)
            main->productManager.stopAllJobs();
        for (const auto* name : { "credentials_nimbra.json", "cookies_nimbra.json", "avatar.png" })
            applicationDataFolder.getChildFile (name).deleteFile();
        Talmo::CurlManager::setCertificateAuthorityFile ({});
    }

    Talmo::Test::StandinService& standin = Talmo::Test::StandinService::shared();
};

TEST_F (SignedInMainComponentTest, SigningOutForgetsTheSessionBeforeSayingSo)
{
    // The service cannot be reached any more: its answer can decide nothing.
    main->serverLogin.baseUrl = "https://127.0.0.1:1";
    main->actionListenerCallback ("logout");
    ASSERT_TRUE (dialogShows ("Logout", "Logout successful."));

    EXPECT_FALSE (applicationDataFolder.getChildFile ("cookies_nimbra.json").exists());
    // A fresh login object on the same folder stands for the next start; -1 from loginWithCookies
    // is what the test expects when no session is left, while the user name is kept.
    Talmo::ServerLogin nextStart (applicationDataFolder, "nimbra", standin.baseUrl());
    EXPECT_EQ (nextStart.loginWithCookies ([] (Talmo::DownloadManager::DownloadResult) {}), -1)
        << "the next start shows the sign-in form";
    EXPECT_EQ (nextStart.username, "ada@talmo.example");
}

// Each case scripts a lasting catalogue reply, then a one-time failure; the test expects the
// failure to be served first and the catalogue on the retry, hence two more requests.
TEST_F (SignedInMainComponentTest, AFailedCatalogueIsShownAndCanBeAskedForAgain)
{
    const juce::String catalogue = R"({"families": ["A"], "familyNames": {"A": "Alpha"}, "categories": {"A": []},
                                       "data": {}})";
    struct Case
    {
        const char* failure;
        juce::String why;
    };
    const std::vector<Case> cases {
        { R"({"status": 503, "json": {"status": "error", "message": "Down for maintenance."}})",
          "Down for maintenance." },
        { R"({"fault": "reset"})", "Unable to connect to *talmo.example*." }, // no reply at all
        { R"({"status": 200, "body": "<html>Please log in to the proxy</html>"})",
          "The reply from *talmo.example* could not be read (HTTP 200)." }, // never "no products"
        { R"({"status": 503})", "The reply from *talmo.example* could not be read (HTTP 503)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failure);
        ASSERT_TRUE (standin.script (R"({"match": "/products/owned/", "replies": [{"json": )" + catalogue + "}]}"));
        ASSERT_TRUE (standin.script (R"({"match": "/products/owned/", "times": 1, "replies": [)"
                                     + juce::String (c.failure) + "]}"));
        const auto requestsBefore = standin.requests ("^/products/owned/").size();

        // The first page is shown before the load, so the loading screen's state can be checked
        // while the error is up.
        main->showPage (0);
        main->actionListenerCallback ("load_data");
        ASSERT_TRUE (dialogShows ("Error"));
        EXPECT_EQ (main->dialog.message,
                   c.why + "\n\nThe product catalog could not be loaded. Try again now, or later with \"Check for "
                           "updates\" in the account menu.");
        EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({ "Close", "Try again" }));
        // While the error is up the loading screen stays visible with its failure text and without
        // the spinner.
        EXPECT_TRUE (main->loadingScreen.isVisible());
        EXPECT_EQ (main->loadingScreen.getText(), "The product catalog could not be loaded.");
        EXPECT_FALSE (main->loadingScreen.spinner.isVisible());

        // Button 1 is "Try again": the catalogue is loaded again, one page is built and the
        // loading text changes.
        press (1);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return main->pages.size() == 1; }, 20000));
        EXPECT_EQ (standin.requests ("^/products/owned/").size(), requestsBefore + 2);
        EXPECT_NE (main->loadingScreen.getText(), "The product catalog could not be loaded.");
        runMessageLoopFor (200);
        EXPECT_FALSE (main->isDialogShowing() && main->dialog.title == "Error");
    }
}

TEST_F (MainComponentStartupTest, SigningInOrOutAndLoadingWaitUntilTheStartUpReachesTheSignIn)
{
    // Builds the account menu afresh each time and maps each item's text to whether it is enabled,
    // skipping separators.
    const auto enabledEntries = [this]
    {
        std::map<juce::String, bool> entries;
        const auto menu = AccountMenu::create (*main);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (!it.getItem().isSeparator)
                entries[it.getItem().text] = it.getItem().isEnabled;
        return entries;
    };

    start (false);
    ASSERT_TRUE (dialogShows ("EULA"));
    auto entries = enabledEntries();
    EXPECT_FALSE (entries["Check for updates"]);
    EXPECT_FALSE (entries["Log out"]);
    EXPECT_TRUE (entries["Show user manual"]);
    EXPECT_TRUE (entries["Show version history"]);
    EXPECT_TRUE (entries["Show Licensing Information"]);

    // Whoever sends them, they do nothing yet: no "Logout successful.", no form, no catalogue load.
    for (const char* message : { "logout", "show_login", "load_data" })
        main->actionListenerCallback (message);
    runMessageLoopFor (300);
    EXPECT_EQ (main->dialog.title, "EULA");
    // No dialog may be queued behind the agreement, such as a "Logout successful." from the
    // ignored logout.
    EXPECT_EQ (main->getNumWaitingDialogs(), 0);
    EXPECT_FALSE (isSignInFormShown (*main));
    EXPECT_TRUE (main->avatar.getTooltip().isEmpty()) << "the catalogue was asked for";

    // Accepted: the start-up reaches the sign-in, and from then on they act.
    main->eulaCheckbox.setToggleState (true, juce::dontSendNotification);
    // Accepting lets the start-up reach the form; from then on the menu offers the update check
    // and the sign-out.
    press (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return isSignInFormShown (*main); }));
    entries = enabledEntries();
    EXPECT_TRUE (entries["Check for updates"]);
    EXPECT_TRUE (entries["Log out"]);
}
} // namespace
