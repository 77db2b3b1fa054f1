/*
 * Tests the product manager over its lifetime. On destruction it writes each record's status and
 * completion, plus the preset and sample folders found from its files, to lastKnownState.json. A
 * new manager restores these as products are added, and lowers records whose recorded folder has
 * vanished. Further tests cover reset restoring the built-in path variables and emptying the queue
 * before the records go, stopAllJobs releasing queued verifications, a one-time move of instrument
 * user files into a configured user folder at start, and dropping callbacks posted before
 * destruction.
 */
#include "ProductManagerFixture.h"

#include "core/CurlManager.h"
#include "core/platform/SpecialFolders.h"
#include "support/StandinService.h"

#include <thread>

namespace
{
using Talmo::Test::ProductManagerTest;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::waitFor;

// Written when a manager is destroyed and read by the next one.
juce::File stateFile()
{
    return Talmo::getApplicationDataFolder().getChildFile ("lastKnownState.json");
}

// A file entry with only a name, which is enough for finding folders from file paths.
product::Filesystem::File fileNamed (const std::string& name)
{
    product::Filesystem::File file;
    file.name = name;
    return file;
}

class LifeCycleTest : public ProductManagerTest
{
};

TEST_F (LifeCycleTest, LastKnownStatesSurviveARestart)
{
    // Files go into the real temp folder because "$tmp$" expands to it, and the manager checks
    // that they exist.
    const auto tmp = Talmo::getSpecialFolder (Talmo::SpecialFolder::temp);
    tmp.getChildFile ("presets/b.fxp").create();
    tmp.getChildFile ("samples/a.plm").create();

    auto& withFiles = add (1, "One", product::installed);
    withFiles.completion = 0.75;
    // The first ".fxp" is missing on disk: no preset folder, even though a later one exists.
    withFiles.files = {fileNamed ("$tmp$/presets/a.fxp"), fileNamed ("$tmp$/presets/b.fxp"),
                       fileNamed ("$tmp$/samples/a.plm")};
    add (2, "Two", product::outdated).completion = 0.5;

    // Destruction writes the state file.
    destroyManager();

    const auto written = juce::JSON::parse (stateFile());
    ASSERT_TRUE (written.isArray());
    ASSERT_EQ (written.size(), 2);
    for (const auto& state : *written.getArray())
    {
        // Only product 1 has files, so only it can carry folder entries.
        if ((int) state["id"] == 1)
        {
            EXPECT_FALSE (state.hasProperty ("presetFolder"));
            EXPECT_EQ (state["sampleFolder"].toString(), tmp.getChildFile ("samples").getFullPathName());
        }
        else
        {
            EXPECT_EQ (state.getDynamicObject()->getProperties().size(), 3); // id, status, completion only
        }
    }

    // The new manager reads the state file and applies each entry when the product with that id is
    // added. Product 3 has no entry and stays unknown.
    createManager();
    for (int id : {1, 2, 3})
        manager->addProduct (makeProduct (id, "P"));

    EXPECT_EQ (manager->getProduct (1).status, product::installed); // its sample folder is still there
    EXPECT_DOUBLE_EQ (manager->getProduct (1).completion, 0.75);
    EXPECT_EQ (manager->getProduct (2).status, product::outdated);
    EXPECT_DOUBLE_EQ (manager->getProduct (2).completion, 0.5);
    EXPECT_EQ (manager->getProduct (3).status, product::unknown);
}

TEST_F (LifeCycleTest, KnownStatesAreReadAsWrittenByEarlierRuns)
{
    // A folder that exists, to show that a recorded folder still present keeps the stored status.
    const auto existing = sandbox.folder ("kept");
    existing.createDirectory();

    struct Case
    {
        juce::String fileText;
        int id;
        int status;
        double completion;
    };
    // A relative folder path counts as vanished. A file that is not JSON, or is an object rather
    // than an array, restores nothing.
    const Case cases[] = {
        // The later entry of an id wins.
        {R"([{"id":5,"status":3,"completion":1},{"id":5,"status":4,"completion":0.5}])", 5, 4, 0.5},
        // A recorded folder that has vanished: not installed, nothing complete.
        {R"([{"id":5,"status":3,"completion":1,"presetFolder":"/nowhere/gone"}])", 5, 2, 0.0},
        {R"([{"id":5,"status":3,"completion":1,"sampleFolder":"relative/path"}])", 5, 2, 0.0},
        {R"([{"id":5,"status":3,"completion":1,"presetFolder":")" + existing.getFullPathName() + R"("}])", 5, 3, 1.0},
        {"{ not json", 5, 0, 0.0},
        {R"({"id":5,"status":3})", 5, 0, 0.0},
    };

    for (const auto& c : cases)
    {
        // The old manager must go first, because its destruction writes the state file and would
        // overwrite the case's text.
        destroyManager();
        stateFile().getParentDirectory().createDirectory();
        stateFile().replaceWithText (c.fileText);
        createManager();

        manager->addProduct (makeProduct (c.id, "P"));
        EXPECT_EQ (manager->getProduct (c.id).status, c.status) << c.fileText.toStdString();
        EXPECT_DOUBLE_EQ (manager->getProduct (c.id).completion, c.completion) << c.fileText.toStdString();
    }
}

TEST_F (LifeCycleTest, ResetOnAnEmptyManagerLeavesOnlyTheBuiltInVariables)
{
    manager->setLibraryFolder ("Alpha", sandbox.folder ("lib"), false);
    // Drops the events from setting the folder so that only reset's events are compared.
    listener.events.clear();

    manager->reset();

    EXPECT_EQ (listener.events, juce::StringArray ("products"));
    // Only $tmp$ and $app$ remain, and the Alpha family folder is gone.
    EXPECT_EQ (manager->pathVariables.size(), 2u);
    EXPECT_TRUE (manager->getFamilyFolder ("Alpha").isEmpty());
    EXPECT_EQ (manager->expandPathVariables ("$tmp$"),
               Talmo::getSpecialFolder (Talmo::SpecialFolder::temp).getFullPathName());
    EXPECT_EQ (
        manager->expandPathVariables ("$app$"),
        Talmo::getSpecialFolder (Talmo::SpecialFolder::commonApplicationData).getChildFile ("Talmo").getFullPathName());
}

TEST_F (LifeCycleTest, AutomaticDownloadsReachTheSharedFolderOnAFreshSystem)
{
    auto& standin = Talmo::Test::StandinService::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
    Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());
    const juce::File target (manager->expandPathVariables ("$app$/news.bin"));
    Talmo::Test::LogWatch log;

    // A reset (as every catalogue load begins) finds the folder again when something removed it.
    target.getParentDirectory().deleteRecursively();
    manager->reset();
    manager->addAutoDownload ("$app$/news.bin", standin.url ("/bytes/300"));

    // The wait also ends on a logged write failure, whose log lines then appear in the failure
    // message below.
    EXPECT_TRUE (waitFor ([&] { return target.getSize() == 300 || log.contains ("Write failed"); }));
    EXPECT_EQ (target.getSize(), 300) << log.lines().joinIntoString ("\n");
    Talmo::CurlManager::setCertificateAuthorityFile ({});
}

/** Looks into the queue while the manager tells it the catalogue has gone. */
struct QueueReader : public ProductManager::Listener
{
    explicit QueueReader (ProductManager& m) : manager (m) {}
    void productsChanged() override
    {
        // Runs from inside reset, when the queue must already be empty.
        sizeSeen = manager.getQueueSize();
        positionSeen = manager.getQueuePosition (1); // follows every entry's product pointer
    }
    ProductManager& manager;
    // Start values differ from the expected ones, so a callback that never ran fails the test.
    int sizeSeen = -1;
    int positionSeen = -2;
};

TEST_F (LifeCycleTest, ResetEmptiesTheQueueBeforeTheRecordsGo)
{
    auto& record = add (1, "One");
    {
        // The queue is filled directly, under the same lock the manager uses for it.
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.add ({&record, ProductManager::QueueEntry::download});
    }

    QueueReader reader (*manager);
    manager->addListener (&reader);
    // reset sends productsChanged. At that moment a queue entry left behind would point at a
    // record about to be freed.
    manager->reset();
    manager->removeListener (&reader);

    EXPECT_EQ (reader.sizeSeen, 0);
    // -1 means product 1 is not in the queue.
    EXPECT_EQ (reader.positionSeen, -1);
    EXPECT_FALSE (manager->hasProduct (1));
}

TEST_F (LifeCycleTest, StopAllJobsReportsAnEmptyQueueAndFreesQueuedVerifications)
{
    // Even with an empty queue, stopAllJobs reports size 0 exactly once.
    manager->stopAllJobs();
    EXPECT_EQ (listener.events, juce::StringArray ("queue 0"));

    // A verification that was queued but never ran: its product must not stay "queued" for the rest of the run.
    auto& verified = add (1, "One", product::installed);
    // Marked the way a queued verification would be.
    verified.activity = product::queued;
    {
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.add ({&verified, ProductManager::QueueEntry::verify});
    }

    manager->stopAllJobs();

    EXPECT_EQ (manager->getQueueSize(), 0);
    // Clearing the queue also puts removed verifications' products back to idle.
    EXPECT_TRUE (verified.isIdle());
}

TEST_F (LifeCycleTest, InstrumentUserFilesMoveOnceIntoTheUserFolder)
{
    // The move happens when a manager is constructed, so the files must be prepared while no
    // manager exists.
    destroyManager();

    // The old location is "pellar" two levels above the family settings file.
    const auto oldFolder = commonDocuments().getChildFile ("pellar");
    const auto newFolder = path ("user/pellar");
    ASSERT_TRUE (oldFolder.createDirectory());
    for (auto* name : {"LIKES.csv", "bookmarks.csv", "preferences.json", "other.txt", "settings.json"})
        oldFolder.getChildFile (name).replaceWithText (name);
    oldFolder.getChildFile ("User presets/a.fxp").create();
    oldFolder.getChildFile ("Factory presets/b.fxp").create();

    Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Pellar"));
    // The family setting "/user_folder" names where the files move to.
    familySettings.set ("/user_folder", newFolder.getFullPathName());
    ASSERT_TRUE (familySettings.save());

    createManager();

    // Only the three named files and the User presets folder move. other.txt, settings.json and
    // Factory presets stay where they are.
    for (auto* moved : {"LIKES.csv", "bookmarks.csv", "preferences.json", "User presets/a.fxp"})
    {
        EXPECT_TRUE (newFolder.getChildFile (moved).exists()) << moved;
        EXPECT_FALSE (oldFolder.getChildFile (moved).exists()) << moved;
    }
    for (auto* kept : {"other.txt", "settings.json", "Factory presets/b.fxp"})
    {
        EXPECT_TRUE (oldFolder.getChildFile (kept).exists()) << kept;
        EXPECT_FALSE (newFolder.getChildFile (kept).exists()) << kept;
    }

    // The user folder exists now: a later start moves nothing, even a new candidate.
    oldFolder.getChildFile ("favorites.csv").replaceWithText ("x");
    destroyManager();
    createManager();
    EXPECT_TRUE (oldFolder.getChildFile ("favorites.csv").existsAsFile());
    EXPECT_FALSE (newFolder.getChildFile ("favorites.csv").exists());
}

TEST_F (LifeCycleTest, CallbacksPostedBeforeDestructionAreDropped)
{
    // Posted from another thread, so the update can reach listeners only through the message loop.
    std::thread worker ([this] { manager->sendStateUpdate (42); });
    worker.join();

    // The listener is a fixture member, so it outlives the manager and can still be checked.
    auto* heard = &listener;
    destroyManager();
    // Long enough for the posted callback to arrive if it were still going to be delivered.
    runMessageLoopFor (100);

    EXPECT_EQ (heard->count ("state 42"), 0);
}

} // namespace
