/*
 * Tests the uninstall started by ProductManager::deleteProduct, and the file deletion of
 * deleteFiles, against a sandbox library folder saved as family Alpha's library folder. SetUp
 * records each verification request and the product's status at that moment. Each test builds a
 * record whose file list names one-byte files under $alpha$, starts the uninstall, and waits for
 * the "flash:delete:<id>" action message. It then checks the disk, the record's status and
 * completion, listener events, log lines and any verification asked for.
 */
#include "ProductManagerFixture.h"

#include "core/platform/SpecialFolders.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Creates missing parent folders first; it is false if either step fails, so a fixture that could
// not be written fails its ASSERT at once.
bool write (const juce::File& file, const juce::String& text = "x")
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
}

/** Takes from the calling thread the rights with which root ignores a folder's permission bits. Credentials are
    per thread on Linux, so the rest of the process keeps them; for another user there is nothing to take. */
bool dropFileRightsOfThisThread()
{
    // Version 3 capability data spans _LINUX_CAPABILITY_U32S_3 words of 32 bits; a pid of 0 in the
    // header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall (SYS_capget, &header, data) != 0)
        return false;
    // Capability n lives in word n / 32 at bit n % 32. Only the effective set is cleared; the
    // permitted set is left as capget returned it.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    // Writes the changed sets back; it is true only if the kernel accepted them.
    return ::syscall (SYS_capset, &header, data) == 0;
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

        // Records each request as "<id> quick" or "<id> deep" together with the status at that
        // moment, so tests can tell what the uninstall set before it asked for a check.
        manager->onVerificationRequested = [this] (int id, bool deep)
        {
            verifications.add (juce::String (id) + (deep ? " deep" : " quick"));
            statusWhenVerificationAsked = manager->getProduct (id).status.load();
        };
    }

    /** A product whose file list names these one-byte files below the library folder; those listed in `present`
        exist. */
    product::Instance& addWithFiles (int id, const juce::StringArray& names, const juce::StringArray& present)
    {
        // Starts installed and complete, so any later drop in completion comes from the uninstall
        // or the verification.
        auto& record = add (id, "Big Synth", product::installed);
        record.completion = 1.0;
        for (const auto& name : names)
        {
            product::Filesystem::File file;
            file.name = ("$alpha$/" + name).toStdString();
            file.size = 1;
            record.files.push_back (file);
        }
        // One byte per file: with three names the total is 3, so a verification that finds one
        // file left gives 1/3.
        record.totalLength = names.size();
        for (const auto& name : present)
            EXPECT_TRUE (write (library.getChildFile (name)));
        return record;
    }

    bool waitForEnd (int id)
    {
        return runMessageLoopUntil ([&] { return ended (id); }, 20000);
    }
    // The uninstall sends this message when it has gone through a file list; the round with no
    // list shows it is not sent when there is none.
    bool ended (int id) const { return actions.messages.contains ("flash:delete:" + juce::String (id)); }

    /** Waits until the verification that followed the uninstall has set what the disk holds. */
    bool waitForVerification (const product::Instance& record, double completion)
    {
        // The check is for product 5 only: a quick verification of it was asked for, the task pool
        // is empty, and completion has reached the expected value.
        return runMessageLoopUntil (
            [&]
            {
                return verifications.contains ("5 quick") && manager->taskPool.getNumJobs() == 0 &&
                       record.completion.load() == completion;
            },
            20000);
    }

    juce::File library = sandbox.getRoot().getChildFile ("Alpha library");
    juce::StringArray verifications;
    // Stays -1 until a verification is requested.
    int statusWhenVerificationAsked = -1;
};

// One listed file is already missing, and Presets also holds a file not in the list.
TEST_F (UninstallTest, FilesGoEmptiedFoldersGoAndAFolderWithForeignFilesStays)
{
    auto& record = addWithFiles (5, {"Samples/a.plm", "Samples/Deep/b.plm", "Presets/p.fxp", "top.bin", "gone.bin"},
                                 {"Samples/a.plm", "Samples/Deep/b.plm", "Presets/p.fxp", "top.bin"});
    ASSERT_TRUE (write (library.getChildFile ("Presets/mine.fxp"), "the user's own"));

    ASSERT_TRUE (manager->deleteProduct (5));
    ASSERT_TRUE (waitForEnd (5));
    // Lets messages posted around the end reach the listener before the checks.
    runMessageLoopFor (50);

    EXPECT_EQ (record.status.load(), (int) product::notInstalled);
    EXPECT_EQ (record.completion.load(), 0.0);
    EXPECT_TRUE (record.isIdle());
    EXPECT_FALSE (library.getChildFile ("Samples").exists()) << "emptied, with its emptied sub-folder";
    EXPECT_FALSE (library.getChildFile ("Presets/p.fxp").exists());
    EXPECT_TRUE (library.getChildFile ("Presets/mine.fxp").existsAsFile());
    EXPECT_TRUE (library.isDirectory()) << "the library folder itself stays, even empty of this product";
    EXPECT_FALSE (library.getChildFile ("top.bin").exists());
    // A full uninstall asks for no verification, unlike the failed and stopped ones below.
    EXPECT_TRUE (verifications.isEmpty());
    EXPECT_GT (listener.count ("progress 5"), 0);
    EXPECT_EQ (record.verifyProgress.load(), 1.0);
}

// Mode 0555 on Locked forbids removing entries inside it, so b.bin stays while a.bin and c.bin go.
TEST_F (UninstallTest, AFileThatCannotBeDeletedLeavesTheProductOutdatedAndVerified)
{
    auto& record = addWithFiles (5, {"a.bin", "Locked/b.bin", "c.bin"}, {"a.bin", "Locked/b.bin", "c.bin"});
    const auto locked = library.getChildFile ("Locked");
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);

    // The pool's one thread runs the uninstall after this, without the rights that would let root ignore the mode.
    std::atomic<bool> dropped{false};
    // Without this, root would ignore the mode and the locked file would be deleted as well.
    manager->taskPool.addJob ([&] { dropped = dropFileRightsOfThisThread(); });

    ASSERT_TRUE (manager->deleteProduct (5));
    ASSERT_TRUE (waitForEnd (5));
    // A failed drop stops the test here rather than showing up later as an unexplained deletion.
    ASSERT_TRUE (dropped.load());
    // One of three one-byte files is left, so the verification sets completion to 1/3.
    ASSERT_TRUE (waitForVerification (record, 1.0 / 3.0)) << record.completion.load();
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);

    EXPECT_EQ (listener.count ("error Unable to delete all files in \"Big Synth\""), 1);
    EXPECT_EQ (statusWhenVerificationAsked, (int) product::outdated);
    EXPECT_EQ (verifications, juce::StringArray ("5 quick"));
    EXPECT_EQ (record.status.load(), (int) product::outdated) << "the file that stayed is still the product's";
    EXPECT_FALSE (library.getChildFile ("a.bin").exists()) << "the others are deleted all the same";
    EXPECT_FALSE (library.getChildFile ("c.bin").exists());
    EXPECT_TRUE (library.getChildFile ("Locked/b.bin").existsAsFile());
}

// The job is stopped while waiting for the busy file list, so no file is ever touched.
TEST_F (UninstallTest, AnUninstallStoppedPartWayIsNeverNotInstalled)
{
    auto& record = addWithFiles (5, {"a.bin", "b.bin"}, {"a.bin", "b.bin"});
    record.completion = 0.5; // only the verification puts it back to 1

    // The job waits for a file list being replaced; stopping it there stops it before its first file.
    record.fileListBusy = true;
    ASSERT_TRUE (manager->deleteProduct (5));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.activity.load() == product::uninstalling; }, 20000));
    // Interrupts the running job with a zero timeout and does not wait for it to finish.
    manager->taskPool.removeAllJobs (true, 0);

    ASSERT_TRUE (waitForEnd (5));
    // Cleared only after the end, so the stopped job never got past its wait.
    record.fileListBusy = false;
    ASSERT_TRUE (waitForVerification (record, 1.0));

    // The stopped uninstall marks the product outdated before asking for a check, and the check
    // puts it back to installed since both files are there.
    EXPECT_EQ (statusWhenVerificationAsked, (int) product::outdated);
    EXPECT_EQ (record.status.load(), (int) product::installed) << "everything is still there";
    EXPECT_TRUE (library.getChildFile ("a.bin").existsAsFile());
    EXPECT_TRUE (library.getChildFile ("b.bin").existsAsFile());
    EXPECT_EQ (listener.count ("error Unable to delete all files in \"Big Synth\""), 0) << "nothing failed";
}

// An unknown or unavailable status, or any activity other than idle, refuses the uninstall; a
// notInstalled, idle product is accepted. Every call logs the warning with the product's name,
// whether accepted or not.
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
    // Ids 11 to 15 give each record its own name, so each log check matches only its own call's
    // line.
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
    // An id with no record is refused.
    EXPECT_FALSE (manager->deleteProduct (999));
    // Waits for the accepted job to finish before the fixture is torn down.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->taskPool.getNumJobs() == 0; }, 20000));
}

TEST_F (UninstallTest, AProductWhoseFileListHasNotArrivedIsUninstalledByItsCachedListOrNotAtAll)
{
    // The two rounds use different ids so the first round's record and cache cannot serve the
    // second.
    for (const bool cached : {true, false})
    {
        SCOPED_TRACE (cached ? "cached list" : "no list anywhere");
        const int id = cached ? 5 : 6;

        // The status comes from the last run; the list has not arrived yet.
        auto& record = add (id, "Big Synth", product::installed);
        // Rewritten each round, because the cached round deletes it.
        ASSERT_TRUE (write (library.getChildFile ("Samples/a.bin")));
        const auto cache = ProductManager::getCachedFileListFile (id);
        if (cached)
        {
            ASSERT_TRUE (write (cache, R"({"files": [{"NAME": "$alpha$/Samples/a.bin", "SIZE": 1}],
                                           "total_length": 1})"));
        }
        // Cleared so the error count below belongs to this round only.
        listener.events.clear();

        ASSERT_TRUE (manager->deleteProduct (id));
        // Waits for idle rather than the end message, which the round without a list never sends.
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return manager->taskPool.getNumJobs() == 0 && record.activity.load() == product::idle; }, 20000));
        runMessageLoopFor (50);

        // Without any list, nothing is deleted, the status stays installed, and one error is
        // reported.
        EXPECT_EQ (ended (id), cached);
        EXPECT_EQ (library.getChildFile ("Samples/a.bin").exists(), !cached);
        EXPECT_EQ (record.status.load(), cached ? (int) product::notInstalled : (int) product::installed);
        EXPECT_EQ (listener.count ("error Unable to delete all files in \"Big Synth\""), cached ? 0 : 1);
    }
}

// The name resolves to a path above the library folder; only a.bin, which lies inside, may go.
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

// The $alpha$ library and the shared folder under common application data are accepted. Temp, a
// path climbing out with "..", and an absolute path are refused.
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
    // The folder and the missing file are skipped quietly, while the other three refusals are each
    // logged.
    manager->deleteFiles ({"$alpha$/old.bin", "$alpha$/Kept", "$alpha$/missing.bin", "$app$/left/over.bin",
                           "$tmp$/keep.bin", "$alpha$/../outside.bin", outside.getFullPathName()});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->taskPool.getNumJobs() == 0; }, 20000));

    EXPECT_FALSE (library.getChildFile ("old.bin").exists());
    EXPECT_FALSE (shared.getChildFile ("left/over.bin").exists());
    EXPECT_TRUE (library.getChildFile ("Kept/inside.bin").existsAsFile()) << "a folder is never deleted";
    EXPECT_TRUE (temp.getChildFile ("keep.bin").existsAsFile()) << "not a library or shared folder";
    EXPECT_TRUE (outside.existsAsFile());
    // deleteFiles sends no listener events, whatever it deleted or refused.
    EXPECT_TRUE (listener.events.isEmpty()) << "nothing is reported";
    // Exactly three error entries: one per refused location among the seven names.
    EXPECT_EQ (log.lines (Logging::error).size(), 3) << "the three refused entries";
}

} // namespace
