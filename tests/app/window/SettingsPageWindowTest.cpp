/*
 * Drives the settings page of the main component on the virtual display, inside a plain document
 * window that does not own it. Each test starts with a family "Alpha" whose library of 41 files
 * lies under the sandbox's home folder, and a second fixed volume "Samples". SetUp builds the
 * files, writes the family's library folder, creates the main component, adds the family and shows
 * the page. Tests press a row's buttons, wait on the message loop for the "Move Content" dialog or
 * an error, answer it, and then check the stored folder, the files' checksums, the log or the
 * page's layout.
 */
#include "app/GUI_LookAndFeel.h"
#include "app/MainComponentFixture.h"
#include "app/screens/GUI_SettingsFamilies.h"
#include "app/screens/GUI_SettingsOptions.h"

#include "core/Crc32c.h"
#include "core/Logging.h"
#include "products/FakePluginProcess.h"
#include "support/FakeVolumes.h"
#include "support/TestSandbox.h"

#include "toolkit/FolderChooser.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

// An upper bound only: each wait ends as soon as its condition holds, so this just limits how long
// a failing test hangs.
constexpr int waitMs = 60000;

// Depth first: each child is tested before its own children, and the first match in child order
// wins. Returns nullptr when no descendant is a Type that wanted accepts.
template <typename Type> Type* findDescendant (juce::Component& parent, const std::function<bool (Type&)>& wanted)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child); found != nullptr && wanted (*found))
            return found;
        if (auto* found = findDescendant<Type> (*child, wanted))
            return found;
    }
    return nullptr;
}

/** The main window content on the virtual display, showing the settings page, with a family whose content lies in
    the home folder and a second fixed volume. */
class SettingsPageWindowTest : public ::testing::Test, public Talmo::Test::MainComponentFixture
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // The second volume reports 50 GB free, the figure the drive box must show as "50 GB
        // free".
        volumes.mount (second, false, 50'000'000'000, "Samples");

        ASSERT_TRUE (library.createDirectory());
        // Forty files of 50,000 to 50,039 bytes with differing content, so a per-file checksum
        // catches a file lost, cut or swapped in a move. Together with a.preset the library holds
        // the 41 files the move test expects.
        for (int i = 0; i < 40; ++i)
        {
            juce::MemoryBlock data ((size_t) (50'000 + i));
            for (size_t b = 0; b < data.getSize(); ++b)
                data[b] = (char) ((b * 7 + (size_t) i) % 251);
            const auto file = library.getChildFile ("Samples/part " + juce::String (i) + ".bin");
            ASSERT_TRUE (file.create() && file.replaceWithData (data.getData(), data.getSize()));
        }
        ASSERT_TRUE (library.getChildFile ("Presets/a.preset").create());

        // Written before the main component exists and the family is added, so the family starts
        // at this library, which storedFolder reads back.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
        familySettings.set ("/library_folder", library.getFullPathName());
        ASSERT_TRUE (familySettings.save());

        createMain();

        main->productManager.addFamily ("Alpha");

        window = std::make_unique<juce::DocumentWindow> ("Settings", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        // Non-owned content: the window must be reset before destroyMain, as TearDown does, or the
        // window would hold a destroyed component.
        window->setContentNonOwned (main.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        main->setSize (1100, 1000);
        main->showPage (-2);
        // A short turn of the loop lets the page lay out and build its rows before a test looks
        // for them.
        runMessageLoopFor (100);
    }

    void TearDown() override
    {
        window.reset();
        destroyMain();
        runMessageLoopFor (20);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Reports a missing panel with EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    GUI_SettingsFamilies& families()
    {
        auto* panel = main->settingsPage.findFamiliesPanel();
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    // The fixture adds only Alpha, so exactly one row is expected, at index 0.
    GUI_SettingsFamilies::GUI_Family& alphaRow()
    {
        EXPECT_EQ (families().familyRows.size(), 1);
        return *families().familyRows[0];
    }

    // main->dialog is left out: it is the shared dialog for errors and progress, and it carries
    // the title "Move Content" while a move runs, as the move test checks.
    Talmo::ModalDialog* findDriveDialog()
    {
        return findDescendant<Talmo::ModalDialog> (*main, [this] (Talmo::ModalDialog& d)
                                                   { return &d != &main->dialog && d.title == "Move Content" && d.isVisible(); });
    }

    // Both the title and the exact message must match, so a different error does not count.
    bool errorShown (const juce::String& text)
    {
        return showing ("Error") && main->dialog.message == text;
    }

    // Keys are relative paths, so the map of the library before a move equals the map of the
    // target after it exactly when every file arrived with its name and content.
    static std::map<juce::String, juce::uint32> checksums (const juce::File& folder)
    {
        std::map<juce::String, juce::uint32> result;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock data;
            entry.getFile().loadFileAsData (data);
            result[entry.getFile().getRelativePathFrom (folder)] = Talmo::crc32c (data);
        }
        return result;
    }

    // Reads the family's settings file on each call, so waits see a value written after the page
    // started.
    juce::String storedFolder() const
    {
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
        return familySettings.get<juce::String> ("/library_folder", {});
    }

    GUI_LookAndFeel lookAndFeel;
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::FakeVolumes volumes { sandbox.folder ("volumes") };
    const juce::File second = sandbox.getRoot().getChildFile ("second");
    // The library lies below the sandbox's home, which the drive box lists first as the local disk
    // ending in "/home)".
    const juce::File library = sandbox.getRoot().getChildFile ("home/Content/Alpha library");
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (SettingsPageWindowTest, MovesContentToTheOtherDrive)
{
    const auto before = checksums (library);
    // Forty sample parts plus a.preset.
    ASSERT_EQ (before.size(), 41u);

    alphaRow().moveButton.triggerClick();
    Talmo::ModalDialog* dialog = nullptr;
    // The assignment inside the predicate keeps the found dialog for the steps below.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (dialog = findDriveDialog()) != nullptr; }, waitMs));

    auto* drives = dialog->findComboBox ("drives");
    ASSERT_NE (drives, nullptr);
    ASSERT_EQ (drives->getNumItems(), 2);
    // The sandbox's folders are long for the box: shortened in their middle.
    EXPECT_TRUE (drives->getItemText (0).startsWith ("Local Disk (/")) << drives->getItemText (0);
    EXPECT_TRUE (drives->getItemText (0).endsWith ("/home) - 1 TB free")) << drives->getItemText (0);
    EXPECT_TRUE (drives->getItemText (1).startsWith ("Samples (/")) << drives->getItemText (1);
    EXPECT_TRUE (drives->getItemText (1).endsWith ("/second) - 50 GB free")) << drives->getItemText (1);
    // The first entry stays selected until the test picks another one.
    EXPECT_EQ (drives->getSelectedItemIndex(), 0);
    EXPECT_EQ (dialog->buttonTexts, (juce::StringArray { "Cancel", "Move" }));

    // The move's reports, and what the progress dialog showed of them.
    struct MoveReports : public ProductManager::Listener
    {
        void taskStateChanged (Task, State state, float) override
        {
            states.add ((int) state);
            shownProgress.push_back (main.progress);
        }
        explicit MoveReports (MainComponent& m) : main (m) {}
        MainComponent& main;
        juce::Array<int> states;
        std::vector<double> shownProgress;
    } reports (*main);
    main->productManager.addListener (&reports);

    // Only the box's selection changes, with no change message; because the content still ends up
    // on the second drive, the dialog must read the box when Move is clicked.
    drives->setSelectedItemIndex (1, juce::dontSendNotification);
    // The dialog ignores answers until its guard time has passed; a click made earlier would be
    // dropped.
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (*dialog));
    // Index 1 is "Move", as buttonTexts showed.
    dialog->dialogButtons[1].triggerClick();

    // The content goes into a "Talmo" folder at the chosen drive's root, under the library
    // folder's own name.
    const auto target = second.getChildFile ("Talmo/Alpha library");
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return storedFolder() == target.getFullPathName() && !main->dialog.isVisible(); },
        waitMs))
        << storedFolder();

    main->productManager.removeListener (&reports);

    // Started, progress, finished: the dialog "Move Content" showed the bar from 0 to 1 and is gone.
    ASSERT_GE (reports.states.size(), 3);
    EXPECT_EQ (reports.states.getFirst(), (int) State::started);
    EXPECT_EQ (reports.states.getLast(), (int) State::finished);
    EXPECT_EQ (reports.shownProgress.front(), 0.0);
    // Progress never went back while the dialog showed it.
    EXPECT_TRUE (std::is_sorted (reports.shownProgress.begin(), reports.shownProgress.end()));
    EXPECT_EQ (main->progress, 1.0);
    EXPECT_EQ (main->dialog.title, "Move Content");
    EXPECT_FALSE (main->dialog.isVisible());
    EXPECT_EQ (checksums (target), before);
    // The source folder is gone after the copy.
    EXPECT_FALSE (library.exists());
    EXPECT_EQ (juce::File (main->productManager.getFamilyFolder ("Alpha")), target);

    // The page follows: the row shows the new folder, and the family's drive group is the other volume's.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return alphaRow().statusLabel.getText() == target.getFullPathName() + "/"; },
                                      waitMs));
    // One drive group, since the only family's content now lies wholly on the second volume.
    ASSERT_EQ (families().drives.size(), 1);
    EXPECT_EQ (families().drives[0]->diskSpace.getFolder(), target);
}

/** Drives that come or go while "Move Content" is open, after "Samples" was chosen in it. */
struct DriveChange
{
    const char* name;
    bool archiveAhead; // the dialog lists a drive "Archive" ahead of "Samples"
    // What happens between choosing "Samples" and clicking Move: nothing, a drive mounted ahead of
    // the chosen one, Archive unmounted, or the chosen drive unmounted. The first two shift the
    // chosen drive's index, so a move by index alone would reach the wrong drive.
    enum
    {
        nothing,
        plugAhead,
        removeArchive,
        removeChosen
    } whileOpen;
};

// Lets googletest print a parameter by its name in failure messages, rather than as raw bytes.
void PrintTo (const DriveChange& change, std::ostream* out)
{
    *out << change.name;
}

class MoveContentDriveChangeTest : public SettingsPageWindowTest, public ::testing::WithParamInterface<DriveChange>
{
};

TEST_P (MoveContentDriveChangeTest, MovesToTheDriveShownOrNowhere)
{
    const auto change = GetParam();
    const auto archive = sandbox.getRoot().getChildFile ("archive");
    const auto newcomer = sandbox.getRoot().getChildFile ("newcomer");
    // Archive ahead of Samples makes the list home, Archive, Samples.
    if (change.archiveAhead)
        volumes.mountAhead (second, archive, 80'000'000'000, "Archive");

    const auto before = checksums (library);
    alphaRow().moveButton.triggerClick();
    Talmo::ModalDialog* dialog = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (dialog = findDriveDialog()) != nullptr; }, waitMs));
    auto* drives = dialog->findComboBox ("drives");
    ASSERT_NE (drives, nullptr);
    // Samples is at index 2 with Archive listed ahead, otherwise at 1; the item count is one more
    // than that.
    const auto chosen = change.archiveAhead ? 2 : 1;
    ASSERT_EQ (drives->getNumItems(), chosen + 1);
    ASSERT_TRUE (drives->getItemText (chosen).startsWith ("Samples (/")) << drives->getItemText (chosen);
    drives->setSelectedItemIndex (chosen, juce::dontSendNotification);

    switch (change.whileOpen)
    {
        case DriveChange::nothing:
            break;
        case DriveChange::plugAhead:
            volumes.mountAhead (second, newcomer, 80'000'000'000, "Newcomer");
            break;
        case DriveChange::removeArchive:
            volumes.unmount (archive);
            break;
        case DriveChange::removeChosen:
            volumes.unmount (second);
            break;
    }

    struct MoveReports : public ProductManager::Listener
    {
        void taskStateChanged (Task, State state, float) override { states.add ((int) state); }
        juce::Array<int> states;
    } reports;
    main->productManager.addListener (&reports);
    // Removes the listener even when an ASSERT below returns early, so the stack object is never
    // left registered.
    const juce::ScopeGuard removeReports{[&] { main->productManager.removeListener (&reports); }};
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (*dialog));
    dialog->dialogButtons[1].triggerClick();

    const auto text = juce::String ("The selected drive is no longer available, content was not moved.");
    // Either end counts: the move finished, or an error came up instead.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return reports.states.contains ((int) State::finished) || showing ("Error"); }, waitMs));
    // A further 300 ms lets any late report or dialog arrive before the checks below.
    runMessageLoopFor (300);

    const auto target = second.getChildFile ("Talmo/Alpha library");
    // With the chosen drive gone, no move starts and the library, its stored folder and its files
    // are left exactly as they were.
    if (change.whileOpen == DriveChange::removeChosen)
    {
        EXPECT_TRUE (errorShown (text)) << main->dialog.message;
        EXPECT_TRUE (reports.states.isEmpty()) << "no move started";
        EXPECT_EQ (storedFolder(), library.getFullPathName());
        EXPECT_EQ (juce::File (main->productManager.getFamilyFolder ("Alpha")), library);
        EXPECT_EQ (checksums (library), before);
        EXPECT_FALSE (second.getChildFile ("Talmo").exists()) << "nothing made on the drive that went away";
    }
    else
    {
        EXPECT_FALSE (showing ("Error")) << main->dialog.message;
        EXPECT_EQ (storedFolder(), target.getFullPathName());
        EXPECT_EQ (checksums (target), before);
        EXPECT_FALSE (library.exists());
    }
    // No drive other than the chosen one receives a "Talmo" folder in any case.
    EXPECT_FALSE (newcomer.getChildFile ("Talmo").exists());
    EXPECT_FALSE (archive.getChildFile ("Talmo").exists());
}

// The lambda returns each case's name field, which becomes the test instance's name.
INSTANTIATE_TEST_SUITE_P (
    DriveChanges, MoveContentDriveChangeTest,
    ::testing::Values (DriveChange{"NoChange", false, DriveChange::nothing},
                       DriveChange{"DrivePluggedInAheadOfTheChosenOne", false, DriveChange::plugAhead},
                       DriveChange{"DriveAheadOfTheChosenOneRemoved", true, DriveChange::removeArchive},
                       DriveChange{"ChosenDriveRemoved", false, DriveChange::removeChosen}),
    [] (const ::testing::TestParamInfo<DriveChange>& info) { return std::string (info.param.name); });

TEST_F (SettingsPageWindowTest, RunningPluginKeepsTheContentInPlace)
{
    Talmo::Test::FakePluginProcess plugin ({"--answer", "alpha"});
    ASSERT_TRUE (plugin.waitUntilListening());
    // Bounds how long the product manager waits for the plug-in process to answer.
    main->productManager.pluginAnswerWaitMs = 2000;

    const auto text = juce::String ("Alpha is currently running. Please exit your DAW before moving content.");

    alphaRow().moveButton.triggerClick();
    // The running plug-in stops the move before any drive dialog opens.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return errorShown (text); }, waitMs)) << main->dialog.message;
    EXPECT_EQ (findDriveDialog(), nullptr);
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (main->dialog));
    // Button 0 dismisses the error so that the next press starts afresh.
    main->dialog.dialogButtons[0].triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return !main->isDialogShowing(); }, waitMs));

    // "Default" moves the content too, so it asks the same question.
    alphaRow().defaultButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return errorShown (text); }, waitMs)) << main->dialog.message;
    EXPECT_EQ (storedFolder(), library.getFullPathName());
    EXPECT_TRUE (library.getChildFile ("Presets/a.preset").existsAsFile());
    // The plug-in process is asked once for each press.
    EXPECT_EQ (plugin.timesAsked ("alpha"), 2);
}

TEST_F (SettingsPageWindowTest, StartUpResetOfAMissingFolderAsksNothing)
{
    Talmo::Test::FakePluginProcess plugin ({"--answer", "alpha"});
    ASSERT_TRUE (plugin.waitUntilListening());
    ASSERT_TRUE (library.deleteRecursively());

    // The folder was deleted above, so the reset neither asks the plug-in nor shows a dialog.
    main->settingsPage.resetToDefaultLocation ({"Alpha"});
    const auto expected = main->productManager.getDefaultLibraryFolder ("Alpha", false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return storedFolder() == expected.getFullPathName(); }, waitMs)) << storedFolder();
    runMessageLoopFor (300);
    EXPECT_EQ (plugin.timesAsked ("alpha"), 0);
    EXPECT_FALSE (main->isDialogShowing()) << main->dialog.message;
}

TEST_F (SettingsPageWindowTest, TheRowsShowTheFoldersAsTheyAreOnceTheCatalogueIsLoaded)
{
    // A catalogue load makes missing library folders and ends by telling every screen that the products changed.
    ASSERT_TRUE (library.deleteRecursively());
    // Rebuilding reads the folder's state anew, so the row reports the deleted folder.
    families().rebuild();
    EXPECT_EQ (alphaRow().statusLabel.getText(), "Folder does not exist: " + library.getFullPathName() + "/");

    ASSERT_TRUE (library.createDirectory());
    // productsChanged alone must refresh the row, as a catalogue load ends with it.
    families().productsChanged();
    EXPECT_EQ (alphaRow().statusLabel.getText(), library.getFullPathName() + "/");
}

TEST_F (SettingsPageWindowTest, OptionsWriteTheSettingsFile)
{
    auto* options = findDescendant<GUI_SettingsOptions> (main->settingsPage, [] (GUI_SettingsOptions&) { return true; });
    ASSERT_NE (options, nullptr);

    options->notifications.triggerClick();
    options->confirmDestructive.triggerClick();
    // The file may be written only after the clicks; a further short turn lets the second change
    // reach it too.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settingsFile.existsAsFile(); }, waitMs));
    runMessageLoopFor (50);

    const auto file = juce::JSON::parse (settingsFile);
    EXPECT_EQ (file["notifications"], juce::var (false));
    EXPECT_EQ (file["confirmDestructive"], juce::var (false));
    // Options left untouched are not written.
    EXPECT_FALSE (file.hasProperty ("autoupdate"));
    EXPECT_FALSE (main->productManager.getNotificationsEnabled());

    // With the confirmation switched off a destructive question answers itself with its last button.
    int answer = -1;
    // The button texts split on "|", so "Uninstall", the last one, has index 1;
    // "/confirmDestructive" names the setting that skips the question.
    MainComponent::showConfirmation (&main->settingsPage, "Uninstall", "Sure?", " Keep | Uninstall ",
                                     [&] (int index) { answer = index; }, "/confirmDestructive", {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answer >= 0; }, waitMs));
    EXPECT_EQ (answer, 1);
    // Answered without ever being shown.
    EXPECT_FALSE (main->dialog.isVisible() && main->dialog.title == "Uninstall");
}

TEST_F (SettingsPageWindowTest, ModifierKeysChooseAnyFolder)
{
    juce::StringArray titles;
    juce::File chosen;
    // The stub records each title and calls back at once with chosen, so no native chooser opens;
    // the saved chooser is restored at the end.
    const auto savedChooser = Talmo::chooseFolder;
    Talmo::chooseFolder = [&] (const juce::String& title, const juce::File&,
                                           std::function<void (const juce::File&)> callback)
    {
        titles.add (title);
        callback (chosen);
    };
    // Held while the plug-in question is answered (the display's own events would set the real, empty state).
    auto holding = [] (int modifiers, std::function<bool()> until)
    {
        return runMessageLoopUntil (
            [&]
            {
                // Set on every poll because the display's own events would reset the modifiers
                // between turns of the loop.
                juce::ModifierKeys::currentModifiers = juce::ModifierKeys (modifiers);
                return until();
            },
            waitMs);
    };

    // Ctrl moves: a folder inside the current one is refused as a destination.
    chosen = library.getChildFile ("sub");
    alphaRow().moveButton.triggerClick();
    const auto inside = juce::String ("Destination folder can not be inside source folder.");
    // Ctrl means move, and the chosen folder lies inside the library, so it is refused.
    EXPECT_TRUE (holding (juce::ModifierKeys::ctrlModifier, [&] { return errorShown (inside); })) << main->dialog.message;
    EXPECT_EQ (titles, juce::StringArray ("Move library folder for Alpha"));
    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (main->dialog));
    main->dialog.dialogButtons[0].triggerClick();
    runMessageLoopFor (50);

    // Shift only points the family at the folder (named after it), leaving the content where it is.
    chosen = sandbox.folder ("elsewhere");
    alphaRow().moveButton.triggerClick();
    const auto named = chosen.getChildFile ("Alpha library");
    // Shift only sets the folder, named after the library inside the chosen one.
    EXPECT_TRUE (holding (juce::ModifierKeys::shiftModifier, [&] { return storedFolder() == named.getFullPathName(); }))
        << storedFolder();
    EXPECT_EQ (titles[1], "Set library folder for Alpha");
    EXPECT_TRUE (library.getChildFile ("Presets/a.preset").existsAsFile());
    EXPECT_FALSE (named.getChildFile ("Presets/a.preset").exists());

    // Restores the empty modifiers and the real chooser for later tests.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    Talmo::chooseFolder = savedChooser;
}

TEST_F (SettingsPageWindowTest, ADeepDriveStaysOnOneLineOfTheDriveBoxWithTheWholeOfItInTheTooltip)
{
    // A path long enough that the full item text cannot fit in the drive box.
    const auto deep = sandbox.getRoot().getChildFile (
        "mounted drives/an archive disk with a long name/and a folder below it/samples");
    volumes.mount (deep, false, 40'000'000'000, "Archive");

    alphaRow().moveButton.triggerClick();
    Talmo::ModalDialog* dialog = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (dialog = findDriveDialog()) != nullptr; }, waitMs));
    auto* drives = dialog->findComboBox ("drives");
    ASSERT_NE (drives, nullptr);
    ASSERT_EQ (drives->getNumItems(), 3);

    // The box's text area: its width less the arrow and the label's border.
    juce::Label* label = nullptr;
    // The combo box shows its text through a child label; its width bounds what fits.
    for (auto* child : drives->getChildren())
        if ((label = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;
    ASSERT_NE (label, nullptr);
    // The room is the label's width less its look and feel's border.
    const auto room = (float) label->getLookAndFeel().getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).getWidth();

    const auto whole = "Archive (" + deep.getFullPathName() + ") - 40 GB free";
    const auto shown = drives->getItemText (2);
    EXPECT_TRUE (shown.startsWith ("Archive (/")) << shown;
    EXPECT_TRUE (shown.endsWith ("/samples) - 40 GB free")) << shown;
    // U+2026, the ellipsis, marks where the middle of the path was cut.
    EXPECT_TRUE (shown.containsChar (0x2026)) << shown;
    EXPECT_LT (label->getFont().getStringWidthFloat (shown), room) << "one line, never broken mid-word";

    drives->setSelectedItemIndex (2);
    runMessageLoopFor (50);
    EXPECT_EQ (label->getText(), shown);
    // The tooltip keeps the uncut text.
    EXPECT_EQ (drives->getTooltip(), whole);

    ASSERT_TRUE (Talmo::Test::waitUntilTakingAnswers (*dialog));
    // Cancel leaves the stored folder unchanged.
    dialog->dialogButtons[0].triggerClick();
    runMessageLoopFor (50);
    EXPECT_EQ (storedFolder(), library.getFullPathName());

    // The family's row: its texts end left of its buttons.
    auto& row = alphaRow();
    // A gap of at least 10 pixels between each text and the buttons.
    EXPECT_LE (row.statusLabel.getRight() + 10, row.defaultButton.getX());
    EXPECT_LE (row.titleLabel.getRight() + 10, row.defaultButton.getX());
}

TEST_F (SettingsPageWindowTest, OneDriveOnlyHasNowhereToMove)
{
    // Only the home drive is left, so there is nowhere to move.
    volumes.unmount (second);
    alphaRow().moveButton.triggerClick();

    const auto text = juce::String ("Content can not be moved to another drive, no additional drives detected.");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return errorShown (text); }, waitMs)) << main->dialog.message;
    EXPECT_EQ (findDriveDialog(), nullptr);
}

TEST_F (SettingsPageWindowTest, RowsAreCentredAndAtMost650Wide)
{
    auto& page = main->settingsPage;

    for (const int width : {600, 1000})
    {
        page.setSize (width, 800);
        page.getGrid().updateContent();

        // Rows are the grid's width capped at 670, less 20; a grid 670 or wider gives 650.
        const auto rowWidth = juce::jmin (page.getGrid().getWidth(), 670) - 20;
        // The centre leaves out the scrollbar's width, so rows are centred in the space that stays
        // visible.
        const auto centre = (page.getGrid().getViewport()->getWidth() - page.getLookAndFeel().getDefaultScrollbarWidth()) / 2;
        int top = 0;

        for (int i = 0; i < 4; ++i)
        {
            auto* row = page.getGrid().getComponentForItemNumber (i);
            ASSERT_NE (row, nullptr);
            auto* holder = row->getParentComponent();
            EXPECT_EQ (row->getWidth(), rowWidth) << width;
            EXPECT_EQ (holder->getX(), centre - rowWidth / 2) << width;
            // Each row begins 35 pixels below the previous holder's bottom; the first begins at
            // 35.
            EXPECT_EQ (holder->getY(), top + 35) << width << " row " << i;
            top = holder->getBottom();
        }
    }

    EXPECT_EQ (page.getGrid().getComponentForItemNumber (0)->getHeight(), 74);
    EXPECT_EQ (page.getGrid().getComponentForItemNumber (1)->getHeight(), 169);
    EXPECT_EQ (page.getGrid().getComponentForItemNumber (2)->getHeight(), 1 * 55 + 1 * 50 + 99);
    EXPECT_EQ (page.getGrid().getComponentForItemNumber (3)->getHeight(), 174);

    // Without the content-locations panel a reset has nothing to do.
    page.getGrid().setModel (nullptr);
    ASSERT_EQ (page.findFamiliesPanel(), nullptr);
    page.resetToDefaultLocation ({"Alpha"});
    runMessageLoopFor (100);
    EXPECT_EQ (storedFolder(), library.getFullPathName());
    page.getGrid().setModel (&page);
}

TEST_F (SettingsPageWindowTest, PaintsThePage)
{
    // A person looks at this one: the four panels, the family row and its drive bar.
    const auto image = main->createComponentSnapshot (main->getLocalBounds());
    // Written under the build folder for a person to look at; the run checks only the brightness
    // below.
    const auto folder = juce::File (TALMO_BINARY_DIR).getChildFile ("screenshots");
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile ("settings-page.png"));
    // Moving to 0 and truncating overwrites an earlier screenshot, since a JUCE FileOutputStream
    // opens an existing file at its end.
    ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // The panels are shaded rounded rectangles on the page: inside one the page is darker than beside it.
    auto& panel = families();
    // A point 10 pixels inside the panel's left edge at half its height; beside lies 20 pixels
    // further left, outside the panel.
    const auto centre = main->getLocalPoint (&panel, juce::Point<int> (10, panel.getHeight() / 2));
    const auto beside = centre.translated (-20, 0);
    EXPECT_LT (image.getPixelAt (centre.x, centre.y).getBrightness(), image.getPixelAt (beside.x, beside.y).getBrightness());
}

TEST_F (SettingsPageWindowTest, ControllerNormalisesFamilyAndFolder)
{
    const auto target = sandbox.folder ("other/Alpha library");
    // Counts the log entries first so that only the lines written by this call are checked.
    const auto logged = Talmo::Logging::getInstance()->getEntries().size();

    // A family text with a suffix, a folder with trailing separators.
    main->controller.setLibraryFolder ("Alpha:2", target.getFullPathName() + "//");

    // The ":2" suffix is dropped and the trailing separators are normalised away.
    EXPECT_EQ (juce::File (storedFolder()), target);
    EXPECT_EQ (juce::File (main->productManager.getFamilyFolder ("Alpha")), target);
    EXPECT_TRUE (library.getChildFile ("Presets/a.preset").existsAsFile()) << "setting moves nothing";

    const auto entries = Talmo::Logging::getInstance()->getEntries();
    juce::StringArray lines;
    for (int i = logged; i < entries.size(); ++i)
        lines.add (entries[i].text);
    // The log line shows the family, its folder with one trailing separator, and "RW".
    EXPECT_TRUE (lines.contains ("Family: Alpha @ " + target.getFullPathName() + "/ : RW")) << lines.joinIntoString ("\n");
}
} // namespace
