/*
 * Tests the main component's dialog service. A single modal dialog shows one request at a time,
 * and the others wait in order. showDialog returns a request number that hideDialog later uses to
 * take away that request and no other. Dialogs without buttons are progress notices: a later
 * request may take their place, and one ended before it showed never appears. Questions are never
 * replaced. A skipped request is answered through the message loop without showing. Input is
 * ignored until a dialog has been in front for Talmo::Modal::answerGuardMs, by a clock the tests
 * replace to control time.
 */
#include "app/MainComponentFixture.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

namespace
{
class DialogServiceTest : public ::testing::Test, public Talmo::Test::MainComponentFixture
{
protected:
    // Built in the constructor, so each test starts with a fresh main component and an empty
    // queue.
    DialogServiceTest() { createMain(); }
};

// Captions are split at "|" and trimmed. A skipped question is answered with the index of the last
// button, or -1 when there are none. The layout values are fixed here as well.
TEST_F (DialogServiceTest, CaptionsAreSplitAtBarsAndTheLastIsTheAnswerOfASkip)
{
    struct Case
    {
        const char* buttons;
        juce::StringArray shown;
        int skippedAnswer;
    };
    const std::vector<Case> cases {
        { " Continue | Exit ", { "Continue", "Exit" }, 1 },
        { "OK", { "OK" }, 0 },
        { "", {}, -1 },
        { " Keep | Uninstall ", { "Keep", "Uninstall" }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.buttons);
        const int request = main->showDialog ("Title", "Message", c.buttons, nullptr, false, {});
        ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isDialogShowing(); }));
        EXPECT_EQ (main->dialog.buttonTexts, c.shown);
        EXPECT_EQ (main->dialog.insets, juce::BorderSize<int> (120, 80, 36, 80));
        EXPECT_EQ (main->dialog.buttonHeight, 35);
        EXPECT_EQ (main->dialog.buttonMargin, 36);
        // A dialog with no buttons cannot be pressed, so its request number closes it.
        if (c.shown.isEmpty())
            main->hideDialog (request);
        else
            press (0);
        EXPECT_FALSE (main->isDialogShowing());

        int answer = -99;
        // The same request with skip set: the callback must wait for the message loop, never
        // running inside showDialog.
        main->showDialog ("Title", "Message", c.buttons, [&answer] (int index) { answer = index; }, true, {});
        EXPECT_EQ (answer, -99) << "a skipped question is answered after the caller has returned";
        ASSERT_TRUE (runMessageLoopUntil ([&] { return answer != -99; }));
        EXPECT_EQ (answer, c.skippedAnswer);
        EXPECT_FALSE (main->isDialogShowing());
    }
}

// Only exact "{key}" matches are replaced, so "{Name}" stays and keys absent from the message do
// nothing. The title is shown as given.
TEST_F (DialogServiceTest, PlaceholdersAreReplacedInTheMessageOnly)
{
    struct Case
    {
        const char* message;
        MainComponent::Placeholders placeholders;
        const char* expected;
    };
    const std::vector<Case> cases {
        { "Delete {name}? {name} will be gone.", { { "name", "Alpha" } }, "Delete Alpha? Alpha will be gone." },
        { "Nothing to fill", { { "size", "3 GB" } }, "Nothing to fill" },
        { "Keep {Name} and {name}", { { "name", "Beta" } }, "Keep {Name} and Beta" },
        { "{num} files in {file}", { { "num", "4" }, { "file", "a.zip" } }, "4 files in a.zip" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        EXPECT_EQ (MainComponent::substitutePlaceholders (c.message, c.placeholders), juce::String (c.expected));
    }

    main->showDialog ("{name}", "Install {name}?", "OK", nullptr, false, { { "name", "Gamma" } });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isDialogShowing(); }));
    EXPECT_EQ (main->dialog.title, "{name}");
    EXPECT_EQ (main->dialog.message, "Install Gamma?");
}

TEST_F (DialogServiceTest, AnOpenQuestionIsNeverReplacedAndLaterRequestsFollowInOrder)
{
    std::vector<juce::String> answers;
    main->showDialog ("Setup", "Reconnect?", " Quit | Reset ", [&] (int i) { answers.push_back ("Setup " + juce::String (i)); },
                      false, {});
    // A progress notice queued behind a question; its number lets it be removed while it waits.
    const int firstRun = main->showDialog ("First Run", "Preparing", "", nullptr, false, {});
    main->showDialog ("Error", "Broken", "OK", [&] (int i) { answers.push_back ("Error " + juce::String (i)); }, false,
                      {});
    runMessageLoopFor (50);

    EXPECT_TRUE (showing ("Setup"));
    // Setup is a question and stays in front, so both later requests are waiting.
    EXPECT_EQ (main->getNumWaitingDialogs(), 2);

    // The progress dialog that waits behind the question ends before it was ever shown.
    main->hideDialog (firstRun);
    EXPECT_TRUE (showing ("Setup"));
    EXPECT_EQ (main->getNumWaitingDialogs(), 1);

    // Answering Setup with its second button lets the queue move on to the Error question.
    press (1);
    EXPECT_EQ (answers, (std::vector<juce::String> { "Setup 1" }));
    EXPECT_TRUE (waitForDialog ("Error"));

    press (0);
    EXPECT_EQ (answers, (std::vector<juce::String> { "Setup 1", "Error 0" }));
    EXPECT_FALSE (main->isDialogShowing());
    EXPECT_FALSE (main->dialog.isVisible());

    // A question that someone else closed holds nothing up: the next request shows what waited, in order.
    main->showDialog ("First", "1", "OK", nullptr, false, {});
    main->showDialog ("Second", "2", "OK", nullptr, false, {});
    runMessageLoopFor (30);
    EXPECT_TRUE (showing ("First"));
    main->dialog.hide();
    // Showing a request is what moves the queue on: Second comes forward and Third waits.
    main->showDialog ("Third", "3", "OK", nullptr, false, {});
    runMessageLoopFor (30);
    EXPECT_TRUE (showing ("Second"));
    EXPECT_EQ (main->getNumWaitingDialogs(), 1);
}

// Two inputs given before the first answer has been delivered both land on the Delete question.
// The second must be dropped, not carried over to the Uninstall question that appears next.
TEST_F (DialogServiceTest, InputGivenForOneQuestionNeverAnswersTheNext)
{
    // Return, Return, or two clicks on the default button: both reach the first question before its answer is
    // delivered, while an uninstall question waits behind it.
    struct Case
    {
        const char* name;
        std::function<void (Talmo::ModalDialog&)> give;
    };
    const std::vector<Case> cases {
        { "Return", [] (Talmo::ModalDialog& d) { d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); } },
        { "click", [] (Talmo::ModalDialog& d) { d.dialogButtons[1].triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::String> answers;
        const auto answer = [&answers] (const char* question)
        { return [&answers, question] (int i) { answers.push_back (question + juce::String (i)); }; };
        main->showDialog ("Delete", "Delete the cache?", " No | Yes ", answer ("delete "), false, {});
        main->showDialog ("Uninstall", "Uninstall Alpha?", " Keep | Uninstall ", answer ("uninstall "), false, {});
        ASSERT_TRUE (waitForDialog ("Delete"));
        // Waits until the guard time has passed, so the first input is accepted.
        ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (main->dialog));

        c.give (main->dialog);
        c.give (main->dialog);
        ASSERT_TRUE (waitForDialog ("Uninstall"));
        runMessageLoopFor (100);
        EXPECT_EQ (answers, (std::vector<juce::String> { "delete 1" }));
        EXPECT_TRUE (showing ("Uninstall"));

        // Input given once it has been shown for a moment answers it.
        ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (main->dialog));
        c.give (main->dialog);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return answers.size() == 2; }));
        EXPECT_EQ (answers, (std::vector<juce::String> { "delete 1", "uninstall 1" }));
        EXPECT_FALSE (main->isDialogShowing());
    }
}

// All four gaps are dropped, up to 300 ms, so the guard is longer than that. After the second
// press, the clock moves by answerGuardMs - gap, which puts the third press exactly answerGuardMs
// after Uninstall appeared. It is accepted, so the guard ends at that point, inclusive.
TEST_F (DialogServiceTest, AQuickSecondPressNeverAnswersTheNextQuestion)
{
    // A double Return or a double click: the first press answers a question, the next one in the queue appears at
    // once, and the second press follows after the gap. The dialog's clock is the test's: the real time the loop
    // takes counts for nothing.
    double now = 1000.0;
    main->dialog.clock = [&now] { return now; };
    const auto returnKey = juce::KeyPress (juce::KeyPress::returnKey);
    struct Press
    {
        const char* name;
        std::function<void (Talmo::ModalDialog&)> give; // on the default button, "Yes" and "Uninstall"
    };
    const std::vector<Press> presses {
        { "Return", [returnKey] (Talmo::ModalDialog& d) { d.keyPressed (returnKey); } },
        { "Return on the focused button",
          [returnKey] (Talmo::ModalDialog& d) { static_cast<juce::Component&> (d.dialogButtons[1]).keyPressed (returnKey); } },
        { "click",
          [] (Talmo::ModalDialog& d)
          {
              juce::Component& button = d.dialogButtons[1];
              // A mouse down and up at the button's centre, closer to a real click than
              // triggerClick.
              const auto event = Talmo::Test::mouseEventAt (button, button.getLocalBounds().getCentre().toFloat());
              button.mouseDown (event);
              button.mouseUp (event);
          } },
    };

    for (const auto& press : presses)
        for (const double gap : { 20.0, 60.0, 120.0, 300.0 })
        {
            SCOPED_TRACE (juce::String (press.name) + " " + juce::String (gap) + " ms apart");
            std::vector<juce::String> answers;
            const auto answer = [&answers] (const char* question)
            { return [&answers, question] (int i) { answers.push_back (question + juce::String (i)); }; };
            main->showDialog ("Delete", "Delete the cache?", " No | Yes ", answer ("delete "), false, {});
            main->showDialog ("Uninstall", "Are you sure you want to uninstall *Alpha*?", " Keep | Uninstall ",
                              answer ("uninstall "), false, {});
            ASSERT_TRUE (waitForDialog ("Delete"));
            // Moves the clock well past the guard, as if the question had been read, so the first
            // press counts.
            now += Talmo::Modal::answerGuardMs + 2000.0; // read, then answered

            press.give (main->dialog);
            ASSERT_TRUE (waitForDialog ("Uninstall"));
            now += gap;
            press.give (main->dialog);
            runMessageLoopFor (50);
            EXPECT_EQ (answers, (std::vector<juce::String> { "delete 1" }));
            ASSERT_TRUE (showing ("Uninstall")) << "the second press was dropped, not kept";
            runMessageLoopFor (50);
            EXPECT_EQ (answers.size(), 1u);

            // Once it has been shown for the guard time, the same press answers it.
            now += Talmo::Modal::answerGuardMs - gap;
            press.give (main->dialog);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return answers.size() == 2; }));
            EXPECT_EQ (answers, (std::vector<juce::String> { "delete 1", "uninstall 1" }));
            EXPECT_FALSE (main->isDialogShowing());
        }
}

// Uncovering the sign-in form restarts its guard. Return at 60 ms and at answerGuardMs - 1 after
// the error went submits nothing and leaves the form enabled. Return at exactly answerGuardMs
// submits once.
TEST_F (DialogServiceTest, TheSignInFormUncoveredByAnAnsweredErrorIsGuardedAgain)
{
    // An error over the sign-in form, answered by a double Return: the second press reaches the form, shown long
    // before, and must not send it again unseen.
    double now = 1000.0;
    main->dialog.clock = [&now] { return now; };
    main->loginForm.clock = [&now] { return now; };
    int submissions = 0;
    main->loginForm.onSubmit = [&submissions] { ++submissions; };
    main->loginForm.emailField.editor.setText ("ada@talmo.example", false);
    main->loginForm.show (*main);
    main->loginForm.passwordField.editor.setText ("correct horse", false);
    main->showDialog ("Error", "Unable to connect", "OK", nullptr, false, {});
    ASSERT_TRUE (waitForDialog ("Error"));
    now += Talmo::Modal::answerGuardMs + 2000.0;

    const auto returnKey = juce::KeyPress (juce::KeyPress::returnKey);
    main->dialog.keyPressed (returnKey);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return !main->isDialogShowing(); }));
    // Time of uncovering; the form's guard is measured from here, not from when the form was first
    // shown.
    const double uncovered = now;
    for (const double gap : { 60.0, Talmo::Modal::answerGuardMs - 1.0 })
    {
        SCOPED_TRACE (juce::String (gap) + " ms after the error went");
        now = uncovered + gap;
        main->loginForm.keyPressed (returnKey);
        runMessageLoopFor (30);
        EXPECT_EQ (submissions, 0);
        EXPECT_TRUE (main->loginForm.isEnabled());
    }

    now = uncovered + Talmo::Modal::answerGuardMs;
    main->loginForm.keyPressed (returnKey);
    ASSERT_TRUE (runMessageLoopUntil ([&submissions] { return submissions > 0; }));
    EXPECT_EQ (submissions, 1);
    // Hidden so the form does not stay over later tests.
    main->loginForm.hide();
}

// The licence notices and the agreement share one markdown viewer. Whichever shows first keeps its
// text and state until it is closed, and the other waits.
TEST_F (DialogServiceTest, TheLicencesKeepTheirTextWhileTheAgreementWaitsBehindThem)
{
    main->showLicensingInformation();
    ASSERT_TRUE (waitForDialog ("Licensing Information"));
    const auto licences = main->markdownViewer.getContent().markdown;
    ASSERT_TRUE (licences.isNotEmpty());
    ASSERT_NE (licences, MainComponent::eulaText());

    // The start-up reaches the agreement while the licences are open: it waits, and leaves the viewer alone.
    main->eulaPending = true;
    main->handleAsyncUpdate();
    runMessageLoopFor (50);
    EXPECT_TRUE (showing ("Licensing Information"));
    EXPECT_EQ (main->markdownViewer.getContent().markdown, licences);
    EXPECT_EQ (main->markdownViewer.getTitle(), "Licensing Information");

    press (0);
    ASSERT_TRUE (waitForDialog ("EULA"));
    EXPECT_EQ (main->markdownViewer.getContent().markdown, MainComponent::eulaText());
    EXPECT_EQ (main->markdownViewer.getTitle(), "End User License Agreement");
    EXPECT_FALSE (main->eulaCheckbox.getToggleState());

    // Opened again over the agreement, the licences wait in turn: the agreement keeps its text and its ticked box.
    main->eulaCheckbox.setToggleState (true, juce::dontSendNotification);
    main->showLicensingInformation();
    runMessageLoopFor (50);
    EXPECT_TRUE (showing ("EULA"));
    EXPECT_EQ (main->markdownViewer.getContent().markdown, MainComponent::eulaText());
    EXPECT_TRUE (main->eulaCheckbox.getToggleState());
}

// A progress notice gives way to a later one or to a question. Hiding a replaced notice by its
// number does not close what stands in front of it.
TEST_F (DialogServiceTest, AProgressDialogIsReplacedAndItsHideClosesOnlyItself)
{
    const int install = main->showDialog ("Install", "Installing Alpha", "", nullptr, false, {});
    runMessageLoopFor (20);
    EXPECT_TRUE (showing ("Install"));

    // A later progress dialog takes its place, as does a question.
    const int moving = main->showDialog ("Move Content", "Moving", "", nullptr, false, {});
    runMessageLoopFor (20);
    EXPECT_TRUE (showing ("Move Content"));

    int answer = -1;
    main->showDialog ("Error", "Broken", "OK", [&answer] (int i) { answer = i; }, false, {});
    runMessageLoopFor (20);
    EXPECT_TRUE (showing ("Error"));

    // The owners of the replaced dialogs hide them: the question stays.
    main->hideDialog (install);
    main->hideDialog (moving);
    EXPECT_TRUE (showing ("Error"));

    press (0);
    EXPECT_EQ (answer, 0);

    // With nothing in front of it, the owner's hide closes its dialog.
    const int again = main->showDialog ("Setup", "Creating library folders", "", nullptr, false, {});
    runMessageLoopFor (20);
    EXPECT_TRUE (showing ("Setup"));
    main->hideDialog (again);
    EXPECT_FALSE (main->dialog.isVisible());
}

// Each kind of progress notice, begun and ended straight away, must never appear. Afterwards the
// dialog holds no components, and the next question works.
TEST_F (DialogServiceTest, AProgressDialogEndedBeforeItShowedNeverComes)
{
    // Each dialog without buttons that the program takes away itself, begun and ended as its job does it.
    auto& manager = main->productManager;
    int setupRequest = 0;
    struct Case
    {
        const char* title;
        std::function<void()> start, end;
    };
    const std::vector<Case> cases {
        { "First Run", [&] { manager.sendActionMessage ("firstrun:start"); },
          [&] { manager.sendActionMessage ("firstrun:end"); } },
        { "Install", [&] { manager.sendActionMessage ("install:start:Corvel Strings"); },
          [&] { manager.sendActionMessage ("install:finished"); } },
        { "Move Content", [&] { manager.sendTaskState (Task::moveContent, State::started, 0.0f); },
          [&] { manager.sendTaskState (Task::moveContent, State::finished, 1.0f); } },
        { "Setup", [&] { setupRequest = main->showDialog ("Setup", "Creating library folders", "", nullptr, false, {}); },
          [&] { main->hideDialog (setupRequest); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);

        // Back to back, from a job's thread: the end is on the message queue before the dialog is.
        std::thread job ([&c] { c.start(); c.end(); });
        job.join();
        runMessageLoopFor (100);
        EXPECT_FALSE (main->isDialogShowing()) << main->dialog.title;
        EXPECT_TRUE (main->dialog.components.empty());

        // Apart: the dialog comes, then goes.
        c.start();
        ASSERT_TRUE (waitForDialog (c.title));
        c.end();
        runMessageLoopFor (100);
        EXPECT_FALSE (main->isDialogShowing());
        EXPECT_TRUE (main->dialog.components.empty());
    }

    // Nothing stays behind to hold the window: the next question shows and is answered.
    int answer = -1;
    main->showDialog ("Error", "Broken", "OK", [&answer] (int index) { answer = index; }, false, {});
    ASSERT_TRUE (waitForDialog ("Error"));
    press (0);
    EXPECT_EQ (answer, 0);
    EXPECT_FALSE (main->isDialogShowing());
}

TEST_F (DialogServiceTest, ARequestChangesTheDialogOnlyWhileItShows)
{
    // Looks for a component in the dialog's list of added components; holding it is what a shown
    // request adds.
    const auto holds = [this] (juce::Component* extra)
    {
        for (const auto& [component, owned] : main->dialog.components)
            if (component == extra)
                return true;
        return false;
    };
    const juce::BorderSize<int> plain (120, 80, 36, 80);

    // The licence notices asked for while a question is open wait behind it, and so do their viewer and margins.
    main->showDialog ("Uninstall", "Uninstall Alpha?", " Keep | Uninstall ", nullptr, false, {});
    main->showLicensingInformation();
    runMessageLoopFor (50);
    ASSERT_TRUE (showing ("Uninstall"));
    EXPECT_FALSE (holds (&main->markdownViewer));
    EXPECT_EQ (main->dialog.onLayout, nullptr);
    EXPECT_EQ (main->dialog.insets, plain);

    press (0);
    ASSERT_TRUE (waitForDialog ("Licensing Information"));
    EXPECT_TRUE (holds (&main->markdownViewer));
    EXPECT_EQ (main->markdownViewer.getParentComponent(), &main->dialog);
    // The licence dialog uses wider insets than a plain question, and they come with it only once
    // it shows.
    EXPECT_EQ (main->dialog.insets, juce::BorderSize<int> (90, 50, 50, 50));

    press (0);
    EXPECT_FALSE (holds (&main->markdownViewer));
    EXPECT_EQ (main->dialog.onLayout, nullptr);

    // An error that takes the place of the content move's progress shows without its bar; the bar comes back with
    // the move's own dialog only.
    main->taskStateChanged (Task::moveContent, State::started, 0.0f);
    runMessageLoopFor (30);
    ASSERT_TRUE (showing ("Move Content"));
    EXPECT_TRUE (holds (&main->progressBar));
    main->errorOccurred ("Disk full");
    runMessageLoopFor (30);
    ASSERT_TRUE (showing ("Error"));
    EXPECT_FALSE (holds (&main->progressBar));
    EXPECT_NE (main->progressBar.getParentComponent(), &main->dialog);
    EXPECT_EQ (main->dialog.insets, plain);
    main->taskStateChanged (Task::moveContent, State::finished, 1.0f);
    EXPECT_TRUE (showing ("Error"));
    EXPECT_FALSE (holds (&main->progressBar));
}

// A confirmation is skipped only when the named setting is stored as false. A missing setting,
// true, a null key or an empty key all ask. A skipped confirmation answers 1, the last button,
// which is the one that goes ahead.
TEST_F (DialogServiceTest, ConfirmationsAreSkippedOnlyWhenTheSettingIsOff)
{
    juce::Component child;
    main->addChildComponent (child);

    struct Case
    {
        const char* name;
        juce::var stored; // void: not stored at all
        const char* key;
        bool asked;
    };
    const std::vector<Case> cases {
        { "missing", {}, "/confirmDestructive", true },
        { "true", true, "/confirmDestructive", true },
        { "false", false, "/confirmDestructive", false },
        { "no key", false, nullptr, true },
        { "empty key", false, "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A void value stands for a setting never stored, so the settings are cleared.
        if (c.stored.isVoid())
            mainSettings->clear();
        else
            mainSettings->set<bool> ("/confirmDestructive", static_cast<bool> (c.stored));

        int answer = -99;
        MainComponent::showConfirmation (&child, "Uninstall", "Uninstall {name}?", " Keep | Uninstall ",
                                         [&answer] (int i) { answer = i; }, c.key, { { "name", "Alpha" } });
        runMessageLoopFor (30);
        if (c.asked)
        {
            EXPECT_TRUE (showing ("Uninstall"));
            EXPECT_EQ (main->dialog.message, "Uninstall Alpha?");
            EXPECT_EQ (answer, -99);
            press (0);
            EXPECT_EQ (answer, 0);
        }
        else
        {
            EXPECT_FALSE (main->isDialogShowing());
            EXPECT_EQ (answer, 1);
        }
    }
}

// The static entries find a main component among the parents of the component they are given. One
// with no such parent, or a null, drops the request, and its callback never runs.
TEST_F (DialogServiceTest, StaticEntriesReachOnlyAnEnclosingMainComponent)
{
    juce::Component outer, inner;
    outer.addChildComponent (inner);
    main->addChildComponent (outer);

    MainComponent::showErrorFrom (&inner, "Disk full");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isDialogShowing(); }));
    EXPECT_TRUE (showing ("Error"));
    EXPECT_EQ (main->dialog.message, "Disk full");
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray { "OK" });
    press (0);

    juce::Component orphan;
    bool called = false;
    MainComponent::showDialogFrom (&orphan, "Lost", "Nobody", "OK", [&called] (int) { called = true; }, true, {});
    MainComponent::showDialogFrom (nullptr, "Lost", "Nobody", "OK", [&called] (int) { called = true; }, true, {});
    runMessageLoopFor (30);
    EXPECT_FALSE (called);
    EXPECT_FALSE (main->isDialogShowing());
}

// A skipped request posts its answer for later; destroying the component first means the callback
// never runs.
TEST_F (DialogServiceTest, RequestsStillPostedWhenTheComponentGoesAreDropped)
{
    bool called = false;
    main->showDialog ("Late", "Late", "OK", [&called] (int) { called = true; }, true, {});
    main.reset();
    runMessageLoopFor (30);
    EXPECT_FALSE (called);
}
} // namespace
