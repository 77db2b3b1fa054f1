/*
 * Tests the path and option settings panels on a product manager in a sandbox. The fixture
 * replaces the folder chooser, which answers at once with `chosen`, and the error dialog hook,
 * which collects texts. Both are restored in `TearDown`, so other tests see the real ones.
 * Constructing a panel reads the settings file and hands the values to the manager. A chooser
 * answer or a toggle click validates, stores to the settings file and updates the manager, while
 * errors leave everything as it was. `click` waits for that answer before a test checks its
 * results.
 */
#include "app/screens/GUI_SettingsFrame.h"
#include "app/screens/GUI_SettingsOptions.h"
#include "app/screens/GUI_SettingsPaths.h"

#include "core/platform/SpecialFolders.h"
#include "products/ProductManagerFixture.h"

#include "toolkit/FolderChooser.h"

#include <gtest/gtest.h>

namespace
{
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::waitFor;

/** The settings panels on a product manager in a sandbox; the folder chooser answers with `chosen` and the error
    dialogs are collected. */
class SettingsPanelsTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        // The hooks are saved before being replaced, so `TearDown` can restore them before the
        // base fixture is torn down.
        savedChooser = Talmo::chooseFolder;
        savedError = GUI_SettingsFrame::showError;
        Talmo::chooseFolder = [this] (const juce::String& title, const juce::File& start,
                                                  std::function<void (const juce::File&)> callback)
        {
            chooserTitles.add (title);
            chooserStarts.add (start);
            // The callback is called at once with whatever `chosen` holds; an empty `File` stands
            // for a cancelled chooser.
            callback (chosen);
        };
        GUI_SettingsFrame::showError = [this] (juce::Component*, const juce::String& text) { errors.add (text); };
    }

    void TearDown() override
    {
        Talmo::chooseFolder = savedChooser;
        GUI_SettingsFrame::showError = savedError;
        ProductManagerTest::TearDown();
    }

    juce::var savedSettingsFile() const
    {
        // Reads what was written to disk rather than the in-memory settings, so the checks show
        // what a save produced.
        return juce::JSON::parse (settings->getFile().loadFileAsString());
    }

    /** Clicks and waits until the chooser or an error has answered. */
    void click (juce::Button& button)
    {
        // A chooser answer adds a title and a refusal adds an error; either raises this sum. A
        // cancelled chooser still adds its title, so the wait ends for it too.
        const auto before = chooserTitles.size() + errors.size();
        button.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return chooserTitles.size() + errors.size() > before; }));
        // Gives follow-up work posted to the message loop, such as storing and relabelling, a
        // chance to run.
        runMessageLoopFor (20);
    }

    juce::File chosen;
    juce::StringArray chooserTitles;
    juce::Array<juce::File> chooserStarts;
    juce::StringArray errors;

private:
    // Kept private so only `SetUp` and `TearDown` touch the saved hooks.
    decltype (Talmo::chooseFolder) savedChooser;
    decltype (GUI_SettingsFrame::showError) savedError;
};

TEST_F (SettingsPanelsTest, HandsStoredFoldersToTheManagerWithoutMovingFiles)
{
    // A family's user file in the earlier folder: only a move would take it along.
    const auto earlier = sandbox.folder ("earlier user");
    manager->setUserFolder (earlier, false);
    manager->addFamily ("Alpha");
    ASSERT_TRUE (earlier.getChildFile ("alpha/mine.preset").create());

    const auto stored = sandbox.folder ("stored user");
    const auto vst2 = sandbox.folder ("vst2");
    settings->set ("/userpath", stored.getFullPathName());
    settings->set ("/vst2path", vst2.getFullPathName());

    // Constructing the panel is enough to hand the stored folders to the manager. The preset stays
    // in the earlier folder, so no move happened.
    GUI_SettingsPaths paths (*settings, *manager);

    EXPECT_EQ (manager->getUserFolder(), stored.getFullPathName());
    EXPECT_EQ (manager->getVst2Folder(), vst2.getFullPathName());
    EXPECT_TRUE (earlier.getChildFile ("alpha/mine.preset").existsAsFile());
    EXPECT_FALSE (stored.getChildFile ("alpha/mine.preset").exists());
    EXPECT_EQ (paths.userRow.pathLabel.getText(), stored.getFullPathName() + "/");
    EXPECT_EQ (paths.vst2Row.pathLabel.getText(), vst2.getFullPathName() + "/");

    // The height stays 0 until `update` lays the panel out at 169.
    EXPECT_EQ (paths.getHeight(), 0);
    paths.update();
    EXPECT_EQ (paths.getHeight(), 169);
}

TEST_F (SettingsPanelsTest, MissingFoldersGetTheDefaults)
{
    GUI_SettingsPaths paths (*settings, *manager);

    const auto user = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments).getChildFile ("Talmo/User Content");
    const auto vst2 = Talmo::getSpecialFolder (Talmo::SpecialFolder::programFiles).getChildFile ("VSTPlugins");
    EXPECT_EQ (manager->getUserFolder(), user.getFullPathName());
    EXPECT_EQ (manager->getVst2Folder(), vst2.getFullPathName());
    EXPECT_EQ (paths.userRow.pathLabel.getText(), user.getFullPathName() + "/");
    // The defaults reach the manager and the labels without creating a settings file.
    EXPECT_FALSE (settings->getFile().exists()) << "reading the defaults writes nothing";
}

TEST_F (SettingsPanelsTest, ChosenUserFolderIsNamedStoredAndFilled)
{
    const auto earlier = sandbox.folder ("earlier user");
    manager->setUserFolder (earlier, false);
    manager->addFamily ("Alpha");
    ASSERT_TRUE (earlier.getChildFile ("alpha/mine.preset").create());
    settings->set ("/userpath", earlier.getFullPathName());
    GUI_SettingsPaths paths (*settings, *manager);

    struct Case
    {
        const char* chosen;
        const char* used;
    };

    // A chosen "data" gets a subfolder appended, while "data/My user content" is used as it is.
    // Choosing the same folder a second time is still stored and filled.
    const Case cases[] = {{"data", "data/Talmo User Content"},
                          {"data/My user content", "data/My user content"},
                          {"data/My user content", "data/My user content"}}; // the same folder again still counts

    for (const auto& c : cases)
    {
        chosen = sandbox.getRoot().getChildFile (c.chosen);
        ASSERT_NO_FATAL_FAILURE (click (paths.userRow.moveButton));

        const auto used = sandbox.getRoot().getChildFile (c.used);
        EXPECT_EQ (chooserTitles.strings.getLast(), "Set user data folder");
        EXPECT_TRUE (used.isDirectory()) << c.chosen;
        EXPECT_EQ (manager->getUserFolder(), used.getFullPathName());
        EXPECT_EQ (savedSettingsFile()["userpath"].toString(), used.getFullPathName());
        EXPECT_EQ (paths.userRow.pathLabel.getText(), used.getFullPathName() + "/");
        // The user files are copied after the folder is set, so the test waits for the family's
        // preset to appear.
        EXPECT_TRUE (waitFor ([&] { return used.getChildFile ("alpha/mine.preset").existsAsFile(); })) << c.chosen;
    }

    // The first chooser starts at the folder then in use.
    EXPECT_EQ (chooserStarts[0], earlier);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
}

TEST_F (SettingsPanelsTest, UncreatableUserFolderIsRefused)
{
    GUI_SettingsPaths paths (*settings, *manager);
    const auto before = manager->getUserFolder();

    const auto file = sandbox.getRoot().getChildFile ("a file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // A folder under a regular file can never be created, so this choice is refused.
    chosen = file.getChildFile ("inside");
    ASSERT_NO_FATAL_FAILURE (click (paths.userRow.moveButton));

    const auto wanted = chosen.getChildFile ("Talmo User Content").getFullPathName();
    // The error names the full folder that was wanted, with the subfolder appended, and nothing is
    // stored.
    EXPECT_EQ (errors, juce::StringArray ("Can not create folder " + wanted + "."));
    EXPECT_EQ (manager->getUserFolder(), before);
    EXPECT_FALSE (settings->getFile().exists());

    // A cancelled chooser changes nothing either.
    chosen = juce::File();
    ASSERT_NO_FATAL_FAILURE (click (paths.vst2Row.moveButton));
    EXPECT_EQ (errors.size(), 1);
    EXPECT_FALSE (settings->getFile().exists());
}

TEST_F (SettingsPanelsTest, Vst2FolderNeverGoesIntoALibrary)
{
    for (const auto* family : {"Alpha", "Beta"})
    {
        // Each family's settings file names its library folder, which the VST2 check compares
        // against.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        familySettings.set ("/library_folder", sandbox.folder (juce::String ("libraries/") + family + " library").getFullPathName());
        ASSERT_TRUE (familySettings.save());
        manager->addFamily (family);
    }

    GUI_SettingsPaths paths (*settings, *manager);
    const auto before = manager->getVst2Folder();

    // Choosing a library folder itself, or any folder however deep inside one, is refused.
    for (const auto* inside : {"libraries/Alpha library", "libraries/Beta library/VST", "libraries/Beta library/a/b"})
    {
        chosen = sandbox.getRoot().getChildFile (inside);
        ASSERT_NO_FATAL_FAILURE (click (paths.vst2Row.moveButton));
        EXPECT_EQ (errors.strings.getLast(), "VST2 plugins can not be installed into the library folder") << inside;
        EXPECT_EQ (manager->getVst2Folder(), before);
    }

    // A folder beside the libraries, not inside one, is accepted and stored.
    chosen = sandbox.folder ("libraries/VST");
    ASSERT_NO_FATAL_FAILURE (click (paths.vst2Row.moveButton));
    EXPECT_EQ (errors.size(), 3);
    EXPECT_EQ (chooserTitles.strings.getLast(), "Set VST2 folder");
    EXPECT_EQ (manager->getVst2Folder(), chosen.getFullPathName());
    EXPECT_EQ (savedSettingsFile()["vst2path"].toString(), chosen.getFullPathName());
}

TEST_F (SettingsPanelsTest, DefaultButtonsStoreTheDefaultFolders)
{
    settings->set ("/userpath", sandbox.folder ("mine").getFullPathName());
    settings->set ("/vst2path", sandbox.folder ("plugins").getFullPathName());
    GUI_SettingsPaths paths (*settings, *manager);

    // The default buttons store directly, without the chooser, so neither hook is called.
    paths.userRow.defaultButton.triggerClick();
    paths.vst2Row.defaultButton.triggerClick();
    runMessageLoopFor (50);

    const auto file = savedSettingsFile();
    EXPECT_EQ (file["userpath"].toString(), GUI_SettingsPaths::getDefaultUserFolder().getFullPathName());
    EXPECT_EQ (file["vst2path"].toString(), GUI_SettingsPaths::getDefaultVst2Folder().getFullPathName());
    EXPECT_EQ (manager->getUserFolder(), GUI_SettingsPaths::getDefaultUserFolder().getFullPathName());
    EXPECT_EQ (manager->getVst2Folder(), GUI_SettingsPaths::getDefaultVst2Folder().getFullPathName());
    EXPECT_TRUE (chooserTitles.isEmpty() && errors.isEmpty());
}

TEST_F (SettingsPanelsTest, PathRowsAreLaidOut)
{
    GUI_SettingsPaths paths (*settings, *manager);
    paths.setSize (650, 169);

    // Rows are 590 wide, 30 in from each side of 650, and start 50 apart.
    EXPECT_EQ (paths.userRow.getBounds(), juce::Rectangle<int> (30, 54, 590, 35));
    EXPECT_EQ (paths.vst2Row.getBounds(), juce::Rectangle<int> (30, 104, 590, 35));
    // Buttons are 87 wide; "Move" ends at the row's right edge and "Default" sits 15 px to its
    // left.
    EXPECT_EQ (paths.userRow.moveButton.getBounds(), juce::Rectangle<int> (503, 5, 87, 26));
    EXPECT_EQ (paths.userRow.defaultButton.getBounds(), juce::Rectangle<int> (401, 5, 87, 26));
    // The texts end 10 left of "Default", whose row they share.
    EXPECT_EQ (paths.userRow.titleLabel.getBounds(), juce::Rectangle<int> (0, 0, 391, 17));
    EXPECT_EQ (paths.userRow.pathLabel.getBounds(), juce::Rectangle<int> (0, 18, 391, 17));

    // Too narrow for a button: it stays 87 wide, centred on the row.
    paths.userRow.setSize (40, 35);
    // (40 - 87) / 2 = -23.5, which lands at -23.
    EXPECT_EQ (paths.userRow.moveButton.getBounds(), juce::Rectangle<int> (-23, 5, 87, 26));
}

TEST_F (SettingsPanelsTest, ALongFolderIsShortenedInItsMiddleLeftOfTheButtons)
{
    const auto deep = Talmo::getApplicationDataFolder().getChildFile (
        "Production Libraries/Third Party Instruments and Sounds/Collected Over The Years/Talmo User Content");
    // A path too long for the label at this width, so it must be shortened.
    settings->setValue ("/userpath", deep.getFullPathName());
    GUI_SettingsPaths paths (*settings, *manager);
    paths.setSize (650, 169);

    auto& label = paths.userRow.pathLabel;
    const auto whole = deep.getFullPathName() + "/";
    const auto shown = label.getShownText();
    EXPECT_EQ (label.getText(), whole);
    // The tooltip carries the whole path only when the label shows less than all of it.
    EXPECT_EQ (label.getTooltip(), whole);
    // The ellipsis, character 0x2026, replaces the middle. The first path segment and the final
    // folder with its slash stay visible, and the shortened text fits the label.
    EXPECT_TRUE (shown.containsChar (0x2026)) << shown;
    EXPECT_TRUE (shown.startsWith (whole.upToFirstOccurrenceOf ("/", true, false))) << shown;
    EXPECT_TRUE (shown.endsWith ("/Talmo User Content/")) << shown;
    EXPECT_LT (label.getLookAndFeel().getLabelFont (label).getStringWidthFloat (shown), (float) label.getWidth());
    EXPECT_LE (label.getRight() + 10, paths.userRow.defaultButton.getX());

    // A folder that fits stands whole, without a tooltip.
    EXPECT_EQ (paths.vst2Row.pathLabel.getShownText(), paths.vst2Row.pathLabel.getText());
    EXPECT_EQ (paths.vst2Row.pathLabel.getTooltip(), "");
}

//======================================================================================================================
TEST_F (SettingsPanelsTest, OptionsStartOnWhenNothingIsStored)
{
    // Both flags are turned off first, so the panel must switch them on when nothing is stored.
    manager->setAutoUpdate (false);
    manager->setNotificationsEnabled (false);

    GUI_SettingsOptions options (*settings, *manager);

    EXPECT_TRUE (options.confirmDestructive.getToggleState());
    EXPECT_TRUE (options.notifications.getToggleState());
    EXPECT_TRUE (options.autoUpdate.getToggleState());
    EXPECT_TRUE (manager->getNotificationsEnabled());
    EXPECT_TRUE (manager->getAutoUpdate());
    // The options panel lays itself out at 174 high on construction.
    EXPECT_EQ (options.getHeight(), 174);
    EXPECT_EQ (options.confirmDestructive.getButtonText(), "Confirm delete and cancel actions");
    EXPECT_EQ (options.notifications.getButtonText(), "Show notifications on download completion");
    EXPECT_EQ (options.autoUpdate.getButtonText(), "Automatically update products");
}

TEST_F (SettingsPanelsTest, OptionsFollowTheFileAndEveryClickSaves)
{
    // Stored false values are applied to the toggles and the manager without the file being
    // rewritten.
    settings->set ("/notifications", false);
    settings->set ("/autoupdate", false);
    settings->set ("/confirmDestructive", false);

    GUI_SettingsOptions options (*settings, *manager);
    EXPECT_FALSE (options.confirmDestructive.getToggleState());
    EXPECT_FALSE (manager->getNotificationsEnabled());
    EXPECT_FALSE (manager->getAutoUpdate());
    EXPECT_FALSE (settings->getFile().exists());

    struct Case
    {
        Talmo::IOSToggle& toggle;
        const char* key;
        std::function<bool()> managerFlag;
    };

    // The confirm toggle has no manager flag; its empty function skips that check.
    const Case cases[] = {{options.confirmDestructive, "confirmDestructive", {}},
                          {options.notifications, "notifications", [&] { return manager->getNotificationsEnabled(); }},
                          {options.autoUpdate, "autoupdate", [&] { return manager->getAutoUpdate(); }}};

    for (const auto& c : cases)
    {
        for (const bool expected : {true, false})
        {
            // The file on disk may lag behind or be gone: a click writes it whatever it held.
            settings->getFile().deleteFile();
            c.toggle.triggerClick();
            runMessageLoopFor (20);

            // The first click turns a toggle on and the second turns it off, matching the order of
            // `expected`.
            EXPECT_EQ (c.toggle.getToggleState(), expected) << c.key;
            EXPECT_EQ (savedSettingsFile()[c.key], juce::var (expected)) << c.key;
            if (c.managerFlag)
            {
                EXPECT_EQ (c.managerFlag(), expected) << c.key;
            }
        }
    }
}

TEST_F (SettingsPanelsTest, OptionTogglesAreLaidOut)
{
    GUI_SettingsOptions options (*settings, *manager);
    options.setSize (650, 174);

    // Toggles are 590 wide and 20 high, 35 px apart from a top of 54.
    EXPECT_EQ (options.confirmDestructive.getBounds(), juce::Rectangle<int> (30, 54, 590, 20));
    EXPECT_EQ (options.notifications.getBounds(), juce::Rectangle<int> (30, 89, 590, 20));
    EXPECT_EQ (options.autoUpdate.getBounds(), juce::Rectangle<int> (30, 124, 590, 20));
}
} // namespace
