/*
 * Tests how the product manager handles a change of the VST2 folder or the user folder, with
 * elevation refused so that nothing can depend on rights. Each test registers families by saving
 * their settings file and then adding them, lays out files with writeTree, calls setVst2Folder or
 * setUserFolder, and compares readTree of the old and new folders with what should be left. The
 * listener's events show whether a "folders" notice was sent.
 */
#include "ProductManagerFixture.h"
#include "UpkeepFixtures.h"

namespace
{
using Talmo::Test::ContentTree;
using Talmo::Test::readTree;
using Talmo::Test::writeTree;

class FolderChangesTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        refuseElevation(); // whatever needs rights is refused
    }

    void registerFamily (const juce::String& family, const juce::File& userFolder)
    {
        // The settings are saved before addFamily, so the family is added with its library and
        // user folders already recorded; a failed save fails the test.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        familySettings.set ("/library_folder", path ("lib/" + family).getFullPathName());
        familySettings.set ("/user_folder", userFolder.getFullPathName());
        ASSERT_TRUE (familySettings.save());
        manager->addFamily (family);
    }
};

TEST_F (FolderChangesTest, Vst2PluginsFollowTheFolderUnlessTheNewOneHasTheirOwn)
{
    // The families are registered in other cases than the plug-in files (ALPHA for Alpha.dll, beta
    // for Beta.dll), so the move is expected to match names without regard to case.
    registerFamily ("ALPHA", path ("user/alpha"));
    registerFamily ("beta", path ("user/beta"));
    const auto oldFolder = sandbox.folder ("vst old");
    const auto newFolder = sandbox.folder ("vst new");
    // Other.dll belongs to no registered family and must stay; Beta.dll exists in both folders, so
    // the new folder's copy is kept and the old one stays where it was.
    writeTree (oldFolder, {{"Alpha.dll", "alpha old"}, {"Beta.dll", "beta old"}, {"Other.dll", "not ours"}});
    writeTree (newFolder, {{"Beta.dll", "beta new"}});

    // The first call, without moving, only sets the starting folder; the events are then cleared
    // so that only the second call's notices are compared.
    manager->setVst2Folder (oldFolder, false);
    listener.events.clear();
    manager->setVst2Folder (newFolder, true);

    EXPECT_EQ (readTree (newFolder), (ContentTree{{"Alpha.dll", "alpha old"}, {"Beta.dll", "beta new"}}));
    EXPECT_EQ (readTree (oldFolder), (ContentTree{{"Beta.dll", "beta old"}, {"Other.dll", "not ours"}}));
    EXPECT_EQ (manager->getVst2Folder(), newFolder.getFullPathName());
    // The one moving call is expected to send exactly two "folders" notices.
    EXPECT_EQ (listener.events, juce::StringArray ("folders", "folders"));
}

TEST_F (FolderChangesTest, Vst2FolderSetToItselfMovesNothing)
{
    registerFamily ("Alpha", path ("user/alpha"));
    const auto folder = sandbox.folder ("vst");
    writeTree (folder, {{"Alpha.dll", "alpha"}});

    manager->setVst2Folder (folder, false);
    listener.events.clear();
    // Moving into the folder already in use leaves Alpha.dll in place, yet still sends both
    // notices.
    manager->setVst2Folder (folder, true);

    EXPECT_EQ (readTree (folder), (ContentTree{{"Alpha.dll", "alpha"}}));
    EXPECT_EQ (listener.events, juce::StringArray ("folders", "folders"));
}

TEST_F (FolderChangesTest, UserContentMovesWithoutReplacingAnythingAndRecordsTheNewFolder)
{
    const auto oldBase = sandbox.folder ("old base");
    registerFamily ("Alpha", oldBase.getChildFile ("alpha"));
    // differs.txt has other bytes in the new base, so the old copy must arrive beside it as
    // "differs (2).txt"; same.txt has equal bytes, so one copy remains; the system files in Empty
    // move too, Thumbs.db and thumbs.db as two names.
    writeTree (oldBase, {{"alpha/same.txt", "same"},
                         {"alpha/differs.txt", "old bytes"},
                         {"alpha/Sub/only.txt", "only old"},
                         {"alpha/Empty/.DS_Store", "x"},
                         {"alpha/Empty/Thumbs.db", "x"},
                         {"alpha/Empty/thumbs.db", "x"},
                         {"notes.txt", "the user's own"}});
    // An empty folder outside the family's folder, which must survive the move.
    ASSERT_TRUE (oldBase.getChildFile ("Unrelated empty").createDirectory());

    const auto newBase = sandbox.folder ("new base");
    writeTree (newBase, {{"alpha/same.txt", "same"}, {"alpha/differs.txt", "new bytes"}});

    manager->setUserFolder (newBase, true);

    EXPECT_EQ (readTree (newBase.getChildFile ("alpha")), (ContentTree{{"same.txt", "same"},
                                                                      {"differs.txt", "new bytes"},
                                                                      {"differs (2).txt", "old bytes"},
                                                                      {"Sub/only.txt", "only old"},
                                                                      {"Empty/.DS_Store", "x"},
                                                                      {"Empty/Thumbs.db", "x"},
                                                                      {"Empty/thumbs.db", "x"}}));
    // The family's emptied folder goes; what else lies in the old base is the user's and stays.
    EXPECT_FALSE (oldBase.getChildFile ("alpha").exists());
    EXPECT_EQ (readTree (oldBase), (ContentTree{{"notes.txt", "the user's own"}}));
    EXPECT_TRUE (oldBase.getChildFile ("Unrelated empty").isDirectory());

    EXPECT_EQ (manager->readUserFolder ("Alpha"), newBase.getChildFile ("alpha"));
    EXPECT_EQ (manager->getUserFolder(), newBase.getFullPathName());
    // A user-folder move sends no "folders" notice, unlike the VST2 folder change.
    EXPECT_FALSE (listener.events.contains ("folders"));
}

TEST_F (FolderChangesTest, AFileThatStaysBehindKeepsItsFolder)
{
    const auto oldBase = sandbox.folder ("old base");
    registerFamily ("Alpha", oldBase.getChildFile ("alpha"));
    writeTree (oldBase, {{"alpha/a.txt", "a"}, {"alpha/blocked/b.txt", "b"}});

    // A file where the new "blocked" folder must go: b.txt cannot arrive, and must not be lost.
    const auto newBase = sandbox.folder ("new base");
    writeTree (newBase, {{"alpha/blocked", "a file"}});

    manager->setUserFolder (newBase, true);

    // b.txt and its folder stay in the old place, while a.txt still moves and the family's setting
    // still follows the new base.
    EXPECT_EQ (oldBase.getChildFile ("alpha/blocked/b.txt").loadFileAsString(), "b");
    EXPECT_EQ (newBase.getChildFile ("alpha/a.txt").loadFileAsString(), "a");
    EXPECT_EQ (manager->readUserFolder ("Alpha"), newBase.getChildFile ("alpha"));
}

TEST_F (FolderChangesTest, SameFolderOrNoMoveLeavesTheFilesWhereTheyAre)
{
    const auto base = sandbox.folder ("base");
    registerFamily ("Alpha", base.getChildFile ("alpha"));
    const ContentTree content{{"alpha/a.txt", "a"}};
    writeTree (base, content);

    // Moving to the folder already in use leaves the content untouched.
    manager->setUserFolder (base, true);
    EXPECT_EQ (readTree (base), content);

    // Another spelling is another folder here; without moveFiles only the setting follows.
    const auto other = path ("BASE");
    manager->setUserFolder (other, false);
    EXPECT_EQ (readTree (base), content);
    // Without moving, the family's folder is still created at the new place and recorded there.
    EXPECT_TRUE (other.getChildFile ("alpha").isDirectory());
    EXPECT_EQ (manager->readUserFolder ("Alpha"), other.getChildFile ("alpha"));
}

} // namespace
