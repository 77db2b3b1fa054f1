#include "DownloadFixture.h"

namespace
{
using Talmo::Logging;
using Talmo::Test::DownloadTest;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

//==============================================================================
// Content that a deep check found damaged, while its size and modification time are right, is fetched by the
// next download of its product, whoever starts that download, also after the catalogue was loaded again or the
// program started again; nothing else is fetched.

/** What happens between the Verify and the "Update". */
enum class Between
{
    nothing,
    catalogueReload, // "Check for updates", "Try again" or signing in again
    restart          // the program ends and starts again on the same folders
};

struct DamagedContent
{
    const char* what;
    std::vector<int> damaged; // indices of the expansion's files whose content changes
    bool autoUpdate;          // the Verify downloads by itself
    bool updateAfter;         // "Update" is chosen once the Verify has ended
    Between between = Between::nothing;
};

void PrintTo (const DamagedContent& test, std::ostream* out)
{
    *out << test.what;
}

class DamagedContentTest : public DownloadTest, public ::testing::WithParamInterface<DamagedContent>
{
protected:
    /** Changes one byte in the middle of the file, in place, and puts its modification time back. */
    static void damageKeepingSizeAndTime (const juce::File& file)
    {
        const auto time = file.getLastModificationTime();
        const auto size = file.getSize();
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        {
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk());
            ASSERT_TRUE (stream.setPosition (size / 2));
            const char changed = (char) (static_cast<const char*> (data.getData())[size / 2] ^ 0x5a);
            ASSERT_TRUE (stream.write (&changed, 1));
        }
        ASSERT_TRUE (file.setLastModificationTime (time));
        ASSERT_EQ (file.getSize(), size);
        ASSERT_EQ (file.getLastModificationTime(), time);
    }

    bool verificationEnded() const
    {
        return !manager->isQueuedForVerify (keysId) && manager->taskPool.getNumJobs() == 0 &&
               manager->getProduct (keysId).isIdle();
    }

    /** The catalogue loaded anew, after a new product manager on the same folders when the program starts again,
        and the expansion's cached file list applied, as its page asks for it. */
    void loadAgain (Between between)
    {
        if (between == Between::restart)
        {
            destroyManager();
            createManager (standin.baseUrl());
            manager->setAutoUpdate (false);
            ASSERT_NO_FATAL_FAILURE (signIn());
        }
        ASSERT_NO_FATAL_FAILURE (loadCatalogue());
        ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->pendingRequests.load() == 0; }, waitMs));

        manager->loadCachedFileList (manager->getProduct (keysId));
        ASSERT_TRUE (runMessageLoopUntil (
            [this] { return listener.events.contains ("filelist " + juce::String (keysId)); }, waitMs));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return verificationEnded(); }, waitMs));
    }
};

TEST_P (DamagedContentTest, OnlyTheDamagedFilesAreFetchedAndTheProductEndsInstalled)
{
    const auto& test = GetParam();
    auto* record = &manager->getProduct (keysId);
    const auto id = juce::String (keysId);

    downloadAndWait (keysId);
    ASSERT_TRUE (runMessageLoopUntil ([&record] { return record->status.load() == product::installed; }, waitMs));
    expectCompleteOnDisk (keysId);

    const auto content = contentOf (keysId);
    for (const auto index : test.damaged)
        ASSERT_NO_FATAL_FAILURE (damageKeepingSizeAndTime (content[(size_t) index].first));

    std::vector<int> requestsBefore;
    for (size_t i = 0; i < content.size(); ++i)
        requestsBefore.push_back (requestCount (blobPath (keysId, (int) i)));

    manager->setAutoUpdate (test.autoUpdate);
    actions.messages.clear();
    LogWatch log;

    // "Verify" on the product's card.
    manager->verifyProduct (keysId, true, true);
    const bool downloads = test.autoUpdate && !test.damaged.empty();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return downloads ? ended (keysId) : verificationEnded(); }, waitMs))
        << actions.messages.joinIntoString (" ");
    runMessageLoopFor (100);

    EXPECT_EQ (log.contains ("Keys: Content mismatch: " + juce::String ((int) test.damaged.size()), Logging::error),
               !test.damaged.empty());

    if (test.updateAfter)
    {
        // Nothing fetched yet: the product shows as to be updated, and an ordinary quick check, as after an
        // install or at a new list, does not take it for installed.
        EXPECT_FALSE (actions.messages.contains ("flash:queued:" + id));
        EXPECT_EQ (record->status.load(), (int) product::outdated);

        if (test.between != Between::nothing)
        {
            ASSERT_NO_FATAL_FAILURE (loadAgain (test.between));
            record = &manager->getProduct (keysId);
        }

        manager->verifyProduct (keysId, false, false);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return verificationEnded(); }, waitMs));
        runMessageLoopFor (100);
        ASSERT_EQ (record->status.load(), (int) product::outdated);

        actions.messages.clear();
        downloadAndWait (keysId);
    }

    EXPECT_EQ (actions.messages.contains ("flash:queued:" + id), !test.damaged.empty())
        << actions.messages.joinIntoString (" ");
    EXPECT_FALSE (actions.messages.contains ("flash:failed:" + id));
    ASSERT_TRUE (runMessageLoopUntil ([&record] { return record->status.load() == product::installed; }, waitMs))
        << record->status.load();
    expectCompleteOnDisk (keysId);

    for (size_t i = 0; i < content.size(); ++i)
    {
        const bool damaged = std::find (test.damaged.begin(), test.damaged.end(), (int) i) != test.damaged.end();
        EXPECT_EQ (requestCount (blobPath (keysId, (int) i)), requestsBefore[i] + (damaged ? 1 : 0))
            << content[i].first.getFileName();
    }

    if (test.between == Between::restart)
    {
        // Written again, the files are no longer damaged, for the next start too.
        ASSERT_NO_FATAL_FAILURE (loadAgain (Between::restart));
        manager->verifyProduct (keysId, false, false);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return verificationEnded(); }, waitMs));
        EXPECT_EQ (manager->getProduct (keysId).status.load(), (int) product::installed);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Verify, DamagedContentTest,
    ::testing::Values (DamagedContent{"automatic update", {0, 2}, true, false},
                       DamagedContent{"without automatic update then Update", {1}, false, true},
                       DamagedContent{"untouched product", {}, true, false},
                       DamagedContent{"catalogue reloaded then Update", {1}, false, true, Between::catalogueReload},
                       DamagedContent{"restart then Update", {0, 2}, false, true, Between::restart}),
    [] (const auto& info)
    {
        return juce::String (info.param.what).replaceCharacter (' ', '_').toStdString() + "_" +
               std::to_string (info.index);
    });

} // namespace
