// Modals, the dialog, the editors and the sign-in form on a real window: where the keyboard focus goes and comes
// back, keys travelling from a field to its form, a Return held on the keyboard (and let go in another program),
// clicks outside an editor, and the saved support file.
#include <gtest/gtest.h>

#include "ToolkitWindow.h"
#include "core/Logging.h"
#include "core/LoggingWindow.h"
#include "core/platform/KeyRepeat.h"
#include "core/platform/ReturnKeys.h"
#include "core/platform/SpecialFolders.h"
#include "support/window/ForeignWindow.h"
#include "support/window/KeymapNotices.h"
#include "support/window/ScopedKeyRepeat.h"
#include "toolkit/IconTextEditor.h"
#include "toolkit/ModalDialog.h"
#include "toolkit/ModalLogin.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
using Talmo::Test::mouseEventAt;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::ToolkitWindow;
using Talmo::Test::xdotool;

struct Panel : Talmo::Modal
{
    Panel() { setSize (200, 150); }
};

struct ModalWindow : ::testing::Test
{
    Talmo::LookAndFeel lf;
    std::unique_ptr<ToolkitWindow> window;
    juce::TextEditor x;

    void SetUp() override
    {
        if (!Talmo::Test::hasDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<ToolkitWindow> (lf, juce::Rectangle<int> (100, 100, 1100, 700));
        window->addAndMakeVisible (x);
        x.setBounds (20, 20, 200, 30);
        ASSERT_TRUE (window->waitUntilShowing());
        ASSERT_TRUE (ToolkitWindow::focus (x)) << "the window did not get the keyboard focus";
    }

    void TearDown() override
    {
        if (window != nullptr)
            window->removeAllChildren();
        window.reset();
    }

    /** Sends a key the way the window's peer does: to the focused component, then up its parents. */
    bool press (const juce::KeyPress& key)
    {
        auto* peer = window->getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }
};

TEST_F (ModalWindow, FocusComesBackOnlyWhenTheFirstOfAStackCloses)
{
    Panel a, b;
    a.show (*window);
    EXPECT_TRUE (a.hasKeyboardFocus (false));
    EXPECT_EQ (a.previousFocus.get(), &x);

    b.show (*window);
    EXPECT_TRUE (b.hasKeyboardFocus (false));
    EXPECT_EQ (b.previousFocus.get(), nullptr);

    b.hide();
    a.grabKeyboardFocus();
    a.hide();
    EXPECT_TRUE (x.hasKeyboardFocus (false));
}

TEST_F (ModalWindow, AFocusTargetDeletedMeanwhileIsSkipped)
{
    auto doomed = std::make_unique<juce::TextEditor>();
    window->addAndMakeVisible (*doomed);
    doomed->setBounds (20, 60, 200, 30);
    ASSERT_TRUE (ToolkitWindow::focus (*doomed));

    Panel a;
    a.show (*window);
    doomed.reset();
    a.hide();
    EXPECT_EQ (a.previousFocus.get(), nullptr);
    EXPECT_TRUE (Talmo::Modal::openModals.isEmpty());
}

TEST_F (ModalWindow, AnEditorInsideThePanelKeepsTheFocusAcrossAHostResize)
{
    Panel a;
    juce::TextEditor inside;
    a.addAndMakeVisible (inside);
    inside.setBounds (10, 10, 100, 30);
    a.show (*window);
    ASSERT_TRUE (ToolkitWindow::focus (inside));

    window->setSize (900, 650);
    EXPECT_TRUE (inside.hasKeyboardFocus (false));
    EXPECT_EQ (a.getPosition(), juce::Point<int> (350, 250));
    a.removeChildComponent (&inside);
    a.hide();
}

TEST_F (ModalWindow, DialogFocusesItsFirstFocusableExtraAndKeepsItOnResize)
{
    Talmo::ModalDialog dialog ("Choose", "Pick a format", {"Cancel", "OK"});
    juce::Label notFocusable;
    notFocusable.setSize (100, 20);
    dialog.addComponent (&notFocusable, true);
    auto* box = dialog.addComboBox ("format", {"Wave", "Flac"}, 200, 30);
    box->setWantsKeyboardFocus (true);

    int result = -1;
    dialog.show (*window, [&result] (int index) { result = index; });
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (dialog));
    EXPECT_TRUE (box->hasKeyboardFocus (true));

    window->setSize (1000, 650);
    EXPECT_TRUE (box->hasKeyboardFocus (true));
    EXPECT_EQ (dialog.getParentComponent()->getBounds(), window->getLocalBounds());

    // Return on the panel clicks the last button (a combo box keeps Return for its own list).
    ASSERT_TRUE (ToolkitWindow::focus (dialog));
    ASSERT_TRUE (press (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (runMessageLoopUntil ([&result] { return result >= 0; }));
    EXPECT_EQ (result, 1);
    EXPECT_TRUE (x.hasKeyboardFocus (false));
}

/** Presses and releases of either key that reaches the window as Return; the last release is heard before it goes,
    so that the tests after it find the key up. */
struct HeldKey
{
    const char* name; // as xdotool names it

    bool down() const { return xdotool ({"keydown", name}); }
    bool up() const { return xdotool ({"keyup", name}); }
    bool tap() const { return xdotool ({"key", name}); }

    ~HeldKey()
    {
        xdotool ({"keyup", name});
        runMessageLoopUntil ([] { return !Talmo::isAnyReturnKeyDown(); });
    }
};

TEST_F (ModalWindow, AReturnHeldOnTheKeyboardAnswersNothingUntilLetGo)
{
    // Return or the keypad's Enter goes down on the window before the dialog shows, or 150 ms after it, inside the
    // guard, where the press answers nothing, and stays down for seconds, past the guard time, while the display
    // repeats it as it does for a person (the program has it report the repeats as presses only). A press made inside
    // the guard may also reach the window only after it, from a message thread held up meanwhile. Only a new press
    // answers, at once.
    Talmo::Test::ScopedKeyRepeat keyRepeat;
    ASSERT_EQ (keyRepeat.whyNotRepeating (2000), juce::String());
    ASSERT_TRUE (Talmo::reportHeldKeysAsPressesOnly());

    enum When
    {
        beforeShown,
        insideTheGuard,
        insideTheGuardHandledAfterIt
    };
    struct Case
    {
        const char* key;
        When when;
    };
    const Case cases[] = {
        {"Return", beforeShown},   {"Return", insideTheGuard},   {"Return", insideTheGuardHandledAfterIt},
        {"KP_Enter", beforeShown}, {"KP_Enter", insideTheGuard},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + (c.when == beforeShown      ? ", down before the dialog shows"
                                              : c.when == insideTheGuard ? ", pressed inside the guard"
                                                                         : ", pressed inside the guard, handled after"));
        HeldKey key{c.key};
        Talmo::ModalDialog dialog ("Uninstall", "Uninstall Alpha?", {"Keep", "Uninstall"});
        std::vector<int> results;
        const auto showDialog = [&]
        { dialog.show (*window, [&results] (int index) { results.push_back (index); }); };
        if (c.when == beforeShown)
        {
            ASSERT_TRUE (key.down());
            ASSERT_TRUE (runMessageLoopUntil (Talmo::isAnyReturnKeyDown));
            showDialog();
            ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (dialog));
            runMessageLoopFor (2000);
        }
        else if (c.when == insideTheGuard)
        {
            showDialog();
            runMessageLoopFor (150);
            ASSERT_TRUE (key.down());
            ASSERT_TRUE (runMessageLoopUntil (Talmo::isAnyReturnKeyDown));
            ASSERT_TRUE (results.empty() && dialog.isShowing()) << "answered already";
            ASSERT_FALSE (dialog.isTakingAnswers()) << "the press came after the guard";
            runMessageLoopFor (3000);
        }
        else
        {
            // The message thread stands still from before the press until well after the guard's end: the press
            // waits for the window meanwhile.
            showDialog();
            const double shownAt = juce::Time::getMillisecondCounterHiRes();
            runMessageLoopFor (150);
            juce::ChildProcess press;
            ASSERT_TRUE (press.start (juce::StringArray{"xdotool", "keydown", c.key}));
            ASSERT_TRUE (press.waitForProcessToFinish (5000));
            // The display may serve this look before the last request of xdotool's closed connection.
            for (int look = 0; look < 50 && !Talmo::isAnyReturnKeyDownOnDisplay(); ++look)
                juce::Thread::sleep (2);
            ASSERT_TRUE (Talmo::isAnyReturnKeyDownOnDisplay());
            ASSERT_LT (juce::Time::getMillisecondCounterHiRes() - shownAt, Talmo::Modal::answerGuardMs)
                << "the press came after the guard";
            juce::Thread::sleep ((int) Talmo::Modal::answerGuardMs + 200);
            runMessageLoopFor (3000);
        }
        EXPECT_TRUE (results.empty());
        EXPECT_TRUE (dialog.isShowing());

        ASSERT_TRUE (key.up());
        runMessageLoopFor (100);
        ASSERT_TRUE (key.tap());
        ASSERT_TRUE (runMessageLoopUntil ([&results] { return !results.empty(); }, 2000));
        runMessageLoopFor (100);
        EXPECT_EQ (results, std::vector<int> ({1}));
        dialog.hide();
    }
}

TEST_F (ModalWindow, AReturnLetGoWhileAnotherProgramHadTheKeyboardIsNoLongerHeld)
{
    // Return is down when the dialog shows, the keyboard goes to another program's window, the key is let go there
    // (the window never hears of it), and the keyboard comes back: the next press is a new one and answers. The
    // display can tell the window the keyboard's state with the focus, and the framework then mends its own; this
    // window asks for no such notice, as where the release stayed lost.
    Talmo::Test::ForeignWindow other;
    ASSERT_TRUE (other.isOpen());
    ASSERT_TRUE (Talmo::Test::stopKeymapNotices (*window->getPeer()));
    HeldKey key{"Return"};
    Talmo::ModalDialog dialog ("Uninstall", "Uninstall Alpha?", {"Keep", "Uninstall"});
    std::vector<int> results;

    ASSERT_TRUE (key.down());
    ASSERT_TRUE (runMessageLoopUntil (Talmo::isAnyReturnKeyDown));
    dialog.show (*window, [&results] (int index) { results.push_back (index); });
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (dialog));

    ASSERT_TRUE (other.takeFocus());
    ASSERT_TRUE (runMessageLoopUntil ([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }));
    ASSERT_TRUE (key.up());
    ASSERT_TRUE (runMessageLoopUntil ([] { return !Talmo::isAnyReturnKeyDownOnDisplay(); }));
    ASSERT_TRUE (Talmo::isAnyReturnKeyDown()) << "the window heard of the release";

    ASSERT_TRUE (other.giveFocusTo (window->getPeer()->getNativeHandle()));
    ASSERT_TRUE (runMessageLoopUntil ([&dialog] { return dialog.hasKeyboardFocus (true); }));
    runMessageLoopFor (100);
    EXPECT_TRUE (results.empty());
    ASSERT_TRUE (Talmo::isAnyReturnKeyDown()) << "the framework mended its key state";

    ASSERT_TRUE (key.tap());
    ASSERT_TRUE (runMessageLoopUntil ([&results] { return !results.empty(); }, 2000));
    runMessageLoopFor (100);
    EXPECT_EQ (results, std::vector<int> ({1}));
    dialog.hide();
}

TEST_F (ModalWindow, TabKeepsTheFocusInsideTheDialogFromEveryStartingPoint)
{
    // A button behind the backdrop must never be reached by the keyboard while the dialog is up.
    juce::TextButton behind ("Behind");
    int behindClicks = 0;
    behind.onClick = [&behindClicks] { ++behindClicks; };
    window->addAndMakeVisible (behind);
    behind.setBounds (20, 600, 120, 30);

    const auto tab = juce::KeyPress (juce::KeyPress::tabKey);
    const auto shiftTab = juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    enum Start
    {
        panel,
        firstButton,
        lastButton
    };
    struct Case
    {
        const char* name;
        Start start;
        juce::KeyPress key;
        bool buttonsTakeFocus;
    };
    const Case cases[] = {
        {"Tab from the panel", panel, tab, true},
        {"Shift-Tab from the panel", panel, shiftTab, true},
        {"Tab from the last button", lastButton, tab, true},
        {"Shift-Tab from the first button", firstButton, shiftTab, true},
        {"Tab on a panel without focusable controls", panel, tab, false},
        {"Shift-Tab on a panel without focusable controls", panel, shiftTab, false},
    };
    for (const auto& c : cases)
    {
        Talmo::ModalDialog dialog ("Remove", "Remove the files?", {"Keep", "Delete"});
        for (auto& button : dialog.dialogButtons)
            button.setWantsKeyboardFocus (c.buttonsTakeFocus);
        std::vector<int> results;
        dialog.show (*window, [&results] (int index) { results.push_back (index); });
        ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (dialog)) << c.name;
        juce::Component* start = c.start == panel         ? static_cast<juce::Component*> (&dialog)
                                 : c.start == firstButton ? &dialog.dialogButtons[0]
                                                          : &dialog.dialogButtons[1];
        ASSERT_TRUE (ToolkitWindow::focus (*start)) << c.name;

        for (int n = 1; n <= 6; ++n)
        {
            press (c.key);
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            ASSERT_NE (focused, nullptr) << c.name;
            EXPECT_TRUE (focused == &dialog || dialog.isParentOf (focused)) << c.name << ", press " << n;
        }
        if (c.buttonsTakeFocus)
            EXPECT_TRUE (dialog.isParentOf (juce::Component::getCurrentlyFocusedComponent())) << c.name;

        press (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoopFor (100);
        EXPECT_EQ (behindClicks, 0) << c.name;
        EXPECT_EQ (results.size(), 1u) << c.name;
        dialog.hide();
    }
    window->removeChildComponent (&behind);
}

TEST_F (ModalWindow, EditorLosesTheFocusToAClickOutside)
{
    Talmo::TextEditorEx editor;
    window->addAndMakeVisible (editor);
    editor.setBounds (20, 100, 200, 30);
    editor.setWantsKeyboardFocus (true);
    ASSERT_TRUE (ToolkitWindow::focus (editor));

    editor.clickOutsideListener.mouseDown (mouseEventAt (editor, {10.0f, 10.0f}));
    EXPECT_TRUE (editor.hasKeyboardFocus (false));

    editor.clickOutsideListener.mouseDown (mouseEventAt (*window, {600.0f, 400.0f}));
    EXPECT_FALSE (editor.hasKeyboardFocus (true));
    window->removeChildComponent (&editor);
}

TEST_F (ModalWindow, ReturnAndEscapeHandTheFocusOnOrDropIt)
{
    Talmo::TextEditorEx single, multi;
    juce::TextButton next;
    for (auto* c : std::initializer_list<juce::Component*>{&single, &multi, &next})
        window->addAndMakeVisible (c);
    single.setBounds (20, 100, 200, 30);
    multi.setBounds (20, 150, 200, 80);
    next.setBounds (20, 250, 80, 30);
    multi.setMultiLine (true);
    for (auto* e : {&single, &multi})
        e->setWantsKeyboardFocus (true);

    struct Case
    {
        Talmo::TextEditorEx* editor;
        int key;
        juce::Component* nextFocus;
        juce::Component* expected; // null: nobody has the focus
    };
    const Case cases[] = {
        {&single, juce::KeyPress::returnKey, nullptr, nullptr}, {&single, juce::KeyPress::returnKey, &next, &next},
        {&single, juce::KeyPress::escapeKey, &next, &next},     {&multi, juce::KeyPress::escapeKey, nullptr, nullptr},
        {&multi, juce::KeyPress::returnKey, &next, &multi}, // a new line, the focus stays
    };
    multi.setReturnKeyStartsNewLine (true);
    for (const auto& c : cases)
    {
        c.editor->nextFocus = c.nextFocus;
        ASSERT_TRUE (ToolkitWindow::focus (*c.editor));
        c.editor->keyPressed (juce::KeyPress (c.key));
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), c.expected) << c.key;
    }
    window->removeAllChildren();
}

TEST_F (ModalWindow, DoubleClickEntersAnEditorTheLookAndFeelKeepsOutOfFocus)
{
    lf.keyboardFocusQuery = [] { return false; };
    Talmo::TextEditorEx editor;
    window->addAndMakeVisible (editor);
    editor.setBounds (20, 100, 300, 30);
    editor.setText ("two words");
    ASSERT_FALSE (editor.getWantsKeyboardFocus());

    editor.mouseDown (mouseEventAt (editor, {20.0f, 15.0f}));
    editor.mouseDoubleClick (mouseEventAt (editor, {20.0f, 15.0f}, 2));
    EXPECT_TRUE (editor.hasKeyboardFocus (false));
    EXPECT_FALSE (editor.getWantsKeyboardFocus()); // entered once, it does not join the focus order
    runMessageLoopFor (50);

    editor.mouseDown (mouseEventAt (editor, {20.0f, 15.0f}));
    editor.mouseDoubleClick (mouseEventAt (editor, {20.0f, 15.0f}, 2));
    EXPECT_FALSE (editor.getHighlightedRegion().isEmpty());
    window->removeChildComponent (&editor);
}

TEST_F (ModalWindow, AClickOnTheIconFocusesTheEditorAndKeepsIt)
{
    Talmo::IconTextEditor field ("cog.svg");
    window->addAndMakeVisible (field);
    field.setBounds (20, 100, 300, 40);

    const auto onIcon = mouseEventAt (field, {20.0f, 20.0f});
    field.mouseDown (onIcon);
    field.editor.clickOutsideListener.mouseDown (onIcon);
    EXPECT_TRUE (field.editor.hasKeyboardFocus (false));
    window->removeChildComponent (&field);
}

struct LoginWindow : ModalWindow
{
    std::unique_ptr<Talmo::ModalLogin> form;
    int submissions = 0;

    void SetUp() override
    {
        ModalWindow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        form = std::make_unique<Talmo::ModalLogin> (1013);
        form->setName ("Sign in to Talmo");
        form->onSubmit = [this] { ++submissions; };
    }
    void TearDown() override
    {
        if (form != nullptr)
            form->hide();
        form.reset();
        ModalWindow::TearDown();
    }
};

TEST_F (LoginWindow, InitialFocusOnShowAndOnReenabling)
{
    form->show (*window);
    EXPECT_TRUE (form->emailField.editor.hasKeyboardFocus (false));
    form->hide();

    form->emailField.editor.setText ("a@b.cd", false);
    form->passwordField.editor.setText ("left over", false);
    form->show (*window);
    EXPECT_TRUE (form->passwordField.editor.hasKeyboardFocus (false));
    EXPECT_TRUE (form->passwordField.editor.isEmpty());

    form->setEnabled (false);
    form->setError ("Wrong password");
    form->setEnabled (true);
    EXPECT_TRUE (form->errorBox.hasKeyboardFocus (false));

    form->setError ({});
    form->setEnabled (false);
    form->setEnabled (true);
    EXPECT_TRUE (form->passwordField.editor.hasKeyboardFocus (false));
}

TEST_F (LoginWindow, TabFromThePasswordStaysInTheForm)
{
    juce::TextButton behind ("Behind");
    int behindClicks = 0;
    behind.onClick = [&behindClicks] { ++behindClicks; };
    window->addAndMakeVisible (behind);
    behind.setBounds (20, 650, 120, 30);

    form->show (*window);
    ASSERT_TRUE (ToolkitWindow::focus (form->passwordField.editor));
    for (int tab = 0; tab < 3; ++tab)
    {
        press (juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_TRUE (focused == form.get() || form->isParentOf (focused)) << "after Tab " << tab + 1;
    }
    press (juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoopFor (100);
    EXPECT_EQ (behindClicks, 0);
    window->removeChildComponent (&behind);
}

TEST_F (LoginWindow, ReturnInTheAddressFieldSubmitsOnceAndNotWhileDisabled)
{
    form->emailField.editor.setText ("a@b.cd", false);
    form->show (*window);
    form->passwordField.editor.setText ("12345678", false);
    ASSERT_TRUE (ToolkitWindow::focus (form->emailField.editor));
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (*form));

    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return submissions > 0; }));
    EXPECT_FALSE (form->isEnabled());
    EXPECT_TRUE (form->cover.isVisible());

    press (juce::KeyPress (juce::KeyPress::returnKey));
    form->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoopFor (100);
    EXPECT_EQ (submissions, 1);
}

TEST_F (LoginWindow, SaveLogWritesTheSupportTextToTheDesktop)
{
    Talmo::Logging::logMessage ("marker line for the support file", Talmo::Logging::info);
    auto* logWindow = Talmo::getLogWindow (*form);
    ASSERT_NE (logWindow, nullptr);
    EXPECT_EQ (Talmo::getLogWindow (*window), logWindow);
    EXPECT_FALSE (logWindow->isVisible());
    logWindow->setName ("Talmo Nimbra logging window");

    form->show (*window);
    form->setError ("Could not sign in");
    ASSERT_TRUE (form->saveLogButton.isVisible());
    form->saveLogButton.onClick();

    const auto file =
        Talmo::getSpecialFolder (Talmo::SpecialFolder::desktop).getChildFile ("Talmo Nimbra Support Info.txt");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("marker line for the support file"));

    // A desktop that cannot be written to: nothing is shown, but the failure is in the log.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory()); // a folder where the file should go
    form->saveLog();
    bool logged = false;
    for (const auto& entry : Talmo::Logging::getInstance()->getEntries())
        logged = logged || (entry.level == Talmo::Logging::error && entry.text.contains ("Support Info.txt"));
    EXPECT_TRUE (logged);
    file.deleteRecursively();
}

} // namespace
