/*
 * Tests ProductManager's family bookkeeping. Adding families keeps them sorted, and each family's
 * library and user folders come from its stored settings or are derived from the available
 * volumes. Path variables such as $alpha$ expand only for exactly known names, and service paths
 * must stay inside their folder. Library folders are created, checked and, when needed, made
 * through an elevated batch. storeLibraryFolder writes a family's settings file as an earlier run
 * would; most tests then call addFamily and check folders, registry values, listener events and
 * the log. FakeVolumes, the registry helpers and the elevator switches stage drives, registry
 * contents and administrator outcomes.
 */
#include "ProductManagerFixture.h"

#include "core/CurlManager.h"
#include "core/SystemUtilities.h"
#include "core/platform/Elevator.h"
#include "core/platform/SpecialFolders.h"
#include "support/FakeVolumes.h"
#include "support/StandinService.h"

namespace
{
using Talmo::Logging;
using Talmo::Test::LogWatch;
using Talmo::Test::ProductManagerTest;
using Talmo::Test::waitFor;

class FamiliesTest : public ProductManagerTest
{
protected:
    /** Records a library folder for the family as an earlier run would have. */
    void storeLibraryFolder (const juce::String& family, const juce::File& folder)
    {
        // Writes /library_folder into the family's own settings file, where addFamily looks for
        // it.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        familySettings.set ("/library_folder", folder.getFullPathName());
        ASSERT_TRUE (familySettings.save());
    }
};

TEST_F (FamiliesTest, FamiliesAreKeptSortedIgnoringCase)
{
    for (auto* name : {"beta", "Alpha", "gamma"})
    {
        storeLibraryFolder (name, sandbox.folder (juce::String ("lib/") + name));
        // The folder is stored before addFamily, which reads it.
        manager->addFamily (name);
    }

    EXPECT_EQ (manager->getFamilies(), (std::vector<juce::String>{"Alpha", "beta", "gamma"}));
    // Events come in the order of adding, while the list itself is sorted.
    EXPECT_EQ (listener.events, juce::StringArray ({"family beta", "family Alpha", "family gamma"}));
}

TEST_F (FamiliesTest, StoredFolderIsRegisteredAndTheUserFolderDerived)
{
    const auto library = sandbox.folder ("lib/Alpha");
    storeLibraryFolder ("Alpha", library);
    {
        // Another spelling is another folder here: it is replaced by the derived one.
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
        familySettings.set ("/user_folder", path ("USER/ALPHA").getFullPathName());
        ASSERT_TRUE (familySettings.save());
    }
    // The derived user folder is userFolder joined with the family name in lower case.
    manager->userFolder = sandbox.folder ("user").getFullPathName();
    LogWatch log;

    manager->addFamily ("Alpha");

    EXPECT_EQ (manager->getFamilyFolder ("Alpha"), library.getFullPathName());
    // Family lookups ignore case.
    EXPECT_EQ (manager->getFamilyFolder ("ALPHA"), library.getFullPathName());
    EXPECT_EQ (manager->readUserFolder ("Alpha"), path ("user/alpha"));
    EXPECT_TRUE (path ("user/alpha").isDirectory());
    // The log line names the family and its library folder in quotes.
    EXPECT_TRUE (log.contains ("Family: Alpha @ \"" + library.getFullPathName() + "\" : ", Logging::info));
    EXPECT_EQ (listener.count ("folders"), 0); // a stored folder is not set again
}

// Decimal gigabytes, used for the staged volume sizes.
constexpr juce::int64 gigabyte = 1000 * 1000 * 1000;

TEST_F (FamiliesTest, FirstLoadPicksTheFixedVolumeWithTheMostRoom)
{
    Talmo::Test::FakeVolumes volumes (sandbox.folder ("volumes"));
    const auto data = path ("disks/data");
    volumes.mount (data, false, 500 * gigabyte);
    volumes.mount (path ("disks/stick"), true, 900 * gigabyte); // removable: never a default
    // The root volume, which holds home, gets 20 GB.
    volumes.setFreeSpace (juce::File ("/"), 20 * gigabyte);
    manager->userFolder = path ("user").getFullPathName();
    LogWatch log;

    // Content drives are the fixed volumes, most free space first, each with a Talmo folder at its
    // root; the removable stick is left out.
    const auto drives = manager->getContentDrives();
    ASSERT_EQ (drives.size(), 2u);
    EXPECT_EQ (drives[0].folder, data.getChildFile ("Talmo").getFullPathName());
    EXPECT_EQ (drives[0].freeBytes, 500 * gigabyte);
    EXPECT_EQ (drives[1].freeBytes, 20 * gigabyte);

    manager->addFamily ("Alpha");

    // The library goes in the Talmo folder on the roomiest fixed volume and is named "<family>
    // library".
    const auto alphaLibrary = data.getChildFile ("Talmo/Alpha library");
    EXPECT_EQ (manager->readLibraryFolder ("Alpha"), alphaLibrary);
    EXPECT_EQ (manager->getFamilyFolder ("Alpha"), alphaLibrary.getFullPathName());
    EXPECT_EQ (manager->readUserFolder ("Alpha"), path ("user/alpha"));
    EXPECT_TRUE (path ("user/alpha").isDirectory());
    EXPECT_TRUE (log.contains ("Family: Alpha @ \"" + alphaLibrary.getFullPathName() + "\"", Logging::info));
    // A newly chosen folder sends "folders" before the family event.
    EXPECT_EQ (listener.events, juce::StringArray ("folders", "family Alpha"));

    // Once Alpha's folder exists, the next family goes beside it even though another volume now has more room.
    ASSERT_TRUE (manager->createLibraryFolders());
    EXPECT_TRUE (alphaLibrary.isDirectory());
    // The root volume now has more room than the data volume.
    volumes.setFreeSpace (juce::File ("/"), 900 * gigabyte);
    manager->addFamily ("Beta");
    // Beta follows Alpha's existing folder rather than the free space.
    EXPECT_EQ (manager->readLibraryFolder ("Beta"), data.getChildFile ("Talmo/Beta library"));
    // Asked directly, the default now points to the home volume.
    EXPECT_EQ (manager->getDefaultLibraryFolder ("Beta", false), path ("home/Talmo/Beta library"));
}

TEST_F (FamiliesTest, FoldersOnUnpluggedMediaCountAsMissingDrives)
{
    // A path under /media that was never mounted.
    const juce::File unplugged ("/media/nobody-here/Gone Stick/Talmo/Gamma library");
    storeLibraryFolder ("Alpha", path ("lib/Alpha"));
    storeLibraryFolder ("Gamma", unplugged);
    manager->addFamily ("Alpha");
    manager->addFamily ("Gamma");

    EXPECT_FALSE (manager->isOnAvailableDrive (unplugged));
    // An empty path does not count as being on an available drive.
    EXPECT_FALSE (manager->isOnAvailableDrive (juce::File()));
    EXPECT_TRUE (manager->isOnAvailableDrive (path ("lib/Alpha")));

    const auto missing = manager->getMissingDriveFamilies();
    EXPECT_FALSE (missing.ok);
    // Alpha's folder does not exist yet, but its drive does, so Alpha is not listed.
    EXPECT_EQ (missing.families, juce::StringArray ("Gamma"));

    // Creating the library folders leaves the unplugged one alone.
    EXPECT_TRUE (manager->createLibraryFolders());
    EXPECT_TRUE (path ("lib/Alpha").isDirectory());
    // No folder is made under the unplugged path.
    EXPECT_FALSE (juce::File ("/media/nobody-here").exists());
}

TEST_F (FamiliesTest, PellarTakesTheRegistryFolderAndQueuesItsCleanUp)
{
    const auto content = sandbox.folder ("pellar content");
    // An existing Talmo/Pellar ContentPath registry value gives PELLAR its library folder.
    ASSERT_TRUE (Talmo::setRegistryString ("Talmo", "Pellar", "ContentPath", content.getFullPathName().toStdString()));

    manager->addFamily ("PELLAR");
    // The clean-up job's first step gives the presets folder its "Factory Presets" folder.
    const auto factory = content.getChildFile ("Presets/Factory Presets");
    // The clean-up job runs in the background, so the test waits for its first step.
    ASSERT_TRUE (waitFor ([&factory] { return factory.isDirectory(); }));

    // Library lookups ignore the family's case.
    EXPECT_EQ (manager->readLibraryFolder ("pellar"), content);
    // The variable is the family name in lower case.
    EXPECT_EQ (manager->expandPathVariables ("$pellar$/x"), content.getFullPathName() + "/x");
}

TEST_F (FamiliesTest, SettingALibraryFolderRecordsRegistersAndTellsTheListeners)
{
    const auto folder = path ("new place/Pellar library");

    // The folder is recorded, written to the registry and registered for lookups, and one
    // first-run job is queued.
    manager->setLibraryFolder ("Pellar", folder, true);

    EXPECT_EQ (manager->readLibraryFolder ("Pellar"), folder);
    EXPECT_EQ (Talmo::getRegistryString ("Talmo", "Pellar", "ContentPath", ""), folder.getFullPathName().toStdString());
    EXPECT_EQ (manager->getFamilyFolder ("pellar"), folder.getFullPathName());
    EXPECT_EQ (listener.events, juce::StringArray ("folders"));
    EXPECT_EQ (manager->pendingRequests.load(), 1); // its first-run job
}

TEST_F (FamiliesTest, PathVariablesExpandOnlyWhenEveryVariableIsKnown)
{
    const auto tmp = Talmo::getSpecialFolder (Talmo::SpecialFolder::temp).getFullPathName();
    manager->setLibraryFolder ("Alpha", sandbox.folder ("lib/Alpha"), false);
    const auto alpha = sandbox.folder ("lib/Alpha").getFullPathName();

    struct Case
    {
        juce::String path;
        juce::String expected;
    };
    const Case cases[] = {
        {"plain/relative.txt", "plain/relative.txt"},
        {"", ""},
        {"$tmp$/setup.exe", tmp + "/setup.exe"},
        {"$alpha$/Samples/a.plm", alpha + "/Samples/a.plm"},
        {"$unknown$/x", ""},
        {"$tmp$/$", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (manager->expandPathVariables (c.path), c.expected) << c.path;
}

TEST_F (FamiliesTest, AFamilysVariableIsKnownOnlyInItsOwnSpelling)
{
    // Großklang and οδος (with the final sigma): families whose names other spellings match only by case folding.
    const auto grossklang = juce::String::fromUTF8 ("Gro\xc3\x9fklang");
    const auto odos = juce::String::fromUTF8 ("\xce\xbf\xce\xb4\xce\xbf\xcf\x82");
    for (const auto& family : {juce::String ("Alpha"), grossklang, odos})
    {
        ASSERT_NO_FATAL_FAILURE (storeLibraryFolder (family, sandbox.folder ("lib/" + family)));
        manager->addFamily (family);
    }

    struct Case
    {
        const char* variable;
        juce::String family; // whose folder the variable might be taken for
        bool known;
    };
    // Only the family name lower-cased exactly is known. Upper-case, mixed-case and case-folded
    // spellings are not, and $TMP$ is not $tmp$.
    const Case cases[] = {
        {"$alpha$", "Alpha", true},
        {"$ALPHA$", "Alpha", false},
        {"$Alpha$", "Alpha", false},
        {"$gro\xc3\x9fklang$", grossklang, true},
        {"$grossklang$", grossklang, false},
        {"$GROSSKLANG$", grossklang, false},
        {"$\xce\xbf\xce\xb4\xce\xbf\xcf\x82$", odos, true},
        {"$\xce\xbf\xce\xb4\xce\xbf\xcf\x83$", odos, false},
        {"$\xce\x9f\xce\x94\xce\x9f\xce\xa3$", odos, false},
        {"$TMP$", "", false},
    };

    int n = 0;
    for (const auto& c : cases)
    {
        const auto variable = juce::String::fromUTF8 (c.variable);
        SCOPED_TRACE (variable);
        // Each case has its own numbered file, so one case's deletion cannot be mistaken for
        // another's.
        const auto name = variable + "/doomed-" + juce::String (++n) + ".bin";
        const auto folder =
            c.family.isEmpty() ? Talmo::getSpecialFolder (Talmo::SpecialFolder::temp) : path ("lib/" + c.family);
        const auto file = folder.getChildFile ("doomed-" + juce::String (n) + ".bin");
        ASSERT_TRUE (file.replaceWithText ("content"));

        // Named in a file list, a list of deletions or of renames, it reaches the folder only when it is exact.
        EXPECT_EQ (manager->expandPathVariables (name), c.known ? file.getFullPathName() : juce::String());
        EXPECT_EQ (manager->resolveServicePath (name, "product 7").getFullPathName(),
                   c.known ? file.getFullPathName() : juce::String());
        manager->deleteFiles ({name});
        // deleteFiles runs on the task pool, so the test waits for the pool to empty before
        // checking.
        ASSERT_TRUE (waitFor ([&] { return manager->taskPool.getNumJobs() == 0; }));
        // The file goes only when its variable is known.
        EXPECT_EQ (file.exists(), !c.known);
    }
}

TEST_F (FamiliesTest, ServicePathsMustStayInsideTheirFolder)
{
    const auto tmp = Talmo::getSpecialFolder (Talmo::SpecialFolder::temp);
    manager->setLibraryFolder ("Alpha", sandbox.folder ("lib/Alpha"), false);
    // The $empty$ variable is known but has no folder to expand to.
    manager->setLibraryFolder ("Empty", juce::File(), false); // no usable drive: an empty folder

    struct Case
    {
        juce::String path;
        juce::File expected;
    };
    // Accepted paths are a known variable followed by a relative path with no "..", ".", empty or
    // backslash parts. Absolute paths, bare names, unknown or folderless variables, a variable
    // alone, multi-line paths and a nested variable are refused.
    const Case cases[] = {
        {"$tmp$/Fam Setup.exe", tmp.getChildFile ("Fam Setup.exe")},
        {"$alpha$/Samples/a b.plm", path ("lib/Alpha/Samples/a b.plm")},
        {"../x", {}},
        {"$tmp$/../../x", {}},
        {"$tmp$/a/../../x", {}},
        {"$tmp$/./x", {}},
        {"$tmp$//x", {}},
        {"/etc/x", {}},
        {"x", {}},
        {"$unknown$/x", {}},
        {"$empty$/x", {}},
        {"$pellar$", {}},
        {"$tmp$", {}},
        {"$tmp$/", {}},
        {"$tmp$x", {}},
        {"$tmp$/a\nb", {}},
        {"$tmp$/a\\..\\..\\x", {}},
        {"$tmp$/$app$/x", {}},
        {"", {}},
    };

    for (const auto& c : cases)
    {
        LogWatch log;
        EXPECT_EQ (manager->resolveServicePath (c.path, "product 7"), c.expected) << c.path;
        // Each refusal is logged with the caller's label, here "product 7".
        if (c.expected == juce::File())
        {
            EXPECT_TRUE (log.contains ("Refused path from product 7", Logging::error)) << c.path;
        }
    }
}

TEST_F (FamiliesTest, FamilyNamesThatCannotBeFolderNamesAreRefused)
{
    struct Case
    {
        juce::String name;
        bool usable;
    };
    const Case cases[] = {
        {"Alpha", true}, {"Two Words", true}, {"a/b", false}, {"a\\b", false}, {"..", false},
        {".", false},    {"$x$", false},      {"", false},    {"a\nb", false}, {"..x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProductManager::isUsableFamilyName (c.name), c.usable) << c.name;
}

TEST_F (FamiliesTest, FolderAccessCheckLeavesNothingBehind)
{
    const auto folder = sandbox.folder ("lib/Alpha");
    folder.createDirectory();
    folder.getChildFile ("Presets").createDirectory(); // one is there already and stays

    // After the check, only the Presets folder that was there before remains.
    EXPECT_TRUE (manager->checkFolderAccess (folder));

    juce::StringArray left;
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        left.add (child.getFileName());
    EXPECT_EQ (left, juce::StringArray ("Presets"));
    // A folder that does not exist fails the check.
    EXPECT_FALSE (manager->checkFolderAccess (path ("missing")));
}

TEST_F (FamiliesTest, SomethingOfTheUsersWhereAStandardSubFolderGoesFailsTheCheckAndStays)
{
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
    };
    // The two cases are a plain file named Presets and a symbolic link named Samples that points
    // nowhere.
    const Case cases[] = {
        {"Presets", [] (const juce::File& f) { return f.replaceWithText ("my notes"); }},
        {"Samples", [this] (const juce::File& f) { return path ("nowhere").createSymbolicLink (f, true); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = sandbox.folder (juce::String ("lib/") + c.name);
        folder.createDirectory();
        const auto child = folder.getChildFile (c.name);
        ASSERT_TRUE (c.make (child));

        EXPECT_FALSE (manager->checkFolderAccess (folder));
        // The user's item is neither removed nor replaced.
        EXPECT_TRUE (child.isSymbolicLink() || child.loadFileAsString() == "my notes");

        // Every page switch asks again: the answer stays, and so does the user's file.
        storeLibraryFolder (c.name, folder);
        manager->addFamily (c.name);
        // isLibraryFolderUsable gives the same answer when asked again after addFamily.
        EXPECT_FALSE (manager->isLibraryFolderUsable (c.name));
        EXPECT_TRUE (child.isSymbolicLink() || child.loadFileAsString() == "my notes");
    }

    // Creating the library folders cannot clear it either, with or without the administrator's rights.
    refuseElevation();
    listener.events.clear();
    // Elevation is refused, so creation fails and the last error event names the parent lib
    // folder.
    EXPECT_FALSE (manager->createLibraryFolders());
    EXPECT_TRUE (listener.events.strings.getLast().startsWith ("error No write access to library folder: \n" +
                                                               sandbox.folder ("lib").getFullPathName()))
        << listener.events.joinIntoString ("|");
    // The user's file is still where the Presets folder would go.
    EXPECT_EQ (sandbox.folder ("lib/Presets/Presets").loadFileAsString(), "my notes");
}

TEST_F (FamiliesTest, PointingAFamilyElsewhereChecksItsProductsDeeplyAndFetchesTheAutomaticDownloadsAgain)
{
    auto& standin = Talmo::Test::StandinService::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
    Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());

    const auto oldFolder = sandbox.folder ("old/Alpha");
    storeLibraryFolder ("Alpha", oldFolder);
    storeLibraryFolder ("Beta", sandbox.folder ("Beta"));
    manager->addFamily ("Alpha");
    manager->addFamily ("Beta");
    for (const auto& [id, family] : {std::pair<int, std::string>{1, "Alpha"}, {2, "Beta"}})
    {
        auto record = makeProduct (id, "Pack " + juce::String (id), family);
        product::Filesystem::File file;
        // Each file is named through its family's variable, for example $alpha$/a.bin.
        file.name = "$" + juce::String (family).toLowerCase().toStdString() + "$/a.bin";
        file.size = 1;
        record.files.push_back (file);
        record.totalLength = 1;
        manager->addProduct (std::move (record));
        // Marked installed directly, so the later check can be seen turning Alpha's product to
        // notInstalled.
        manager->getProduct (id).status = product::installed;
    }
    ASSERT_TRUE (oldFolder.getChildFile ("a.bin").replaceWithText ("a"));
    manager->addAutoDownload ("$alpha$/news.bin", standin.url ("/bytes/300"));
    // The automatic download first lands in the old folder.
    ASSERT_TRUE (waitFor ([&] { return oldFolder.getChildFile ("news.bin").getSize() == 300; }));
    listener.events.clear();

    const auto newFolder = sandbox.folder ("new/Alpha");
    manager->setLibraryFolder ("Alpha", newFolder, true);

    // Deeply, in the queue, and only the family's own products.
    EXPECT_TRUE (manager->isQueuedForVerify (1));
    // Beta keeps its folder, so its product is not queued.
    EXPECT_FALSE (manager->isQueuedForVerify (2));
    EXPECT_TRUE (listener.events.contains ("folders"));

    // The check looks in the new folder, where nothing is yet; the automatic download arrives there again.
    EXPECT_TRUE (waitFor ([&] { return !manager->isQueuedForVerify (1); }));
    // The new folder is empty, so Alpha's product is found not installed, while Beta's is
    // untouched.
    EXPECT_EQ (manager->getProduct (1).status.load(), (int) product::notInstalled);
    EXPECT_EQ (manager->getProduct (2).status.load(), (int) product::installed);
    EXPECT_TRUE (waitFor ([&] { return newFolder.getChildFile ("news.bin").getSize() == 300; }));
    // Cleared so that later tests are not affected.
    Talmo::CurlManager::setCertificateAuthorityFile ({});
}

TEST_F (FamiliesTest, CreatingFoldersThatNeedNoElevationSendsNothing)
{
    storeLibraryFolder ("Alpha", path ("lib/Alpha"));
    storeLibraryFolder ("Beta", path ("deep/er/Beta"));
    manager->addFamily ("Alpha");
    manager->addFamily ("Beta");
    listener.events.clear();

    EXPECT_TRUE (manager->createLibraryFolders());

    EXPECT_TRUE (path ("lib/Alpha").isDirectory());
    EXPECT_TRUE (path ("deep/er/Beta").isDirectory());
    // No event at all is sent when nothing needs elevation.
    EXPECT_TRUE (listener.events.isEmpty());
}

TEST_F (FamiliesTest, AFolderOnlyTheElevatedBatchCanMakeIsReportedOnlyWhenItIsStillMissing)
{
    // Even root cannot make a folder below a plain file, so the creation has to go to the elevated batch. The
    // granting elevator clears the way before it runs the batch, whose runner is the running executable: this test
    // binary.
    const auto blocker = path ("blocker");
    const auto library = blocker.getChildFile ("Alpha library");
    struct Case
    {
        const char* what;
        juce::String elevator;
        bool created;
        juce::String events;
    };
    // The refusing elevator exits with 126 without running the batch, which leaves no folder and
    // an error event. The granting one removes the blocking file, then runs the command it was
    // given.
    const Case cases[] = {
        {"refused", "exit 126", false, "folders|error Library folder not found: \n" + library.getFullPathName()},
        {"granted", "rm -f " + Talmo::Elevator::quote (blocker) + "\nexec \"$@\"", true,
         "folders"}, // the shared folder is there as well
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The blocker is rewritten for each case, since the granting case removes it.
        ASSERT_TRUE (blocker.replaceWithText ("x"));
        storeLibraryFolder ("Alpha", library);
        manager->addFamily ("Alpha");
        listener.events.clear();

        useElevator (c.elevator);
        // The result matches whether the folder exists after the batch.
        EXPECT_EQ (manager->createLibraryFolders(), c.created);
        EXPECT_EQ (library.isDirectory(), c.created);
        EXPECT_EQ (listener.events.joinIntoString ("|"), c.events);
    }
}

TEST_F (FamiliesTest, DeepVerifiedHoldsForTheRunEvenWhenSavingFails)
{
    // Each family has its own settings file.
    const auto settingsFile = ProductManager::getFamilySettingsFile ("Alpha");
    // A folder where the settings file should be makes every save fail.
    settingsFile.createDirectory();
    LogWatch log;

    EXPECT_FALSE (manager->readDeepVerified ("Alpha"));
    // The save fails and is logged, yet the value still holds in memory.
    manager->writeDeepVerified ("Alpha");

    EXPECT_TRUE (manager->readDeepVerified ("Alpha"));
    // The flag is kept per family.
    EXPECT_FALSE (manager->readDeepVerified ("Beta"));
    EXPECT_TRUE (log.contains ("Failed to save: " + settingsFile.getFullPathName(), Logging::error));
}

TEST_F (FamiliesTest, StartChecksFindMissingAndUnusableFolders)
{
    const auto present = sandbox.folder ("lib/Alpha");
    present.createDirectory();
    storeLibraryFolder ("Alpha", present);
    storeLibraryFolder ("Beta", path ("lib/Beta")); // deleted, but its drive is there
    manager->addFamily ("Alpha");
    manager->addFamily ("Beta");
    // Pushed without addFamily, so no folder is stored for Gamma.
    manager->families.push_back ("Gamma"); // nothing stored for it: counts as a missing drive

    const auto missing = manager->getMissingDriveFamilies();
    EXPECT_FALSE (missing.ok);
    EXPECT_EQ (missing.families, juce::StringArray ("Gamma"));
    // Here the names equal the families.
    EXPECT_EQ (missing.names, missing.families);

    EXPECT_TRUE (manager->isLibraryFolderUsable ("Alpha"));
    // A folder that no longer exists is not usable, even though its drive is there.
    EXPECT_FALSE (manager->isLibraryFolderUsable ("Beta"));
    EXPECT_FALSE (manager->isLibraryFolderUsable ("Gamma"));
    // A family that was never added is not usable either.
    EXPECT_FALSE (manager->isLibraryFolderUsable ("Never"));

    const auto relocated = manager->getRelocatedFamilies();
    EXPECT_TRUE (relocated.ok);
    // No family has been moved, so nothing is reported as relocated.
    EXPECT_TRUE (relocated.families.isEmpty());
}

} // namespace
