// The sign-in form without a display: the entry checks (against the regular expression they replace), links in
// the error text, the form's geometry with and without an error, the busy cover, reveal and submission, and the
// presses it takes no answer from.
#include <gtest/gtest.h>

#include <regex>

#include "support/TestSandbox.h"
#include "toolkit/ModalDialog.h"
#include "toolkit/ModalLogin.h"
#include "toolkit/OpenUrl.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
using Talmo::ModalLogin;

TEST (ModalLoginChecks, AddressTable)
{
    struct Case
    {
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"a@b.cd", true},
        {"a@b.c", false},
        {"ab.cd", false},
        {"@b.cd", false},
        {"a@.cd", false},
        {"a@b.c.d", true},
        {"a@@b.cd", true},
        {" a@b.cd ", true},
        {"a@b.cd\n", false},
        {"x@y@z.com", true},
        {"a@b..c", true},
        {"", false},
        {"first.last@host.org", true},
    };
    // The address is streamed into the failure message so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ (ModalLogin::isValidEmailAddress (juce::String::fromUTF8 (c.address)), c.valid) << c.address;
}

// The walk visits 1 + 5 + 25 + 125 + 625 + 3125 + 15625 = 19531 texts, the empty one included.
TEST (ModalLoginChecks, AddressCheckAgreesWithTheExpressionOnEveryShortText)
{
    // Every text of up to six characters over the letters that matter, compared with the expression itself.
    const std::regex expression (".+?@.+?\\..{2,}", std::regex::ECMAScript | std::regex::nosubs);
    // Line feed and carriage return are here because the pattern's dot matches neither. 'a', '@'
    // and '.' cover every other part the pattern names.
    const char alphabet[] = {'a', '@', '.', '\n', '\r'};
    std::string text;
    // The walk is held in a std::function so the lambda can call itself. It goes depth-first,
    // appending a character, recursing and removing it again, so text always spells the path to
    // the current call.
    std::function<void (int)> visit = [&] (int depth)
    {
        // Each text is checked on entry, before it is extended, so every length from zero to six
        // is compared.
        const bool expected = std::regex_match (text, expression);
        // On a mismatch the text is printed with its line breaks escaped, so the failing case
        // reads on one line.
        ASSERT_EQ (ModalLogin::isValidEmailAddress (juce::String::fromUTF8 (text.c_str())), expected)
            << juce::String (text).replace ("\n", "\\n").replace ("\r", "\\r");
        // Depth six is the last level: its 5^6 = 15625 texts end the walk.
        if (depth == 6)
            return;
        for (char c : alphabet)
        {
            text.push_back (c);
            visit (depth + 1);
            text.pop_back();
        }
    };
    visit (0);
}

// A 100000-character text must still get an answer. Without "@" it is rejected. With "@", a dot
// and the three characters of "com" it is accepted.
TEST (ModalLoginChecks, APastedHugeTextIsAnsweredNotCrashedOn)
{
    const auto huge = juce::String::repeatedString ("a", 100000);
    EXPECT_FALSE (ModalLogin::isValidEmailAddress (huge));
    EXPECT_TRUE (ModalLogin::isValidEmailAddress (huge + "@" + huge + ".com"));
}

// Seven characters fail and eight pass, so the shortest password taken is eight long.
TEST (ModalLoginChecks, PasswordLengthAndWhichErrorShows)
{
    EXPECT_FALSE (ModalLogin::isValidPassword ("1234567"));
    EXPECT_TRUE (ModalLogin::isValidPassword ("12345678"));
    // With both entries wrong only the address message is given, so the address is checked first.
    EXPECT_EQ (ModalLogin::checkEntries ("nope", "short"), "You must enter a valid email address");
    EXPECT_EQ (ModalLogin::checkEntries ("a@b.cd", "short"), "You must enter a valid password");
    EXPECT_EQ (ModalLogin::checkEntries ("a@b.cd", "        "), juce::String()); // nothing is trimmed
}

// A label in square brackets followed by its address in round brackets leaves only the label in
// the plain text, while a bare address stays as written. Links are start and end indexes into the
// plain text, end exclusive. "our help" begins at 4 in "See our help now" and is 8 long, ending at
// 12. In the fourth row "b" follows the 16 characters of the address and the 6 of " then ", so it
// sits at 22 to 23.
TEST (ModalLoginErrorText, LinksAreParsedOutOfTheText)
{
    struct Case
    {
        const char* text;
        const char* plain;
        // Each expected link is a start, an end and an address, in the order the links appear.
        std::vector<std::tuple<int, int, const char*>> links;
    };
    // An unclosed bracket leaves its row exactly as typed and gives no link at all.
    const Case cases[] = {
        {"See [our help](https://help.example/a) now", "See our help now", {{4, 12, "https://help.example/a"}}},
        {"Go to https://x.example/reset today",
         "Go to https://x.example/reset today",
         {{6, 29, "https://x.example/reset"}}},
        {"Odd [bracket and http://a.example", "Odd [bracket and http://a.example", {}},
        {"http://a.example then [b](http://b.example)",
         "http://a.example then b",
         {{0, 16, "http://a.example"}, {22, 23, "http://b.example"}}},
        // Only web addresses become links; anything else stays plain text.
        {"[files](file:///etc/passwd) and [run](javascript:x)", "files and run", {}},
        {"httpd is down", "httpd is down", {}},
    };
    for (const auto& c : cases)
    {
        // A new box for every row, so links parsed from one row cannot be counted in the next.
        ModalLogin::ErrorBox box;
        box.setErrorText (c.text, 400);
        EXPECT_EQ (box.plainText, c.plain) << c.text;
        // getText must show the same text that the link indexes point into.
        EXPECT_EQ (box.getText(), c.plain) << c.text;
        // ASSERT ends the test on a count mismatch, so the loop below never reads past either
        // list.
        ASSERT_EQ (box.links.size(), c.links.size()) << c.text;
        for (size_t i = 0; i < c.links.size(); ++i)
        {
            EXPECT_EQ (box.links[i].start, std::get<0> (c.links[i])) << c.text;
            EXPECT_EQ (box.links[i].end, std::get<1> (c.links[i])) << c.text;
            EXPECT_EQ (box.links[i].url, std::get<2> (c.links[i])) << c.text;
        }
    }
}

// getLinkAt gives the index of the link under a point, or -1 if there is none. The probes sit 5
// pixels above the baseline of the first glyph of "here".
TEST (ModalLoginErrorText, HitsOnLinkGlyphsOpenOnlyThem)
{
    ModalLogin::ErrorBox box;
    box.setErrorText ("Reset it [here](https://reset.example) please", 600);
    box.setSize (600, 40);
    ASSERT_EQ (box.links.size(), 1u);

    // The link's start index is used directly as an index into the box's laid-out glyphs.
    const auto& first = box.glyphs.getGlyph (box.links[0].start);
    const float baseline = first.getBaselineY();
    EXPECT_EQ (box.getLinkAt ({first.getLeft() + 1.0f, baseline - 5.0f}), 0);
    EXPECT_EQ (box.getLinkAt ({first.getLeft() - 1.5f, baseline - 5.0f}), 0); // within the 2-pixel margin
    // Glyph 0 is the "R" of "Reset", which is plain text, so no link is found there.
    EXPECT_EQ (box.getLinkAt ({box.glyphs.getGlyph (0).getLeft() + 1.0f, baseline - 5.0f}), -1);

    std::vector<juce::String> opened;
    // openUrl is a replaceable function object. The real one is kept and put back, so the recorder
    // does not outlive this test.
    const auto previous = Talmo::openUrl;
    Talmo::openUrl = [&opened] (const juce::String& address)
    {
        opened.push_back (address);
        return true;
    };
    // A mouse down alone opens a link. The second click lands on plain text, so one address is
    // recorded.
    auto click = [&box] (juce::Point<float> at) { box.mouseDown (Talmo::Test::mouseEventAt (box, at)); };
    click ({first.getLeft() + 1.0f, baseline - 5.0f});
    click ({box.glyphs.getGlyph (0).getLeft() + 1.0f, baseline - 5.0f});
    Talmo::openUrl = previous;
    EXPECT_EQ (opened, std::vector<juce::String> ({"https://reset.example"}));
}

TEST (ModalLoginErrorText, LinksAreDrawnInBluePlainTextInDarkInk)
{
    ModalLogin::ErrorBox box;
    box.setErrorText ("Wrong password. [Reset it](https://reset.example) or see https://help.example today", 700);
    // The height is set the way the form sizes its box: the text's bottom rounded up, plus 4.
    box.setSize (700, (int) std::ceil (box.getTextBottom()) + 4);
    const auto image = Talmo::Test::snapshot (box);
    // The ink is the red taken 93% of the way toward black.
    const juce::Colour red (0xffff3525), blue (0xff3366cc), ink = red.interpolatedWith (juce::Colours::black, 0.93f);

    // The pixel of a word's glyphs least like the box's red is the colour its text is drawn in.
    auto inkOf = [&] (const juce::String& word)
    {
        const int start = box.plainText.indexOf (word);
        EXPECT_GE (start, 0) << word;
        const auto bounds = box.glyphs.getBoundingBox (start, word.length(), true).getSmallestIntegerContainer();
        juce::Colour best = red;
        // Starting at -1 means the first pixel always replaces the initial red, so the result is
        // always a pixel of the image.
        int bestDistance = -1;
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // This is the Manhattan distance over the three channels. Anti-aliased edges blend
                // toward the red, so the farthest pixel is the most fully covered one.
                const int d = std::abs (c.getRed() - red.getRed()) + std::abs (c.getGreen() - red.getGreen()) +
                              std::abs (c.getBlue() - red.getBlue());
                if (d > bestDistance)
                {
                    bestDistance = d;
                    best = c;
                }
            }
        return best;
    };
    struct Case
    {
        const char* word;
        juce::Colour colour;
    };
    const Case cases[] = {
        {"Wrong", ink},
        {"Reset it", blue},
        {"https://help.example", blue},
        {"today", ink},
    };
    for (const auto& c : cases)
        EXPECT_TRUE (Talmo::Test::coloursClose (inkOf (c.word), c.colour, 24)) << c.word;
    // At x = 2, halfway down, there is no text, so the pixel is the box's own red.
    EXPECT_TRUE (Talmo::Test::coloursClose (image.getPixelAt (2, box.getHeight() / 2), red)); // the box itself
}

// Each test gets a fresh host and form. The form's clock reads now, so tests move time by adding
// to it instead of waiting.
struct Form : ::testing::Test
{
    Form()
    {
        host.setSize (1200, 900);
        form.clock = [this] { return now; };
    }
    // Hiding in the destructor takes the form off the host even when a test ends early on a failed
    // ASSERT.
    ~Form() override { form.hide(); }

    /** Shows the form over the host as a person meets it: shown long enough ago to take answers. */
    void showTakingAnswers()
    {
        form.show (host);
        now += Talmo::Modal::answerGuardMs;
    }

    juce::Component host;
    double now = 1000.0;
    // 1013 is the form's width, which the geometry test checks.
    ModalLogin form{1013};
};

// The fields keep 80 pixels at each side, so they are 1013 - 160 = 853 wide. The 166-wide submit
// button is centred inside 60-pixel insets: (1013 - 120 - 166) / 2 + 60 = 363 + 60 = 423, with
// integer division.
TEST_F (Form, GeometryWithAndWithoutAnError)
{
    // resized is called directly so the layout is in place before anything is read.
    form.resized();
    EXPECT_EQ (form.getBounds().getWidth(), 1013);
    EXPECT_EQ (form.getHeight(), 480);
    EXPECT_EQ (form.emailField.getBounds(), juce::Rectangle<int> (80, 200, 853, 50));
    EXPECT_EQ (form.passwordField.getBounds(), juce::Rectangle<int> (80, 300, 853, 50));
    EXPECT_EQ (form.submitButton.getBounds(), juce::Rectangle<int> ((1013 - 120 - 166) / 2 + 60, 391, 166, 29));
    EXPECT_TRUE ((bool) form.submitButton.getProperties()["defaultButton"]);
    EXPECT_EQ (form.revealButton.getParentComponent(), &form.passwordField);

    // An error grows the form from 480 to 510 plus the box's height. The box starts at y 390 and
    // the button moves below it, 60 pixels above the bottom.
    form.setError ("Something went wrong");
    EXPECT_TRUE (form.errorBox.isVisible());
    EXPECT_EQ (form.errorBox.getPosition(), juce::Point<int> (80, 390));
    EXPECT_EQ (form.errorBox.getWidth(), 853);
    EXPECT_EQ (form.errorBox.getHeight(), (int) std::ceil (form.errorBox.getTextBottom()) + 4);
    EXPECT_EQ (form.getHeight(), 510 + form.errorBox.getHeight());
    EXPECT_TRUE (form.saveLogButton.isVisible());
    EXPECT_EQ (form.saveLogButton.getBounds(),
               juce::Rectangle<int> (80, form.submitButton.getY(), 150, form.submitButton.getHeight()));
    EXPECT_EQ (form.submitButton.getBottom(), form.getHeight() - 60);

    // A longer error makes a higher box.
    const int oneLine = form.errorBox.getHeight();
    // Sixty repetitions make 660 characters, which need more than one line at 853 pixels.
    form.setError (juce::String::repeatedString ("long words ", 60));
    EXPECT_GT (form.errorBox.getHeight(), oneLine);

    // An empty error hides both the box and the save-log button, and the form returns to 480.
    form.setError ({});
    EXPECT_FALSE (form.errorBox.isVisible());
    EXPECT_FALSE (form.saveLogButton.isVisible());
    EXPECT_EQ (form.getHeight(), 480);
}

// The cover spans the full width below the top 100 pixels, so its 380 height ends at the form's
// 480. It is visible, with its timer running, only while the form is disabled.
TEST_F (Form, TheCoverSpinsExactlyWhileDisabled)
{
    form.coverText = "Logging you in.\n\nPlease wait.";
    EXPECT_FALSE (form.cover.isVisible());
    EXPECT_EQ (form.cover.getBounds(), juce::Rectangle<int> (0, 100, 1013, 380));

    form.setEnabled (false);
    EXPECT_TRUE (form.cover.isVisible());
    EXPECT_TRUE (form.cover.isTimerRunning());
    // The text set before disabling reaches the cover, and the cover's corners follow the
    // wrapper's radius.
    EXPECT_EQ (form.cover.text, form.coverText);
    EXPECT_FLOAT_EQ (form.cover.cornerRadius, form.wrapper.cornerRadius);

    form.setEnabled (true);
    EXPECT_FALSE (form.cover.isVisible());
    EXPECT_FALSE (form.cover.isTimerRunning());
}

TEST_F (Form, RevealKeepsTheTextAndPutsTheCaretAtTheEnd)
{
    auto& editor = form.passwordField.editor;
    EXPECT_EQ (editor.getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    editor.setText ("secret password", false);
    editor.setCaretPosition (3);

    form.revealButton.setToggleState (true, juce::dontSendNotification);
    // setToggleState with dontSendNotification fires nothing, so onClick is called directly to run
    // the reveal.
    form.revealButton.onClick();
    EXPECT_EQ (editor.getPasswordCharacter(), (juce::juce_wchar) 0);
    EXPECT_EQ (editor.getText(), "secret password");
    // 15 is the length of "secret password": the caret moves from 3 to the end, with nothing
    // selected.
    EXPECT_EQ (editor.getCaretPosition(), 15);
    EXPECT_TRUE (editor.getHighlightedRegion().isEmpty());

    form.revealButton.setToggleState (false, juce::dontSendNotification);
    form.revealButton.onClick();
    EXPECT_EQ (editor.getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    EXPECT_EQ (editor.getText(), "secret password");
}

TEST_F (Form, TheRevealButtonsEyeKeepsItsRingAndPupil)
{
    // Down the middle of the open eye: outline, ring hole, pupil, ring hole, outline. A filled hole gives one run.
    Talmo::ModalLogin::RevealButton button;
    button.setSize (200, 200);
    struct Case
    {
        bool shown;
        int minimumRuns;
    };
    for (const auto& c : {Case{true, 3}, Case{false, 3}})
    {
        button.setToggleState (c.shown, juce::dontSendNotification);
        const auto image = Talmo::Test::snapshot (button);
        // Runs are counted down column x = 100. A run starts at each filled pixel (alpha above
        // 128) that follows an unfilled one. Three runs need the holes between outline, ring and
        // pupil to stay unfilled, in both states.
        int runs = 0;
        bool inside = false;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const bool filled = image.getPixelAt (100, y).getAlpha() > 128;
            runs += filled && !inside ? 1 : 0;
            inside = filled;
        }
        EXPECT_GE (runs, c.minimumRuns) << (c.shown ? "open eye" : "struck-through eye");
    }
}

TEST_F (Form, SubmissionChecksThenDisablesAndCallsOnce)
{
    showTakingAnswers();
    int calls = 0;
    form.onSubmit = [&calls] { ++calls; };

    // With both entries wrong, the address message is shown, onSubmit is not called, and the form
    // stays enabled for another try.
    form.emailField.editor.setText ("not an address", false);
    form.passwordField.editor.setText ("short", false);
    form.buttonClicked (&form.submitButton);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (form.errorBox.plainText, "You must enter a valid email address");
    EXPECT_TRUE (form.isEnabled());

    form.emailField.editor.setText ("a@b.cd", false);
    form.passwordField.editor.setText ("12345678", false);
    // Valid entries call onSubmit once, without the message loop. They also disable the form and
    // clear the earlier error, which brings the height back to 480.
    form.buttonClicked (&form.submitButton);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (form.isEnabled());
    EXPECT_FALSE (form.errorBox.isVisible());
    EXPECT_EQ (form.getHeight(), 480);

    // While disabled, Return is not taken and submits nothing.
    EXPECT_FALSE (form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // Running the loop shows that nothing was posted to arrive later either.
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (calls, 1);
}

TEST_F (Form, ReturnClicksTheSubmitButtonOtherKeysPassOn)
{
    int calls = 0;
    form.onSubmit = [&calls] { ++calls; };
    form.emailField.editor.setText ("a@b.cd", false);
    showTakingAnswers();
    form.passwordField.editor.setText ("12345678", false);

    EXPECT_FALSE (form.keyPressed (juce::KeyPress ('a', {}, 'a')));
    // Both Returns are taken, but the click arrives through the message loop, so the test waits
    // for the first call.
    EXPECT_TRUE (form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&calls] { return calls > 0; }));
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (calls, 1); // the second click found the form disabled
}

TEST_F (Form, NoPressSubmitsBeforeTheFormHasBeenShownForTheGuardTime)
{
    // The sign-in form can follow a question ("Login again"): the rest of a double press must not send it.
    int calls = 0;
    form.onSubmit = [&calls] { ++calls; };
    form.emailField.editor.setText ("a@b.cd", false);
    form.show (host);
    form.passwordField.editor.setText ("12345678", false);
    juce::Component& button = form.submitButton; // pressed as the window would, through its Component side
    const auto centre = button.getLocalBounds().getCentre().toFloat();

    // This is one short of the guard time.
    now += Talmo::Modal::answerGuardMs - 1.0;
    EXPECT_TRUE (form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "taken, so nothing behind gets it";
    // triggerClick posts its click, so it only arrives during the loop run below.
    form.submitButton.triggerClick();
    button.mouseDown (Talmo::Test::mouseEventAt (button, centre));
    Talmo::Test::runMessageLoopFor (50); // what was posted arrives inside the guard
    now += 1.0; // released once the guard is over: the press began before, and is dropped whole
    button.mouseUp (Talmo::Test::mouseEventAt (button, centre));
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (form.isEnabled());

    // A press that both begins and ends after the guard calls onSubmit at once.
    button.mouseDown (Talmo::Test::mouseEventAt (button, centre));
    button.mouseUp (Talmo::Test::mouseEventAt (button, centre));
    EXPECT_EQ (calls, 1);
}

TEST_F (Form, UncoveredByAnAnsweredErrorItWaitsTheGuardTimeAgain)
{
    // A failed sign-in's error over the form: the second press of a double Return reaches the form it uncovers.
    int calls = 0;
    form.onSubmit = [&calls] { ++calls; };
    form.emailField.editor.setText ("a@b.cd", false);
    form.show (host);
    form.passwordField.editor.setText ("12345678", false);
    Talmo::ModalDialog error ("Error", "Unable to connect", {"OK"});
    // The dialog shares the clock, so its guard and the form's run on the same time.
    error.clock = [this] { return now; };
    error.show (host, {});
    // This is well past the dialog's guard, so its Return is answered. The loop then waits until
    // the dialog has left its host.
    now += Talmo::Modal::answerGuardMs + 2000.0;

    EXPECT_TRUE (error.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&error] { return error.host == nullptr; }));
    juce::Component& button = form.submitButton;
    const auto centre = Talmo::Test::mouseEventAt (button, button.getLocalBounds().getCentre().toFloat());
    // 60 after the form is uncovered, a Return and a full click both send nothing. The guard
    // counts again from the uncovering, not from the form's own show.
    now += 60.0;
    form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    button.mouseDown (centre);
    button.mouseUp (centre);
    Talmo::Test::runMessageLoopFor (50);
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (form.isEnabled());

    // Together with the 60 already passed, a full guard time has now gone by since the uncovering.
    now += Talmo::Modal::answerGuardMs - 60.0;
    form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&calls] { return calls > 0; }));
    EXPECT_EQ (calls, 1);
}

TEST_F (Form, AReturnHeldWhenTheFormShowedSendsNothingUntilLetGo)
{
    // Held since the question before it was answered, or pressed just after the form showed, where the press sends
    // nothing: its repeats, in the guard time and long after, send nothing either.
    for (const bool downWhenShown : {true, false})
    {
        SCOPED_TRACE (downWhenShown ? "down when shown" : "pressed in the guard");
        int calls = 0;
        form.onSubmit = [&calls] { ++calls; };
        bool returnDown = downWhenShown;
        // isReturnKeyDown is replaced by a flag, so the test decides whether Return counts as
        // held.
        form.isReturnKeyDown = [&returnDown] { return returnDown; };
        form.emailField.editor.setText ("a@b.cd", false);
        form.show (host);
        form.passwordField.editor.setText ("12345678", false);

        // Added in turn, the repeats come 150, 150 + guard and 150 + guard + 5000 after the show.
        // Each is taken, so nothing behind the form gets it, yet none submits.
        for (const double later : {150.0, Talmo::Modal::answerGuardMs, 5000.0})
        {
            now += later;
            returnDown = true;
            // The key-down change is reported before each press, the order in which key events
            // arrive.
            form.keyStateChanged (true);
            EXPECT_TRUE (form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
            Talmo::Test::runMessageLoopFor (30);
        }
        EXPECT_EQ (calls, 0);

        // A release followed by a fresh press is what lets Return submit.
        returnDown = false;
        form.keyStateChanged (false);
        returnDown = true;
        form.keyStateChanged (true);
        form.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&calls] { return calls > 0; }));
        EXPECT_EQ (calls, 1);
        // The submit disabled the form, so it is hidden here and the second pass shows it afresh.
        form.hide();
        form.setEnabled (true); // as the owner does after a failed sign-in
    }
}

} // namespace
