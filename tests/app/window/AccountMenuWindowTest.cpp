/*
 * Drives the account menu of a real 1200 by 800 main window and checks what each entry opens. The
 * window is built afresh for each test after the stored settings are cleared. Menus are read by
 * flattening them into Entry values whose actions the tests call directly. Dialogs are inspected
 * through the main component's shared dialog, or through the weak pointers that version history
 * returns. One test fetches notes from a local test service over HTTPS, and the last one moves the
 * real pointer and sends keys through an external tool, so focus behaves as it does for a person.
 */
#include "app/AccountMenu.h"
#include "app/AppGlobals.h"
#include "app/MainComponentFixture.h"
#include "app/NimbraApplication.h"
#include "core/CurlManager.h"
#include "core/LoggingWindow.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"
#include "toolkit/ModalLogin.h"
#include "toolkit/OpenUrl.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::xdotool;

namespace
{
using Window = NimbraApplication::MainWindow;

// One menu item as read back: its text ("--" for a separator), its tick and the action it would
// run.
struct Entry
{
    juce::String text;
    bool ticked = false;
    std::function<void()> action;
};

std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    // The tick is copied when the menu is read, so a new menu must be created to see a changed
    // state.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({item.isSeparator ? juce::String ("--") : item.text, item.isTicked, item.action});
    }
    return entries;
}

juce::StringArray textsOf (const std::vector<Entry>& entries)
{
    juce::StringArray texts;
    for (const auto& e : entries)
        texts.add (e.text);
    return texts;
}

const Entry& entry (const std::vector<Entry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
        if (e.text == text)
            return e;
    // A missing entry throws, so the test stops there and does not go on with a wrong item.
    throw std::runtime_error ("no entry " + text.toStdString());
}

struct Messages : public juce::ActionListener
{
    // Messages are kept in arrival order, so a test can compare the whole sequence.
    void actionListenerCallback (const juce::String& message) override { received.add (message); }
    juce::StringArray received;
};

/** Writes what the window shows to TALMO_SCREENSHOT_DIR, when it is set, for a person to look at. */
void keepScreenshot (juce::Component& window, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TALMO_SCREENSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    juce::File file (folder + "/" + name + ".png");
    // FileOutputStream appends to an existing file, so the old screenshot is deleted first;
    // otherwise the new PNG would follow the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (window.createComponentSnapshot (window.getLocalBounds()), out);
}

/** A click where a hand would give it: the pointer moves there, rests a moment, and the button goes down and up. */
bool clickOnScreen (juce::Point<int> at)
{
    if (!xdotool ({"mousemove", juce::String (at.x), juce::String (at.y)}))
        return false;
    // The pause between move and click gives the window time to register the pointer over its
    // target before the press.
    runMessageLoopFor (300);
    return xdotool ({"click", "1"});
}

juce::Component* findMenuItem (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* menu = desktop.getComponent (i); menu->getName() == "menu")
            for (auto* item : menu->getChildren())
                if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return item;
    return nullptr;
}

class AccountMenuWindowTest : public ::testing::Test
{
protected:
    AccountMenuWindowTest()
    {
        // Settings are cleared before the window exists, so state stored by earlier tests can't
        // change what it shows.
        Talmo::Test::MainComponentFixture::clearSettings();
        window = std::make_unique<Window> ("Talmo Nimbra 3.1.3", lookAndFeel);
        window->setBounds (20, 20, 1200, 800);
        main = dynamic_cast<MainComponent*> (window->getContentComponent());
        // Getting past sign-in makes the main content, including the avatar button, reachable.
        Talmo::Test::MainComponentFixture::hideSignIn (*main);
    }

    ~AccountMenuWindowTest() override
    {
        // The window goes first; the default look-and-feel is then cleared while the lookAndFeel
        // member still exists.
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    GUI_LookAndFeel lookAndFeel;
    std::unique_ptr<Window> window;
    MainComponent* main = nullptr;
};

TEST_F (AccountMenuWindowTest, EntriesInOrderAndWhatEachDoes)
{
    ASSERT_NE (main, nullptr);
    // The log window exists from startup, with a fixed name and support file, and starts hidden.
    auto* logWindow = Talmo::getLogWindow (*main);
    ASSERT_NE (logWindow, nullptr);
    EXPECT_EQ (logWindow->getName(), "Talmo Nimbra logging window");
    EXPECT_EQ (logWindow->getSupportFile().getFileName(), "Talmo Nimbra Support Info.txt");
    EXPECT_FALSE (logWindow->isVisible()) << "made hidden";
    // Hiding it again means the toggle below starts from hidden even if the check above failed.
    logWindow->setVisible (false);

    auto entries = entriesOf (AccountMenu::create (*main));
    EXPECT_EQ (textsOf (entries),
               juce::StringArray ({"Check for updates", "Show user manual", "Show version history", "Show log window",
                                   "--", "Show Licensing Information", "--", "Log out"}));

    // The tick follows the log window, and the entry toggles it.
    EXPECT_FALSE (entry (entries, "Show log window").ticked);
    // The action is called directly. The tick read earlier stays false, so the menu is created
    // again to see the tick follow the window.
    entry (entries, "Show log window").action();
    EXPECT_TRUE (logWindow->isVisible());
    entries = entriesOf (AccountMenu::create (*main));
    EXPECT_TRUE (entry (entries, "Show log window").ticked);
    entry (entries, "Show log window").action();
    EXPECT_FALSE (logWindow->isVisible());
    EXPECT_FALSE (entry (entriesOf (AccountMenu::create (*main)), "Show log window").ticked);

    // The manual opens in the browser at the website's address for this major version.
    juce::StringArray opened;
    // openUrl can be replaced, so the test swaps in a function that records addresses and restores
    // the old one straight after the action.
    const auto previousOpenUrl = Talmo::openUrl;
    Talmo::openUrl = [&opened] (const juce::String& address)
    {
        opened.add (address);
        return true;
    };
    entry (entries, "Show user manual").action();
    Talmo::openUrl = previousOpenUrl;
    // The address ends in 3, the major version of 3.1.3.
    EXPECT_EQ (opened, juce::StringArray ({"https://www.talmo.example/nimbra/manual/3"}));

    // A reload of the catalogue is a "load_data" to the main component; signing out a "logout".
    Messages messages;
    main->addActionListener (&messages);
    entry (entries, "Check for updates").action();
    // The message arrives asynchronously, so the loop runs until something is received before the
    // list is compared.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !messages.received.isEmpty(); }));
    EXPECT_EQ (messages.received, juce::StringArray ({"load_data"}));
    main->removeActionListener (&messages);
}

TEST_F (AccountMenuWindowTest, AvatarLoadsThePictureAndTheMenuReturnsItToNormal)
{
    // A 64 by 64 picture is drawn and written as avatar.png into the application data folder,
    // where loadAvatar reads it. The old file is deleted first because the stream appends.
    juce::Image picture (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff4876ba));
        g.setColour (juce::Colours::white);
        g.fillEllipse (20.0f, 12.0f, 24.0f, 24.0f);
        g.fillEllipse (10.0f, 40.0f, 44.0f, 40.0f);
    }
    const auto file = applicationDataFolder.getChildFile ("avatar.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }
    main->avatar.loadAvatar();
    EXPECT_EQ (main->avatar.picture.getWidth(), 64);
    // Loading also builds highlightedPicture from the picture.
    EXPECT_TRUE (main->avatar.highlightedPicture.isValid());

    // The button is left down, as a click would leave it. Dismissing the menu must return it to
    // normal, and 300 ms are allowed for that.
    main->avatar.setState (juce::Button::buttonDown);
    AccountMenu::show (*main);
    runMessageLoopFor (100);
    juce::PopupMenu::dismissAllActiveMenus();
    runMessageLoopFor (300);
    EXPECT_EQ (main->avatar.getState(), juce::Button::buttonNormal) << "a dismissed menu leaves the button normal";

    // For a person to look at: the menu open under the picture.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TALMO_SCREENSHOT_DIR", {});
    if (folder.isNotEmpty())
    {
        AccountMenu::show (*main);
        runMessageLoopFor (500);
        juce::ChildProcess import;
        // An external capture program writes the whole screen into the folder, and the test waits
        // up to 20 seconds for it.
        ASSERT_TRUE (import.start (juce::StringArray{"import", "-window", "root", folder + "/account-menu.png"}));
        import.waitForProcessToFinish (20000);
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopFor (100);
    }
    file.deleteFile();
}

TEST_F (AccountMenuWindowTest, LicensingDialogShowsTheNoticesAndLeavesTheSharedDialogClean)
{
    // The licensing text opens in the main component's shared dialog, holding the markdown viewer
    // as its only component.
    entry (entriesOf (AccountMenu::create (*main)), "Show Licensing Information").action();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isDialogShowing(); }));
    EXPECT_EQ (main->dialog.title, "Licensing Information");
    EXPECT_EQ (main->dialog.buttonTexts, juce::StringArray ({"OK"}));
    EXPECT_EQ (main->dialog.insets, juce::BorderSize<int> (90, 50, 50, 50));
    ASSERT_EQ (main->dialog.components.size(), 1u);
    EXPECT_EQ (main->dialog.components[0].first, &main->markdownViewer);
    // The viewer is 400 pixels narrower and shorter than the main component.
    EXPECT_EQ (main->markdownViewer.getWidth(), main->getWidth() - 400);
    EXPECT_EQ (main->markdownViewer.getHeight(), main->getHeight() - 400);
    const auto text = main->markdownViewer.getContent().markdown;
    // Each notice is searched for as a heading or phrase, so a missing section fails under its own
    // name.
    for (const char* notice : {"# JUCE", "# libcurl", "# nghttp2", "# libwebp", "# zlib", "# libpng", "# libjpeg-turbo",
                               "# FreeType", "# Inter typeface", "SIL Open Font License", "Independent JPEG Group"})
        EXPECT_TRUE (text.contains (notice)) << notice;
    keepScreenshot (*window, "licensing");

    // The viewer follows the window.
    window->setSize (1300, 900);
    runMessageLoopFor (50);
    EXPECT_EQ (main->markdownViewer.getWidth(), main->getWidth() - 400);

    // Index 0 is the only button, OK. Answering must empty the shared dialog's components and
    // clear its layout hook.
    auto callback = main->dialog.resultCallback;
    callback (0);
    EXPECT_TRUE (main->dialog.components.empty());
    EXPECT_EQ (main->dialog.onLayout, nullptr);

    // The next use of the shared dialog, an error, must show no viewer left behind and must use
    // its own insets.
    MainComponent::showErrorFrom (main, "Next");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isDialogShowing(); }));
    EXPECT_TRUE (main->dialog.components.empty());
    EXPECT_EQ (main->dialog.insets, juce::BorderSize<int> (120, 80, 36, 80));
}

TEST_F (AccountMenuWindowTest, VersionNotesShowInAViewerAndAnEmptyAnswerIsAnError)
{
    auto& standin = Talmo::Test::StandinService::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
    ASSERT_TRUE (standin.reset());
    // The local service's certificate authority file is installed so HTTPS requests to it pass; it
    // is cleared at the end.
    Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());
    const auto request = [&standin] (const char* family) {
        return juce::URL (standin.url ("/version/"))
            .withParameter ("family", family)
            .withParameter ("version", "3.1.3");
    };
    const auto style = Controller::dialogMarkdownStyle (*main);

    // A weak pointer lets the test see when the dialog is freed without keeping it alive; only the
    // lock held in shown does that.
    std::weak_ptr<Talmo::ModalDialog> notes =
        Controller::showVersionHistory (*main, *window, request ("nimbra"), style);
    auto shown = notes.lock();
    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (shown->isVisible());
    EXPECT_EQ (shown->title, "Version History");
    ASSERT_EQ (shown->components.size(), 2u) << "the viewer and a spacer";
    auto* viewer = dynamic_cast<Talmo::MarkdownViewerComponent*> (shown->components[0].first);
    ASSERT_NE (viewer, nullptr);
    EXPECT_TRUE (viewer->getContent().markdown.contains ("## Version 3.1.3"));
    EXPECT_EQ (viewer->getWidth(), window->getWidth() - 400);
    EXPECT_EQ (shown->insets, juce::BorderSize<int> (90, 50, 50, 50));
    EXPECT_EQ (shown->buttonMargin, 36);
    keepScreenshot (*window, "version-history");
    window->setSize (1400, 900);
    runMessageLoopFor (50);
    // At 1400 by 900 the viewer is 1000 by 500, again 400 less each way, so it follows the
    // window's size.
    EXPECT_EQ (viewer->getWidth(), 1000);
    EXPECT_EQ (viewer->getHeight(), 500);

    // The answer frees the dialog.
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (*shown));
    shown->dialogButtons[0].triggerClick();
    // Dropping the local strong pointer leaves only the dialog's owner holding it, so expiry shows
    // that the click freed it.
    shown.reset();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return notes.expired(); }));

    // An unknown family yields an "Error" dialog with a message and no viewer, in place of the
    // notes.
    std::weak_ptr<Talmo::ModalDialog> error =
        Controller::showVersionHistory (*main, *window, request ("nobody"), style);
    ASSERT_FALSE (error.expired());
    EXPECT_EQ (error.lock()->title, "Error");
    EXPECT_EQ (error.lock()->message, "Can not connect to *talmo.example*.");
    EXPECT_TRUE (error.lock()->components.empty());

    // A window closed with the notes open frees them too.
    notes = Controller::showVersionHistory (*main, *window, request ("nimbra"), style);
    ASSERT_FALSE (notes.expired());
    // Destroying the window must free both the open notes and the error dialog.
    window.reset();
    EXPECT_TRUE (notes.expired());
    EXPECT_TRUE (error.expired());
    Talmo::CurlManager::setCertificateAuthorityFile ({});
}

TEST_F (AccountMenuWindowTest, ADialogShownFromTheMenuAnswersReturn)
{
    ASSERT_TRUE (runMessageLoopUntil ([this] { return main->avatar.isShowing(); }));

    // Another window of the program has the keyboard (the log window, say) when the account button is clicked: the
    // click gives the window the keyboard, which the open menu's own window takes. When the menu has gone and the
    // licences show, the keyboard is the window's again; Return, pressed as a person does after reading, answers
    // them (it used to reach the component that had the keyboard before the menu opened, behind the dialog).
    juce::Component other;
    // A separate focusable desktop window takes the keyboard first, before the menu is opened.
    other.setBounds (900, 700, 200, 100);
    other.setWantsKeyboardFocus (true);
    other.addToDesktop (0);
    other.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&other] { return other.isShowing(); }));
    other.grabKeyboardFocus();
    runMessageLoopFor (200);

    ASSERT_TRUE (clickOnScreen (main->avatar.getScreenBounds().getCentre()));
    ASSERT_TRUE (runMessageLoopUntil ([] { return findMenuItem ("Show Licensing Information") != nullptr; }));
    runMessageLoopFor (300); // a menu takes no click in its first moments
    ASSERT_TRUE (clickOnScreen (findMenuItem ("Show Licensing Information")->getScreenBounds().getCentre()));
    ASSERT_TRUE (runMessageLoopUntil (
        [this] { return main->isDialogShowing() && main->dialog.title == "Licensing Information"; }));

    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (main->dialog)); // a person reads before answering
    // Return is sent through the system, so it reaches whatever truly holds keyboard focus.
    ASSERT_TRUE (xdotool ({"key", "Return"}));
    // The dialog gets up to 5 seconds to close; on failure, the message names the component that
    // has focus.
    EXPECT_TRUE (runMessageLoopUntil ([this] { return !main->isDialogShowing(); }, 5000))
        << "focused: "
        << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                ? juce::Component::getCurrentlyFocusedComponent()->getName()
                : juce::String ("nothing"));
    // other lives on the stack, so it is taken off the desktop before it goes out of scope.
    other.removeFromDesktop();
}
} // namespace
