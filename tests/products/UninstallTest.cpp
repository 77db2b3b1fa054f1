#include "ProductManagerFixture.h"

#include "core/platform/SpecialFolders.h"

namespace
{
bool write (const juce::File& file, const juce::String& text = "x")
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
}

using Talmo::Logging;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

class UninstallTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
        familySettings.set ("/library_folder", library.getFullPathName());
        ASSERT_TRUE (familySettings.save());
        library.createDirectory();
        manager->addFamily ("Alpha");

        manager->onVerificationRequested = [this] (int id, bool deep)
        { verifications.add (juce::String (id) + (deep ? " deep" : " quick")); };
    }

    /** A product whose file list names these files below the library folder; those listed in `present` exist. */
    product::Instance& addWithFiles (int id, const juce::StringArray& names, const juce::StringArray& present)
    {
        auto& record = add (id, "Big Synth", product::installed);
        record.completion = 1.0;
        for (const auto& name : names)
        {
            product::Filesystem::File file;
            file.name = ("$alpha$/" + name).toStdString();
            record.files.push_back (file);
        }
        for (const auto& name : present)
            EXPECT_TRUE (write (library.getChildFile (name)));
        return record;
    }

    bool waitForEnd (int id)
    {
        return runMessageLoopUntil ([&] { return ended (id); }, 20000);
    }
    bool ended (int id) const { return actions.messages.contains ("flash:delete:" + juce::String (id)); }

    juce::File library = sandbox.getRoot().getChildFile ("Alpha library");
    juce::StringArray verifications;
};

TEST_F (UninstallTest, FilesGoEmptiedFoldersGoAndAFolderWithForeignFilesStays)
{
    auto& record = addWithFiles (5, {"Samples/a.plm", "Samples/Deep/b.plm", "Presets/p.fxp", "top.bin", "gone.bin"},
                                 {"Samples/a.plm", "Samples/Deep/b.plm", "Presets/p.fxp", "top.bin"});
    ASSERT_TRUE (write (library.getChildFile ("Presets/mine.fxp"), "the user's own"));

    ASSERT_TRUE (manager->deleteProduct (5));
    ASSERT_TRUE (waitForEnd (5));
    runMessageLoopFor (50);

    EXPECT_EQ (record.status.load(), (int) product::notInstalled);
    EXPECT_EQ (record.completion.load(), 0.0);
    EXPECT_TRUE (record.isIdle());
    EXPECT_FALSE (library.getChildFile ("Samples").exists()) << "emptied, with its emptied sub-folder";
    EXPECT_FALSE (library.getChildFile ("Presets/p.fxp").exists());
    EXPECT_TRUE (library.getChildFile ("Presets/mine.fxp").existsAsFile());
    EXPECT_TRUE (library.isDirectory()) << "the library folder itself stays, even empty of this product";
    EXPECT_FALSE (library.getChildFile ("top.bin").exists());
    EXPECT_TRUE (verifications.isEmpty());
    EXPECT_GT (listener.count ("progress 5"), 0);
    EXPECT_EQ (record.verifyProgress.load(), 1.0);
}

// Disabled: written against stand-ins of the verification, installer or download that are now real; to be
// rewritten on their real outcomes.
TEST_F (UninstallTest, DISABLED_AFileThatCannotBeDeletedLeavesTheProductOutdatedAndVerified)
{
    auto& record = addWithFiles (5, {"a.bin", "Locked/b.bin", "c.bin"}, {"a.bin", "c.bin"});
    // In the file's place a folder with something in it: not deletable even with every right.
    ASSERT_TRUE (write (library.getChildFile ("Locked/b.bin/inside")));

    ASSERT_TRUE (manager->deleteProduct (5));
    ASSERT_TRUE (waitForEnd (5));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return verifications.contains ("5 quick"); }, 5000));

    EXPECT_EQ (listener.count ("error Unable to delete all files in \"Big Synth\""), 1);
    EXPECT_EQ (record.status.load(), (int) product::outdated);
    EXPECT_FALSE (library.getChildFile ("a.bin").exists()) << "the others are deleted all the same";
    EXPECT_FALSE (library.getChildFile ("c.bin").exists());
    EXPECT_TRUE (library.getChildFile ("Locked/b.bin/inside").exists());
}

// Disabled: written against stand-ins of the verification, installer or download that are now real; to be
// rewritten on their real outcomes.
TEST_F (UninstallTest, DISABLED_AnUninstallStoppedPartWayIsNeverNotInstalled)
{
    auto& record = addWithFiles (5, {"a.bin", "b.bin"}, {"a.bin", "b.bin"});

    ASSERT_TRUE (manager->deleteProduct (5));
    // Stopped during the progress animation, before the first file.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.activity.load() == product::uninstalling; }, 20000));
    manager->taskPool.removeAllJobs (true, 0);

    ASSERT_TRUE (waitForEnd (5));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return verifications.contains ("5 quick"); }, 5000));
    EXPECT_EQ (record.status.load(), (int) product::outdated);
    EXPECT_TRUE (library.getChildFile ("b.bin").existsAsFile());
    EXPECT_EQ (listener.count ("error Unable to delete all files in \"Big Synth\""), 0) << "nothing failed";
}

TEST_F (UninstallTest, OnlyAnIdleProductWithAKnownStatusIsUninstalled)
{
    struct Case
    {
        int status;
        int activity;
        bool accepted;
    };
    const Case cases[] = {
        {product::unknown, product::idle, false},     {product::notAvailable, product::idle, false},
        {product::installed, product::queued, false}, {product::outdated, product::downloading, false},
        {product::notInstalled, product::idle, true},
    };
    int id = 10;
    for (const auto& c : cases)
    {
        ++id;
        auto& record = add (id, "P" + juce::String (id), c.status);
        record.activity = c.activity;
        LogWatch log;
        EXPECT_EQ (manager->deleteProduct (id), c.accepted) << c.status << " " << c.activity;
        EXPECT_TRUE (log.contains ("Deleting product: P" + juce::String (id), Logging::warning));
    }
    EXPECT_FALSE (manager->deleteProduct (999));
    ASSERT_TRUE (waitForEnd (id));
}

TEST_F (UninstallTest, AFileListNamePointingOutsideItsFolderIsNeverDeleted)
{
    const auto outside = sandbox.getRoot().getChildFile ("outside.bin");
    ASSERT_TRUE (write (outside, "not the product's"));
    auto& record = addWithFiles (5, {"a.bin"}, {"a.bin"});
    product::Filesystem::File hostile;
    hostile.name = "$alpha$/../outside.bin";
    record.files.push_back (hostile);

    ASSERT_TRUE (manager->deleteProduct (5));
    ASSERT_TRUE (waitForEnd (5));
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_FALSE (library.getChildFile ("a.bin").exists());
}

TEST_F (UninstallTest, TheCatalogueDeletesOnlyFilesInsideLibraryAndSharedFolders)
{
    const auto shared = Talmo::getSpecialFolder (Talmo::SpecialFolder::commonApplicationData).getChildFile ("Talmo");
    const auto temp = Talmo::getSpecialFolder (Talmo::SpecialFolder::temp);
    const auto outside = sandbox.getRoot().getChildFile ("outside.bin");
    for (const auto& file : {library.getChildFile ("old.bin"), library.getChildFile ("Kept/inside.bin"),
                             shared.getChildFile ("left/over.bin"), temp.getChildFile ("keep.bin"), outside})
        ASSERT_TRUE (write (file));

    LogWatch log;
    listener.events.clear();
    manager->deleteFiles ({"$alpha$/old.bin", "$alpha$/Kept", "$alpha$/missing.bin", "$app$/left/over.bin",
                           "$tmp$/keep.bin", "$alpha$/../outside.bin", outside.getFullPathName()});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->taskPool.getNumJobs() == 0; }, 20000));

    EXPECT_FALSE (library.getChildFile ("old.bin").exists());
    EXPECT_FALSE (shared.getChildFile ("left/over.bin").exists());
    EXPECT_TRUE (library.getChildFile ("Kept/inside.bin").existsAsFile()) << "a folder is never deleted";
    EXPECT_TRUE (temp.getChildFile ("keep.bin").existsAsFile()) << "not a library or shared folder";
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (listener.events.isEmpty()) << "nothing is reported";
    EXPECT_EQ (log.lines (Logging::error).size(), 3) << "the three refused entries";
}

} // namespace
