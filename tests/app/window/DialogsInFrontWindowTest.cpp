// The program's dialogs on its two hosts, on a real display: a version history lies on the window, every other
// dialog on the main component, which the window's dialogs cover. Whichever came first, the dialog drawn in front
// takes the clicks and the keys, and the one it covers comes in front, guarded, when it closes.
#include "app/Controller.h"
#include "app/MainComponentFixture.h"
#include "app/NimbraApplication.h"
#include "core/CurlManager.h"
#include "support/StandinService.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::xdotool;

namespace
{
using Window = NimbraApplication::MainWindow;

/** A click where a hand would give it: the pointer moves there, rests a moment, and the button goes down and up. */
bool clickOnScreen (juce::Point<int> at)
{
    if (!xdotool ({"mousemove", juce::String (at.x), juce::String (at.y)}))
        return false;
    runMessageLoopFor (300);
    return xdotool ({"click", "1"});
}

class DialogsInFrontWindowTest : public ::testing::Test
{
protected:
    DialogsInFrontWindowTest()
    {
        Talmo::Test::MainComponentFixture::clearSettings();
        window = std::make_unique<Window> ("Talmo Nimbra 3.1.3", lookAndFeel);
        window->setBounds (20, 20, 1200, 800);
        main = dynamic_cast<MainComponent*> (window->getContentComponent());
        Talmo::Test::MainComponentFixture::hideSignIn (*main);
    }

    ~DialogsInFrontWindowTest() override
    {
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        Talmo::CurlManager::setCertificateAuthorityFile ({});
    }

    GUI_LookAndFeel lookAndFeel;
    std::unique_ptr<Window> window;
    MainComponent* main = nullptr;
};

TEST_F (DialogsInFrontWindowTest, TheVersionHistoryAndAnErrorAreAnsweredInTheOrderTheyAreSeen)
{
    ASSERT_NE (main, nullptr);
    auto& standin = Talmo::Test::StandinService::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
    ASSERT_TRUE (standin.reset());
    Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());
    const auto request =
        juce::URL (standin.url ("/version/")).withParameter ("family", "nimbra").withParameter ("version", "3.1.3");
    const auto style = Controller::dialogMarkdownStyle (*main);
    // A product's version history lies on the window, as the controller shows it.

    // Whoever has the keyboard before any dialog gets it back when the last one closes.
    auto& before = main->avatar;
    ASSERT_TRUE (runMessageLoopUntil ([&before] { return before.isShowing(); }));

    // The error's guard runs on a clock of the test, so that whether it takes answers does not hang on timing (it
    // still waits for the window to handle what the display sent it, a turn of the message loop).
    auto& error = main->dialog;
    double errorClock = 0.0;
    error.clock = [&errorClock] { return errorClock; };

    struct Case
    {
        const char* name;
        bool historyFirst;
        bool historyByClick; // else by Return
    };
    const Case cases[] = {
        {"history, then the error; the history's OK clicked", true, true},
        {"history, then the error; Return", true, false},
        {"error, then the history; the history's OK clicked", false, true},
        {"error, then the history; Return", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        before.grabKeyboardFocus();
        ASSERT_TRUE (runMessageLoopUntil ([&before] { return before.hasKeyboardFocus (false); }));

        std::weak_ptr<Talmo::ModalDialog> history;
        const auto errorArrives = [&]
        {
            main->errorOccurred ("Failed to download \"Corvel\".");
            return runMessageLoopUntil ([&] { return main->isDialogShowing(); });
        };
        if (c.historyFirst)
        {
            history = Controller::showVersionHistory (*window, *window, request, style);
            ASSERT_TRUE (errorArrives());
        }
        else
        {
            ASSERT_TRUE (errorArrives());
            errorClock += Talmo::Modal::answerGuardMs;
            ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (error));
            history = Controller::showVersionHistory (*window, *window, request, style);
        }
        auto shown = history.lock();
        ASSERT_NE (shown, nullptr);
        ASSERT_EQ (shown->title, "Version History");

        // The error lies under the history: long past its guard, it takes nothing and does not have the keyboard.
        errorClock += 10 * Talmo::Modal::answerGuardMs;
        ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (*shown)) << "the history in front takes no answer";
        EXPECT_FALSE (error.isTakingAnswers());
        EXPECT_TRUE (shown->hasKeyboardFocus (true));
        EXPECT_FALSE (error.hasKeyboardFocus (true));

        const auto okOfHistory = shown->dialogButtons[0].getScreenBounds().getCentre();
        shown.reset(); // the dialog holds itself until it is answered
        ASSERT_TRUE (c.historyByClick ? clickOnScreen (okOfHistory) : xdotool ({"key", "Return"}));
        ASSERT_TRUE (runMessageLoopUntil ([&history] { return history.expired(); }, 5000))
            << "the history was not answered";
        ASSERT_TRUE (main->isDialogShowing()) << "the error was answered unseen";

        // Uncovered, the error has the keyboard and waits the guard time before a key answers it.
        EXPECT_TRUE (error.hasKeyboardFocus (true));
        EXPECT_FALSE (error.isTakingAnswers());
        ASSERT_TRUE (xdotool ({"key", "Return"}));
        runMessageLoopFor (200);
        EXPECT_TRUE (main->isDialogShowing()) << "a Return inside the guard time answered the error";

        errorClock += Talmo::Modal::answerGuardMs;
        ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (error));
        ASSERT_TRUE (xdotool ({"key", "Return"}));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return !main->isDialogShowing(); }, 5000))
            << "the error was not answered";
        EXPECT_TRUE (before.hasKeyboardFocus (false));
        EXPECT_TRUE (Talmo::Modal::openModals.isEmpty());
    }
    error.clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
}
} // namespace
