// The message dialog without a display: highlighted spans, captions, the one-shot result, Return, the time it takes no
// answer (from when it came to the top) and a Return held from before, its size, and the extra components.
#include <gtest/gtest.h>

#include "support/TestSandbox.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/ModalDialog.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
using Talmo::ModalDialog;
using Talmo::Test::runMessageLoopUntil;

TEST (ModalDialogText, SplitsAtAsterisksOutsideQuotes)
{
    struct Case
    {
        const char* message;
        juce::StringArray pieces; // plain, highlighted, plain, ...
    };
    const Case cases[] = {
        {"Delete *Piano* now?", {"Delete ", "Piano", " now?"}},
        {"Search for \"a*b\" in *files*", {"Search for \"a*b\" in ", "files", ""}},
        {"*First* word", {"", "First", " word"}},
        {"Unmatched *star", {"Unmatched ", "star"}},
        {"No marks", {"No marks"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ModalDialog::splitHighlights (c.message), c.pieces) << c.message;
}

TEST (ModalDialogText, HighlightedSpansAreDrawnInTheAccentColour)
{
    juce::Component host;
    host.setSize (1200, 800);
    ModalDialog dialog ("Title", "*XXXXXXXX* plain", {"OK"});
    dialog.show (host);

    ASSERT_GT (dialog.textLayout.getNumLines(), 0);
    const auto& line = dialog.textLayout.getLine (0);
    ASSERT_GE (line.runs.size(), 2);
    EXPECT_EQ (line.runs[0]->colour, juce::Colour (ModalDialog::highlightColour));
    EXPECT_EQ (line.runs.getLast()->colour, juce::Colour (ModalDialog::textColour));
    EXPECT_FLOAT_EQ (line.runs[0]->font.getHeight(), 28.0f);
    dialog.hide();
}

TEST (ModalDialogText, TheMessageIsDrawnInsideItsInsetsBelowTheHeader)
{
    // The highlighted colour appears nowhere else on the panel, so its pixels show where the message was drawn.
    Talmo::LookAndFeel lf;
    juce::Component host;
    host.setLookAndFeel (&lf);
    host.setSize (1200, 800);
    struct Case
    {
        const char* message;
        juce::BorderSize<int> insets;
    };
    const Case cases[] = {
        {"*Piano Suite* is installed", {160, 60, 60, 60}},
        {"*Piano Suite* is installed in a folder with a long name", {120, 80, 40, 80}},
    };
    for (const auto& c : cases)
    {
        ModalDialog dialog ("Remove product", c.message, {"Cancel", "Remove"});
        dialog.insets = c.insets;
        dialog.show (host);
        const auto image = Talmo::Test::snapshot (dialog);
        const juce::Colour highlight (ModalDialog::highlightColour);
        auto isHighlight = [&highlight] (juce::Colour p)
        {
            return std::abs (p.getRed() - highlight.getRed()) + std::abs (p.getGreen() - highlight.getGreen()) +
                       std::abs (p.getBlue() - highlight.getBlue()) <
                   40;
        };
        juce::Rectangle<int> found;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isHighlight (image.getPixelAt (x, y)))
                    found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({x, y, 1, 1});
        ASSERT_FALSE (found.isEmpty()) << c.message;
        EXPECT_GE (found.getY(), c.insets.getTop()) << c.message;
        EXPECT_LT (found.getY(), c.insets.getTop() + 40) << c.message; // the first line, not somewhere lower
        EXPECT_GE (found.getX(), c.insets.getLeft()) << c.message;
        EXPECT_LE (found.getRight(), dialog.getWidth() - c.insets.getRight()) << c.message;
        dialog.hide();
    }
    host.setLookAndFeel (nullptr);
}

TEST (ModalDialogContent, TitleMessageAndCaptionsAreTrimmed)
{
    ModalDialog dialog ("  Title ", "\n Message  ", {" Cancel ", "  OK"});
    EXPECT_EQ (dialog.title, "Title");
    EXPECT_EQ (dialog.message, "Message");
    EXPECT_EQ (dialog.buttonTexts, juce::StringArray ({"Cancel", "OK"}));
    EXPECT_EQ (dialog.getTitle(), "Title Message");

    juce::Component host;
    host.setSize (1000, 700);
    dialog.show (host);
    EXPECT_EQ (dialog.dialogButtons[0].getButtonText(), "Cancel");
    EXPECT_TRUE (dialog.dialogButtons[1].isVisible());
    EXPECT_EQ (dialog.dialogButtons[2].getParentComponent(), nullptr);
    EXPECT_EQ (dialog.getName(), "Title");
    dialog.hide();
}

TEST (ModalDialogResult, ReturnClicksTheLastButtonOnceAndHidesFirst)
{
    juce::Component host;
    host.setSize (1000, 700);
    auto dialog = std::make_shared<ModalDialog> ("Title", "Message", juce::StringArray{"A", "B", "C"});
    double now = 1000.0;
    dialog->clock = [&now] { return now; };

    std::vector<int> results;
    bool hiddenWhenReported = false;
    dialog->show (host,
                  [&results, &hiddenWhenReported, &host] (int index)
                  {
                      hiddenWhenReported = host.getNumChildComponents() == 0;
                      results.push_back (index);
                  });
    now += ModalDialog::answerGuardMs;

    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !results.empty(); }));
    EXPECT_EQ (results, std::vector<int> ({2}));
    EXPECT_TRUE (hiddenWhenReported);
    EXPECT_EQ (dialog->resultCallback, nullptr);

    // Shown again without a callback: a click reports nothing.
    dialog->show (host);
    now += ModalDialog::answerGuardMs;
    dialog->dialogButtons[0].triggerClick();
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (results.size(), 1u);
    dialog->hide();
}

TEST (ModalDialogResult, EachShownDialogReportsOneAnswer)
{
    juce::Component host;
    host.setSize (1000, 700);
    ModalDialog dialog;
    double now = 1000.0;
    dialog.clock = [&now] { return now; };
    std::vector<int> results;
    dialog.setContent ("Log out", "Sign out now?", {"Cancel", "Logout"},
                       [&results] (int index) { results.push_back (index); });
    dialog.show (host);
    now += ModalDialog::answerGuardMs;

    // Two quick Returns: both clicks are queued before the first is delivered.
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !results.empty(); }));
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (results, std::vector<int> ({1}));

    // The same dialog shown again without new content has nobody left to tell.
    dialog.show (host);
    now += ModalDialog::answerGuardMs;
    dialog.dialogButtons[0].triggerClick();
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (results.size(), 1u);

    // A click still queued when the dialog is taken away reports nothing.
    dialog.setContent ("Log out", "Sign out now?", {"Cancel", "Logout"},
                       [&results] (int index) { results.push_back (index); });
    dialog.show (host);
    now += ModalDialog::answerGuardMs;
    dialog.dialogButtons[0].triggerClick();
    dialog.hide();
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (results.size(), 1u);
}

TEST (ModalDialogResult, NoPressAnswersBeforeItHasBeenShownForTheGuardTime)
{
    juce::Component host;
    host.setSize (1000, 700);
    ModalDialog dialog;
    double now = 1000.0;
    dialog.clock = [&now] { return now; };
    std::vector<int> results;
    dialog.setContent ("Uninstall", "Uninstall Alpha?", {"Keep", "Uninstall"},
                       [&results] (int index) { results.push_back (index); });
    juce::Component& button = dialog.dialogButtons[1]; // pressed as the window would, through its Component side
    const auto centre = [&button]
    { return Talmo::Test::mouseEventAt (button, button.getLocalBounds().getCentre().toFloat()); };

    // A click already on its way when the dialog shows, then every kind of press just inside the guard: Return on
    // the panel and on the focused button (both still taken, so that nothing behind gets them), a mouse press, and
    // one that began inside the guard and is let go after it.
    dialog.dialogButtons[1].triggerClick();
    dialog.show (host);
    now += ModalDialog::answerGuardMs - 1.0;
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    button.mouseDown (centre());
    button.mouseUp (centre());
    button.mouseDown (centre());
    Talmo::Test::runMessageLoopFor (50); // what was posted arrives inside the guard
    now += 1.0;
    button.mouseDrag (centre());
    button.mouseUp (centre());
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (dialog.host, &host) << "still open";

    // From the guard on, a press answers.
    button.mouseDown (centre());
    button.mouseUp (centre());
    EXPECT_EQ (results, std::vector<int> ({1}));
}

/** The ways a person answers a dialog, each on its default button (index 1 of two). */
struct Press
{
    const char* name;
    std::function<void (ModalDialog&)> give;
};

const std::vector<Press>& returnPresses()
{
    static const std::vector<Press> presses{
        {"Return", [] (ModalDialog& d) { d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }},
        {"Return on the focused button",
         [] (ModalDialog& d) {
             static_cast<juce::Component&> (d.dialogButtons[1]).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
         }},
    };
    return presses;
}

TEST (ModalDialogResult, AQuestionUncoveredByTheAnswerAboveItIsGuardedAgain)
{
    // "Move Content" waits under an error; a double press answers the error, and its second press reaches the
    // question below, shown long ago but uncovered only now.
    auto presses = returnPresses();
    presses.push_back ({"click", [] (ModalDialog& d)
                        {
                            juce::Component& button = d.dialogButtons[1];
                            const auto event =
                                Talmo::Test::mouseEventAt (button, button.getLocalBounds().getCentre().toFloat());
                            button.mouseDown (event);
                            button.mouseUp (event);
                        }});

    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.name);
        juce::Component host;
        host.setSize (1000, 700);
        double now = 1000.0;
        std::vector<juce::String> answers;
        ModalDialog under, over ("Error", "The drive is gone", {"Details", "OK"});
        for (auto* d : {&under, &over})
            d->clock = [&now] { return now; };
        under.setContent ("Move Content", "Select new drive for content:", {"Cancel", "Move"},
                          [&answers] (int i) { answers.push_back ("move " + juce::String (i)); });
        under.show (host);
        over.show (host, [&answers] (int i) { answers.push_back ("error " + juce::String (i)); });
        now += ModalDialog::answerGuardMs + 2000.0; // read, then answered

        press.give (over);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return !answers.empty(); }));
        EXPECT_EQ (over.host, nullptr);
        now += 60.0;
        press.give (under);
        Talmo::Test::runMessageLoopFor (50);
        EXPECT_EQ (answers, std::vector<juce::String> ({"error 1"})) << "the second press was dropped";

        now += ModalDialog::answerGuardMs - 60.0;
        press.give (under);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return answers.size() == 2; }));
        EXPECT_EQ (answers, std::vector<juce::String> ({"error 1", "move 1"}));
        under.hide();
    }
}

TEST (ModalDialogResult, AReturnHeldSinceTheDialogCameToTheTopAnswersNothingUntilLetGo)
{
    // The keyboard repeats a held key as further presses, each after a key-down change. How the release is learnt:
    // from the panel, which the window tells of every key change, or by looking when the focus was elsewhere.
    enum Start
    {
        shown,          // shown with the key down
        uncovered,      // came to the top, the key down, when the dialog above it was answered
        pressedInGuard, // pressed 150 ms after the dialog showed, where the press answers nothing
    };
    struct Case
    {
        const char* name;
        Start start;
        bool releaseToPanel;
        const char* firstPress = "Return"; // of returnPresses(): where the press inside the guard lands
    };
    const Case cases[] = {
        {"shown, release told", shown, true},
        {"shown, release seen", shown, false},
        {"uncovered, release told", uncovered, true},
        {"uncovered, release seen", uncovered, false},
        {"pressed in the guard, release told", pressedInGuard, true},
        {"pressed in the guard, release seen", pressedInGuard, false},
        {"pressed in the guard on the focused button", pressedInGuard, true, "Return on the focused button"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component host;
        host.setSize (1000, 700);
        double now = 1000.0;
        bool returnDown = false;
        std::vector<int> results;
        ModalDialog dialog, above ("Error", "Broken", {"OK"});
        for (auto* d : {&dialog, &above})
        {
            d->clock = [&now] { return now; };
            d->isReturnKeyDown = [&returnDown] { return returnDown; };
        }
        dialog.setContent ("Uninstall", "Uninstall Alpha?", {"Keep", "Uninstall"},
                           [&results] (int index) { results.push_back (index); });

        if (c.start == uncovered)
        {
            dialog.show (host);
            above.show (host, {});
            now += ModalDialog::answerGuardMs;
            returnDown = true;
            above.keyStateChanged (true);
            above.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            ASSERT_TRUE (runMessageLoopUntil ([&] { return above.host == nullptr; }));
        }
        else if (c.start == shown)
        {
            returnDown = true;
            dialog.show (host);
        }
        else
        {
            dialog.show (host);
            now += 150.0;
            returnDown = true;
            dialog.keyStateChanged (true);
            for (const auto& press : returnPresses())
                if (juce::String (press.name) == c.firstPress)
                    press.give (dialog);
            Talmo::Test::runMessageLoopFor (30);
        }

        const auto repeat = [&]
        {
            for (const auto& press : returnPresses())
            {
                dialog.keyStateChanged (true);
                press.give (dialog);
            }
            Talmo::Test::runMessageLoopFor (30);
        };
        if (c.start != pressedInGuard)
            repeat();
        now += ModalDialog::answerGuardMs;
        repeat();
        now += 5000.0;
        repeat();
        EXPECT_TRUE (results.empty());

        returnDown = false;
        if (c.releaseToPanel)
            dialog.keyStateChanged (false);
        else
            Talmo::Test::runMessageLoopFor (100);
        returnDown = true;
        dialog.keyStateChanged (true);
        dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return !results.empty(); }));
        EXPECT_EQ (results, std::vector<int> ({1}));
        dialog.hide();
    }
}

TEST (ModalDialogResult, ShownAgainFromItsOwnCallbackKeepsTheNewCallback)
{
    juce::Component host;
    host.setSize (1000, 700);
    ModalDialog dialog ("Agreement", "Accept the terms?", {"Decline", "Accept"});
    double now = 1000.0;
    dialog.clock = [&now] { return now; };
    std::vector<juce::String> answers;
    dialog.show (host,
                 [&] (int first)
                 {
                     answers.push_back ("first " + juce::String (first));
                     dialog.show (host, [&] (int second) { answers.push_back ("second " + juce::String (second)); });
                 });

    now += ModalDialog::answerGuardMs;
    dialog.dialogButtons[0].triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answers.size() == 1; }));
    EXPECT_EQ (host.getNumChildComponents(), 1); // shown again

    now += ModalDialog::answerGuardMs;
    dialog.dialogButtons[1].triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answers.size() == 2; }));
    EXPECT_EQ (answers, (std::vector<juce::String>{"first 0", "second 1"}));
    EXPECT_EQ (host.getNumChildComponents(), 0);
}

TEST (ModalDialogResult, ReturnWithoutCaptionsIsLeftToTheHost)
{
    ModalDialog dialog ("Busy", "Please wait", {});
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST (ModalDialogResult, TheCallbackMayReleaseTheLastReference)
{
    juce::Component host;
    host.setSize (1000, 700);
    auto dialog = std::make_shared<ModalDialog> ("Title", "Message", juce::StringArray{"OK"});
    std::weak_ptr<ModalDialog> watch = dialog;
    double now = 1000.0;
    dialog->clock = [&now] { return now; };
    int reported = -1;
    dialog->show (host, [keep = dialog, &reported] (int index) { reported = index; });
    now += ModalDialog::answerGuardMs;
    auto* button = &dialog->dialogButtons[0];
    dialog.reset(); // only the callback holds it now

    button->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return watch.expired(); }));
    EXPECT_EQ (reported, 0);
    EXPECT_EQ (host.getNumChildComponents(), 0);
}

TEST (ModalDialogSize, GrowsWithTitleTextAndExtras)
{
    juce::Component host;
    host.setSize (1000, 800);
    ModalDialog dialog;
    dialog.insets = {120, 80, 36, 80};

    // Empty message: the title (+ 50) sets the width, and the text counts nothing while the 60 pixels stay.
    dialog.setContent ("T", "", {"OK"});
    dialog.show (host);
    EXPECT_EQ (dialog.textLayout.getNumLines(), 0);
    EXPECT_GE (dialog.getWidth(), 50 + 160);
    EXPECT_LT (dialog.getWidth(), 120 + 160);
    EXPECT_EQ (dialog.getHeight(), 120 + 36 + 29 + 60);

    // The widest extra component wins, and heights add up.
    dialog.addSpacer (40);
    dialog.addComboBox ("choice", {"one", "two"}, 500, 30);
    dialog.show (host);
    EXPECT_EQ (dialog.getWidth(), 500 + 160);
    EXPECT_EQ (dialog.getHeight(), 120 + 36 + 29 + 40 + 30 + 60);
    dialog.hide();

    // A long message wraps at the host's width less twice the side insets.
    dialog.clearComponents();
    dialog.setContent ("T", juce::String::repeatedString ("word ", 200), {"OK"});
    dialog.show (host);
    EXPECT_GT (dialog.textLayout.getNumLines(), 1);
    EXPECT_LE (dialog.textLayout.getWidth(), 1000.0f - 320.0f);
    EXPECT_EQ (dialog.getWidth(), (int) std::ceil (dialog.textLayout.getWidth()) + 160);
    EXPECT_EQ (dialog.getHeight(), 120 + 36 + 29 + (int) std::ceil (dialog.textLayout.getHeight()) + 60);
    dialog.hide();

    // A host smaller than the insets still gives the text room to lay out in.
    EXPECT_EQ (ModalDialog::getMaximumTextSize ({0, 0, 100, 100}, dialog.insets, 29), juce::Point<float> (1, 1));
}

TEST (ModalDialogExtras, StackedCentredAndTallOnesCentredOnTheirSlot)
{
    juce::Component host;
    host.setSize (1000, 800);
    ModalDialog dialog ("Title", "", {"OK"});
    dialog.insets = {100, 50, 50, 50};
    dialog.addSpacer (20);
    juce::Component tall;
    tall.setSize (100, 50);
    dialog.addComponent (&tall, true);
    dialog.show (host);

    auto* spacer = dialog.components[0].first;
    EXPECT_EQ (spacer->getBounds(), juce::Rectangle<int> ((dialog.getWidth() - 268) / 2, 100, 268, 20));
    EXPECT_EQ (tall.getY(), 120);

    // Squeezed: the taller component keeps its height, centred on the 10 pixels left to it.
    dialog.setSize (dialog.getWidth(), 100 + 50 + 20 + 10);
    EXPECT_EQ (tall.getHeight(), 50);
    EXPECT_EQ (tall.getY(), 120 + (10 - 50) / 2);
    dialog.hide();
}

TEST (ModalDialogExtras, FindAndRemoveRespectOwnership)
{
    struct Watched : juce::Component
    {
        explicit Watched (bool& f) : flag (f) {}
        ~Watched() override { flag = true; }
        bool& flag;
    };

    ModalDialog dialog;
    auto* box = dialog.addComboBox ("format", {"A", "B"}, 100, 20);
    juce::Label label ("format");
    dialog.addComponent (&label, true);
    EXPECT_EQ (dialog.findComboBox ("format"), box);
    EXPECT_EQ (box->getSelectedItemIndex(), 0);
    EXPECT_EQ (dialog.findComboBox ("other"), nullptr);

    bool ownedDeleted = false, keptDeleted = false;
    auto* owned = new Watched (ownedDeleted);
    Watched kept (keptDeleted);
    dialog.addComponent (owned, false);
    dialog.addComponent (&kept, true);

    dialog.removeComponent (&kept);
    EXPECT_FALSE (keptDeleted);
    EXPECT_EQ (kept.getParentComponent(), nullptr);
    dialog.removeComponent (owned);
    EXPECT_TRUE (ownedDeleted);
    EXPECT_EQ (dialog.components.size(), 2u);
    EXPECT_EQ (dialog.components[1].first, &label);

    juce::Component stranger;
    dialog.removeComponent (&stranger); // not an extra: nothing happens
    EXPECT_EQ (dialog.components.size(), 2u);
}

} // namespace
