/*
 * Tests the product manager's upkeep of instrument content on disk: version-gated preset renames
 * and user-content moves for the catalogue entries pellarPresetProductId and
 * pellarUserContentProductId, once-only merges recorded as flags in the settings, applyRename
 * moving library files and rewriting likes.csv keys, and the factory content cleanup. Each test
 * writes a folder tree into the sandbox with writeTree, records the family's library and user
 * folders in its settings file, resets the manager and adds a catalogue entry. It then calls one
 * upkeep method and compares readTree against the expected tree. Most tests run the same call a
 * second time to check that nothing more changes. RenameTest registers the families Alpha and
 * Beta, each with its own folders, so that $alpha$ and $beta$ name different places.
 */
#include "ProductManagerFixture.h"
#include "UpkeepFixtures.h"

#include "core/platform/SpecialFolders.h"

namespace
{
using Talmo::Test::ContentTree;
using Talmo::Test::readTree;
using Talmo::Test::writeTree;

/** The product manager's side of the instrument upkeep: which catalogue entries start which step, the once-only
    flags, the folders each step works on, and that a second run changes nothing. */
class InstrumentUpkeepTest : public Talmo::Test::ProductManagerTest
{
protected:
    // The entry is named "Product <id>" and carries the given family and version; the upkeep
    // methods look it up by its id.
    void addToCatalogue (int id, const std::string& family, const std::string& version)
    {
        auto record = makeProduct (id, "Product " + juce::String (id), family);
        record.version = version;
        manager->addProduct (std::move (record));
    }

    /** The family's folders as an earlier run recorded them. */
    void storeFolders (const juce::String& family, const juce::File& library, const juce::File& user)
    {
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        familySettings.set ("/library_folder", library.getFullPathName());
        familySettings.set ("/user_folder", user.getFullPathName());
        ASSERT_TRUE (familySettings.save());
    }

    // Reads a once-only flag from the settings; a flag that was never set reads as false.
    bool flag (const juce::String& key) const { return settings->get<bool> (key, false); }

    // The folder of the older layout: the common documents folder, then Talmo, then the family's
    // name.
    static juce::File oldUserFolder (const juce::String& family)
    {
        return Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments)
            .getChildFile ("Talmo")
            .getChildFile (family);
    }
};

TEST_F (InstrumentUpkeepTest, PresetRenamesFollowTheCatalogueVersionOncePerFamily)
{
    struct Case
    {
        std::string family;
        std::string version;
        bool effects;
        bool tranceGate;
    };
    // 5.2.9 renames nothing, 5.3.0 renames the effect presets only, and 5.3.7 renames the
    // trance-gate presets too.
    const Case cases[] = {
        {"PELLAR", "5.2.9", false, false},
        {"PELLAR", "5.3.0", true, false},
        {"PELLAR", "5.3.7", true, true},
        {"Pellar", "6.0.0", false, false}, // the family must match exactly
        {"PELLAR X", "6.0.0", false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.family + " " + c.version);
        // Clearing the settings drops the flags of the case before, since several cases share one
        // family and the flags are keyed by family.
        settings->clear();
        const auto library = sandbox.folder ("case/library");
        const auto user = sandbox.folder ("case/user");
        storeFolders (c.family, library, user);
        const ContentTree libraryTree{{"FX Presets/CH Warm.plfx", "warm"}, {"FX Presets/Default.ptp", "gate"}};
        const ContentTree userTree{{"User presets/RM Lead.plfx", "lead"}};
        writeTree (library, libraryTree);
        writeTree (user, userTree);
        // The catalogue is emptied and the entry added again so that only this case's family and
        // version are seen.
        manager->reset();
        addToCatalogue (ProductManager::pellarPresetProductId, c.family, c.version);

        manager->renamePellarFxPresets (ProductManager::pellarPresetProductId);
        manager->renamePellarTranceGatePresets (ProductManager::pellarPresetProductId);

        const auto lower = juce::String (c.family).toLowerCase();
        // The flags live under "/rename/" and "/rename_tg/" followed by the family's name in lower
        // case.
        EXPECT_EQ (flag ("/rename/" + lower), c.effects);
        EXPECT_EQ (flag ("/rename_tg/" + lower), c.tranceGate);

        ContentTree expectedLibrary = libraryTree, expectedUser = userTree;
        if (c.effects)
        {
            expectedLibrary.erase ("FX Presets/CH Warm.plfx");
            expectedLibrary["FX Presets/chorus/Warm.plfxp"] = "warm";
            // The effect rename also moves the user's own presets: "User presets/RM Lead.plfx"
            // becomes "User presets/FX Presets/ringmod/Lead.plfxp", and nothing else is left in
            // the user folder.
            expectedUser = {{"User presets/FX Presets/ringmod/Lead.plfxp", "lead"}};
        }
        if (c.tranceGate)
        {
            expectedLibrary.erase ("FX Presets/Default.ptp");
            expectedLibrary["FX Presets/trancegate/0Default.plfxp"] = "gate";
        }
        EXPECT_EQ (readTree (library), expectedLibrary);
        EXPECT_EQ (readTree (user), expectedUser);

        // Once done, a preset in the old layout is the user's choice and stays.
        writeTree (library, {{"FX Presets/FL Later.plfx", "later"}});
        const auto before = readTree (library);
        manager->renamePellarFxPresets (ProductManager::pellarPresetProductId);
        manager->renamePellarTranceGatePresets (ProductManager::pellarPresetProductId);
        // Only the cases that set the effects flag are checked here: the flag keeps the newly
        // written file in the old layout where it is.
        if (c.effects)
        {
            EXPECT_EQ (readTree (library), before);
        }

        // The case folder is removed so the next case starts from empty trees.
        sandbox.folder ("case").deleteRecursively();
    }
}

TEST_F (InstrumentUpkeepTest, UpkeepOfAProductOutsideTheCatalogueDoesNothing)
{
    const auto library = sandbox.folder ("library");
    storeFolders ("PELLAR", library, sandbox.folder ("user"));
    writeTree (library, {{"FX Presets/CH Warm.plfx", "warm"}});
    // A file under a 32-character folder name in the old user folder; a merge that ran would bring
    // a.fxp up one level.
    writeTree (oldUserFolder ("pellar"), {{"abcdefghijklmnopqrstuvwxyz012345/a.fxp", "a"}});
    manager->setUserFolder (path ("users"), false);

    // addToCatalogue has not been called, so neither id is in the catalogue, and every call below
    // leaves files and flags untouched.
    manager->renamePellarFxPresets (ProductManager::pellarPresetProductId);
    manager->mergePellarFolders (ProductManager::pellarUserContentProductId);
    manager->movePellarUserContent (ProductManager::pellarUserContentProductId);

    EXPECT_TRUE (library.getChildFile ("FX Presets/CH Warm.plfx").existsAsFile());
    EXPECT_FALSE (oldUserFolder ("pellar").getChildFile ("a.fxp").exists());
    EXPECT_FALSE (flag ("/rename/pellar"));
    EXPECT_FALSE (flag ("/merge/pellar"));
}

TEST_F (InstrumentUpkeepTest, UserContentMovesFromTheOldFolderFromPellar450On)
{
    const auto oldFolder = oldUserFolder ("pellar");
    const ContentTree old{{"likes.csv", "likes"},
                          {"history.csv", "history"},
                          {"User presets/Mine.fxp", "mine"},
                          {"User presets/Bass/Deeper.fxp", "deeper"},
                          {"User samples/Hit.wav", "hit"}};
    // The user folder becomes "users", and the family's content is expected in its lower-case
    // subfolder.
    manager->setUserFolder (path ("users"), false);
    const auto newFolder = path ("users/pellar");

    // 4.4.9 moves nothing and 4.5.0 moves the content.
    for (const char* version : {"4.4.9", "4.5.0"})
    {
        SCOPED_TRACE (version);
        // The old tree is written again each round, which restores what the 4.5.0 round takes
        // away.
        writeTree (oldFolder, old);
        manager->reset();
        addToCatalogue (ProductManager::pellarUserContentProductId, "PELLAR", version);

        manager->movePellarUserContent (ProductManager::pellarUserContentProductId);
        const auto afterFirst = readTree (path ("users"));
        manager->movePellarUserContent (ProductManager::pellarUserContentProductId);
        // The comparison is made after the second run, so a step that runs twice and changes the
        // tree shows up here.
        EXPECT_EQ (readTree (path ("users")), afterFirst); // a second run finds nothing more to do

        if (juce::String (version) == "4.4.9")
        {
            EXPECT_EQ (readTree (newFolder), ContentTree());
            continue;
        }

        // likes.csv and the top level of User presets and User samples move; history.csv and the
        // Bass subfolder stay behind, and likes.csv is gone from the old folder.
        EXPECT_EQ (readTree (newFolder), (ContentTree{{"likes.csv", "likes"},
                                                      {"User presets/Mine.fxp", "mine"},
                                                      {"User samples/Hit.wav", "hit"}}));
        auto left = readTree (oldFolder);
        EXPECT_EQ (left["history.csv"], "history");
        EXPECT_EQ (left["User presets/Bass/Deeper.fxp"], "deeper");
        EXPECT_EQ (left.count ("likes.csv"), 0u);
    }
}

TEST_F (InstrumentUpkeepTest, FoldersAreMergedOnceFromTheGivenVersions)
{
    // A 32-character folder name whose contents the merge brings up one level, in the old user
    // folder and in the current one alike.
    const std::string subfolder = "0123456789abcdef0123456789abcdef";
    struct Case
    {
        std::string family;
        std::string version;
        bool merged;
    };
    // Merges start at PELLAR 4.5.5 and at STELMOR 2.0.5; the version just before each changes
    // nothing and sets no flag.
    const Case cases[] = {
        {"PELLAR", "4.5.4", false},
        {"PELLAR", "4.5.5", true},
        {"STELMOR", "2.0.4", false},
        {"STELMOR", "2.0.5", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.family + " " + c.version);
        const auto lower = juce::String (c.family).toLowerCase();
        const auto user = sandbox.folder ("user/" + lower);
        // Each family gets its own user folder; the library path is recorded, but no file is
        // written there.
        storeFolders (c.family, path ("library"), user);
        writeTree (oldUserFolder (lower), {{subfolder + "/Old/a.fxp", "old a"}});
        writeTree (user, {{subfolder + "/b.fxp", "user b"}});
        manager->reset();
        addToCatalogue (ProductManager::pellarUserContentProductId, c.family, c.version);

        manager->mergePellarFolders (ProductManager::pellarUserContentProductId);

        // Once merged, Old/a.fxp is found directly in the old folder and b.fxp directly in the
        // user folder.
        EXPECT_EQ (flag ("/merge/" + lower), c.merged);
        EXPECT_EQ (oldUserFolder (lower).getChildFile ("Old/a.fxp").existsAsFile(), c.merged);
        EXPECT_EQ (user.getChildFile ("b.fxp").existsAsFile(), c.merged);

        // The flag keeps a second run from copying again.
        user.getChildFile ("b.fxp").deleteFile();
        manager->mergePellarFolders (ProductManager::pellarUserContentProductId);
        EXPECT_FALSE (user.getChildFile ("b.fxp").exists());
    }
}

// Alpha's folders are fields so that tests can write into them; Beta's folders exist only as a
// place that Alpha's renames must not reach.
class RenameTest : public InstrumentUpkeepTest
{
protected:
    void SetUp() override
    {
        InstrumentUpkeepTest::SetUp();
        storeFolders ("Alpha", library, user);
        storeFolders ("Beta", path ("beta library"), path ("beta user"));
        // $alpha$ and $beta$ name the families registered here; "$unknown$" in a later test names
        // none.
        manager->addFamily ("Alpha");
        manager->addFamily ("Beta");
    }

    // The fields are set when the object is built, before SetUp runs, so storeFolders can already
    // use them.
    const juce::File library = path ("alpha library");
    const juce::File user = path ("alpha user");
};

TEST_F (RenameTest, AFolderRenameMovesTheFilesAndTheListsFollow)
{
    // A preset and a file of another kind both move with the folder.
    writeTree (library, {{"Presets/Old/Pad.fxp", "pad"}, {"Presets/Old/Read me.txt", "text"}});
    // likes.csv uses CRLF line endings, and after the rewrite every line ends in a bare LF. Keys
    // are a preset's path below Presets, without its extension. "Old/Pad Two" has no file behind
    // it, so the list keeps it as it is.
    writeTree (user, {{"likes.csv", "\"Old/Pad\",1\r\n\"Old/Pad Two\",2\r\n"}, {"history.csv", "nothing here\n"}});
    const auto historyBefore = user.getChildFile ("history.csv").loadFileAsString();

    // A trailing slash names a folder, so the whole of Presets/Old moves to Presets/New.
    manager->applyRename ("$alpha$/Presets/Old/", "$alpha$/Presets/New/");

    EXPECT_EQ (readTree (library.getChildFile ("Presets")),
               (ContentTree{{"New/Pad.fxp", "pad"}, {"New/Read me.txt", "text"}}));
    EXPECT_EQ (user.getChildFile ("likes.csv").loadFileAsString(), "\"New/Pad\",1\n\"Old/Pad Two\",2\n");
    // history.csv holds no matching key and stays byte for byte.
    EXPECT_EQ (user.getChildFile ("history.csv").loadFileAsString(), historyBefore);

    // A second run finds no source and changes nothing.
    const auto likes = user.getChildFile ("likes.csv").loadFileAsString();
    manager->applyRename ("$alpha$/Presets/Old/", "$alpha$/Presets/New/");
    EXPECT_EQ (user.getChildFile ("likes.csv").loadFileAsString(), likes);
    EXPECT_EQ (readTree (library.getChildFile ("Presets")).size(), 2u);
}

TEST_F (RenameTest, EntriesOutsideOneFamilysFoldersAreRefused)
{
    const ContentTree tree{{"Presets/A.fxp", "a"}, {"Presets/B.fxp", "b"}};
    writeTree (library, tree);
    writeTree (path ("outside"), {{"A.fxp", "outside"}});
    const auto outside = path ("outside/A.fxp").getFullPathName();

    // The entries apply in order. After the four refused entries A.fxp is still in place, so the
    // fifth finds its target present and only removes B.fxp.
    const std::pair<const char*, juce::String> entries[] = {
        {"$alpha$/Presets/A.fxp", "$beta$/A.fxp"},            // into another family's folder
        {"$alpha$/Presets/A.fxp", "$alpha$/../outside/A.fxp"}, // out of the folder
        {"$alpha$/Presets/A.fxp", outside},                    // an absolute path
        {"$alpha$/Presets/A.fxp", "$unknown$/A.fxp"},
        {"$alpha$/Presets/B.fxp", "$alpha$/Presets/A.fxp"}, // fine: the target exists, so the source goes
    };
    for (const auto& [from, to] : entries)
        manager->applyRename (from, to);

    EXPECT_EQ (readTree (library), (ContentTree{{"Presets/A.fxp", "a"}}));
    EXPECT_EQ (readTree (path ("outside")), (ContentTree{{"A.fxp", "outside"}}));
    EXPECT_FALSE (path ("beta library/A.fxp").exists());
}

TEST_F (RenameTest, AFolderIsNeverMovedIntoItsOwnSubFolder)
{
    // If the move ran, the key "Bass/Deep" would turn into "Factory/Bass/Deep".
    const auto likes = "\"Bass/Deep\",1\n";
    writeTree (library, {{"Presets/Bass/Deep.fxp", "deep"}});
    writeTree (user, {{"likes.csv", likes}});

    // Every catalogue load applies the list again.
    for (int load = 0; load < 3; ++load)
        manager->applyRename ("$alpha$/Presets/", "$alpha$/Presets/Factory/");

    // After three runs the tree and the list are unchanged, because the move into the folder's own
    // subfolder is refused each time.
    EXPECT_EQ (readTree (library), (ContentTree{{"Presets/Bass/Deep.fxp", "deep"}}));
    EXPECT_EQ (user.getChildFile ("likes.csv").loadFileAsString(), likes);

    // Nor through a link that names the same folder.
    ASSERT_TRUE (library.getChildFile ("Presets").createSymbolicLink (library.getChildFile ("Link"), true));
    for (int load = 0; load < 3; ++load)
        manager->applyRename ("$alpha$/Presets/", "$alpha$/Link/Factory/");
    EXPECT_EQ (readTree (library), (ContentTree{{"Presets/Bass/Deep.fxp", "deep"}}));
    EXPECT_EQ (user.getChildFile ("likes.csv").loadFileAsString(), likes);

    // The other way round is an ordinary move up.
    writeTree (library, {{"Presets/Factory/Lead.fxp", "lead"}});
    // Factory's contents move up into Presets beside Bass.
    manager->applyRename ("$alpha$/Presets/Factory/", "$alpha$/Presets/");
    EXPECT_EQ (readTree (library), (ContentTree{{"Presets/Bass/Deep.fxp", "deep"}, {"Presets/Lead.fxp", "lead"}}));
}

TEST_F (RenameTest, ListsFollowAPresetMovedThroughALinkWithTheirUsualKeys)
{
    writeTree (library, {{"Presets/Old/Pad.fxp", "pad"}});
    writeTree (user, {{"likes.csv", "\"Old/Pad\",1\n"}});
    // Link names Presets, so the file lands in the real Presets folder, and its key is taken
    // relative to Presets, not to Link.
    ASSERT_TRUE (library.getChildFile ("Presets").createSymbolicLink (library.getChildFile ("Link"), true));

    manager->applyRename ("$alpha$/Presets/Old/", "$alpha$/Link/New/");

    EXPECT_EQ (readTree (library), (ContentTree{{"Presets/New/Pad.fxp", "pad"}}));
    EXPECT_EQ (user.getChildFile ("likes.csv").loadFileAsString(), "\"New/Pad\",1\n");
}

TEST_F (RenameTest, ListsKeepKeysBelowThePresetsFolderWhereverItsLinksLead)
{
    // A symbolic link made in the library that leads somewhere else.
    struct Link
    {
        const char* name;    // in the library folder
        const char* leadsTo; // in the sandbox, or in the library folder when it starts with "library/"
    };
    struct Case
    {
        const char* what;
        std::vector<Link> links;
        const char* from;
        const char* to;
        const char* listed; // the preset in the library's Presets folder afterwards, as the lists name it
    };
    // In each case Presets itself, a folder inside it or a neighbour of it is a link, several of
    // them to the sandbox's drive2 folder, and the rename runs through or across those links.
    const Case cases[] = {
        {"Presets on another drive", {{"Presets", "drive2/AlphaPresets"}},
         "Presets/Old/", "Presets/New/", "New/Pad"},
        {"a file in a folder on another drive", {{"Presets/Old", "drive2/OldPads"}},
         "Presets/Old/Pad.fxp", "Presets/Old/Warm Pad.fxp", "Old/Warm Pad"},
        {"out of a folder on another drive", {{"Presets/Old", "drive2/OldPads"}},
         "Presets/Old/", "Presets/New/", "New/Pad"},
        {"into a folder on another drive", {{"Presets/Extra", "drive2/Extra"}},
         "Presets/Old/", "Presets/Extra/Old/", "Extra/Old/Pad"},
        {"Presets where another Presets folder leads", {{"Presets", "drive2/Presets/Alpha"}},
         "Presets/Old/", "Presets/New/", "New/Pad"},
        {"through a link beside it to Presets on another drive",
         {{"Presets", "drive2/Presets/Alpha"}, {"Link", "library/Presets"}},
         "Presets/Old/", "Link/New/", "New/Pad"},
        {"back out of a link beside it", {{"Link", "library/Presets"}},
         "Link/Old/", "Presets/New/", "New/Pad"},
        {"out of a link beside it that the move takes away", {{"Pads", "library/Presets/Old"}},
         "Pads/", "Presets/New/", "New/Pad"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The library and drive2 are wiped so each case's links are made from scratch.
        ASSERT_TRUE (library.deleteRecursively() && path ("drive2").deleteRecursively() && library.createDirectory());
        for (const auto& link : c.links)
        {
            const juce::String leadsTo (link.leadsTo);
            // "library/Presets" resolves inside the library folder; any other target resolves from
            // the sandbox root through path.
            const auto real = leadsTo.startsWith ("library/")
                                  ? library.getChildFile (leadsTo.fromFirstOccurrenceOf ("/", false, false))
                                  : path (leadsTo);
            ASSERT_TRUE (real.createDirectory());
            // The link's parent must exist before the link is made, for example Presets for
            // "Presets/Old".
            ASSERT_TRUE (library.getChildFile (link.name).getParentDirectory().createDirectory());
            ASSERT_TRUE (real.createSymbolicLink (library.getChildFile (link.name), true));
        }
        // writeTree writes through the links, so Pad.fxp may land on drive2.
        writeTree (library, {{"Presets/Old/Pad.fxp", "pad"}});
        writeTree (user, {{"likes.csv", "\"Old/Pad\",1\n\"Old/Pad Two\",2\n"}});

        manager->applyRename (juce::String ("$alpha$/") + c.from, juce::String ("$alpha$/") + c.to);

        const juce::String listed (c.listed);
        // Whatever the route, the preset is read back through library/Presets, and the list key is
        // its path below that folder, for example "Extra/Old/Pad" for the move into Extra.
        EXPECT_EQ (library.getChildFile ("Presets/" + listed + ".fxp").loadFileAsString(), "pad");
        EXPECT_FALSE (library.getChildFile ("Presets/Old/Pad.fxp").exists());
        EXPECT_EQ (user.getChildFile ("likes.csv").loadFileAsString(), "\"" + listed + "\",1\n\"Old/Pad Two\",2\n");
    }
}

TEST_F (InstrumentUpkeepTest, FactoryContentCleanUpRunsOnlyOnARealPresetsFolder)
{
    const auto presets = sandbox.folder ("pellar/Presets");
    writeTree (presets, {{"Bass/bs Deep.fxp", "deep"}, {"Leads Vol.2/SYN Pad.fxp", "pad"}});

    // The path text ends in a slash, as the cleanup is given it.
    ProductManager::pellarContentCleanup (presets.getFullPathName() + "/");
    const auto afterFirst = readTree (presets);
    // The first run renames the prefix "bs" to "BA" and "SYN" to "SY", and the folder "Leads
    // Vol.2" to "Leads 2".
    EXPECT_EQ (afterFirst, (ContentTree{{"Bass/BA Deep.fxp", "deep"}, {"Leads 2/SY Pad.fxp", "pad"}}));

    ProductManager::pellarContentCleanup (presets.getFullPathName() + "/");
    // A second run on the new names changes nothing.
    EXPECT_EQ (readTree (presets), afterFirst);

    // Without a library folder the text names a folder at the top of the file system: nothing is made there.
    ProductManager::pellarContentCleanup ("/Presets/");
    EXPECT_FALSE (juce::File ("/Presets/Factory Presets").exists());
}

} // namespace
