/*
 * Tests how installers are labelled, started and followed up: the label built from a product's
 * display name and version, the arguments runInstaller hands a script, and what startInstaller
 * does after the script exits. Each fixture test writes a shell script in place of an installer,
 * starts it through the product manager, and pumps the message loop until the verification
 * callback set in SetUp records the expected request. That callback is the state the tests share
 * with the job: it may be reached from another thread, so it appends under a lock that the test's
 * reads also take. Actions, listener messages, the family settings file and files on disk are
 * compared afterwards.
 */
#include "FakePluginProcess.h"
#include "ProductManagerFixture.h"

#include "products/StartInstallerJob.h"

namespace
{
using Talmo::Logging;
using Talmo::Test::FakePluginProcess;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

// Each case traces getInstallLabel: trailing digits are cut unless the last one is 8, and points
// stay. So "Drums 1234" keeps "Drums " and gains " 1.2.3", giving two blanks, while "2024" leaves
// an empty name before " 1.2.3".
TEST (InstallLabel, TrailingDigitsOtherThanEightGoAndTheVersionFollows)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Name 2", "Name  1.2.3"},      // the blank before the digit stays
        {"Synth 18", "Synth 18 1.2.3"}, // ends in 8: kept with the digits before it
        {"Pack 3.9", "Pack 3. 1.2.3"},  // points stay
        {"Drums 1234", "Drums  1.2.3"}, {"Alpha", "Alpha 1.2.3"}, {"2024", " 1.2.3"},
    };
    // The name is streamed into the failure message so that a failing case names itself.
    for (const auto& c : cases)
    {
        product::Instance record;
        record.displayName = c.name;
        record.version = "1.2.3";
        EXPECT_EQ (ProductManager::getInstallLabel (record), juce::String (c.expected)) << c.name;
    }
}

class InstallerJobTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        // "Big Synth 2" loses its 2, so every message below expects the label "Big Synth  1.2.3"
        // with two blanks; the tests read this product's family settings under the name Alpha.
        auto& record = add (7, "Big Synth 2", product::notInstalled);
        record.version = "1.2.3";
        // The folder name holds blanks, double quotes and an apostrophe, so an argument that is
        // split or requoted on its way to the script shows up as extra or changed log lines.
        manager->vst2Folder = sandbox.folder ("VST2 \"it's\" here").getFullPathName();
        // Requests are recorded as "<id> deep" or "<id> quick" in the order they arrive, and the
        // tests compare that order.
        manager->onVerificationRequested = [this] (int id, bool deep)
        {
            const juce::ScopedLock sl (verificationsLock);
            verifications.add (juce::String (id) + (deep ? " deep" : " quick"));
        };
    }

    /** A fake installer: records each argument on a line of its log, then exits with the code. With a stop file,
        waits for it to appear first. */
    juce::File writeInstaller (int exitCode, bool waitForStopFile = false)
    {
        // The log and the marker files are named after the script ($0), so they sit beside it in
        // the same folder.
        const auto installer = sandbox.folder ("temp dir").getChildFile ("Big Synth Setup.exe");
        juce::String script = "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.log\"; done\n";
        if (waitForStopFile)
            script << "echo started > \"$0.started\"\n"
                      "while [ ! -e \"$0.stop\" ]; do sleep 0.05; done\n";
        // The job sees exit code 0 as success and any other code as failure.
        script << "exit " << exitCode << "\n";
        // Unix line endings are forced so the shell does not read a stray carriage return as part
        // of each command.
        EXPECT_TRUE (installer.replaceWithText (script, false, false, "\n"));
        return installer;
    }

    static juce::StringArray argumentsSeen (const juce::File& installer)
    {
        // trimEnd drops the final newline so no empty last entry appears; a script that never ran
        // leaves no log, and the list comes back empty.
        return juce::StringArray::fromLines (
            installer.getSiblingFile (installer.getFileName() + ".log").loadFileAsString().trimEnd());
    }

    juce::StringArray verificationsSoFar()
    {
        const juce::ScopedLock sl (verificationsLock);
        return verifications;
    }

    bool waitForAction (const juce::String& message, int timeoutMs = 20000)
    {
        return runMessageLoopUntil ([&] { return actions.messages.contains (message); }, timeoutMs);
    }

    // Guards verifications, which onVerificationRequested may append to from a thread other than
    // the one the test reads on.
    juce::CriticalSection verificationsLock;
    juce::StringArray verifications;
};

TEST_F (InstallerJobTest, ArgumentsArriveOneByOneWithOrWithoutTheSilentSwitches)
{
    const auto installer = writeInstaller (0);
    // The whole /DIR= switch with the quoted folder travels as a single argument.
    const auto dir = "/DIR=" + manager->vst2Folder;

    for (const bool silent : {true, false})
    {
        // The script appends to its log, so the log is deleted before each round to show only that
        // round's arguments.
        installer.getSiblingFile (installer.getFileName() + ".log").deleteFile();
        EXPECT_TRUE (ProductManager::StartInstallerJob::runInstaller (installer, silent, {dir}));
        // Silent mode puts "/verysilent" and "/sp-" before the caller's arguments; without it only
        // the caller's arguments arrive.
        EXPECT_EQ (argumentsSeen (installer),
                   silent ? juce::StringArray ("/verysilent", "/sp-", dir) : juce::StringArray (dir));
    }

    LogWatch log;
    const auto missing = installer.getSiblingFile ("missing.exe");
    // A missing installer fails before anything runs, and the error it logs names the installer's
    // full path.
    EXPECT_FALSE (ProductManager::StartInstallerJob::runInstaller (missing, true, {dir}));
    EXPECT_TRUE (log.contains ("Installer is missing: " + missing.getFullPathName(), Logging::error));
    // A script that runs but exits with 3 also counts as failure, even when it gets no arguments.
    EXPECT_FALSE (ProductManager::StartInstallerJob::runInstaller (writeInstaller (3), true, {}));
}

TEST_F (InstallerJobTest, ASuccessfulInstallRecordsTheFamilySettingsAndIsVerifiedQuickly)
{
    const auto installer = writeInstaller (0);
    // startInstaller runs the job in the background; the quick verification request is the last
    // sign that the job is done.
    manager->startInstaller (installer, 7);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return verificationsSoFar().contains ("7 quick"); }, 20000));
    EXPECT_EQ (actions.messages, juce::StringArray ({"install:start:Big Synth  1.2.3", "install:finished"}));
    // Three arguments show that startInstaller runs the installer silently and adds one argument
    // of its own.
    EXPECT_EQ (argumentsSeen (installer).size(), 3);
    EXPECT_EQ (verificationsSoFar(), juce::StringArray ({"7 quick"}));
    EXPECT_EQ (listener.count ("error Big Synth  1.2.3 failed to install."), 0);

    // Success writes the product's version and the VST2 folder into the family settings.
    Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
    EXPECT_EQ (familySettings.get<juce::String> ("/version", {}), "1.2.3");
    EXPECT_EQ (familySettings.get<juce::String> ("/vst2path", {}), manager->vst2Folder);
}

TEST_F (InstallerJobTest, TheInstrumentsContentIsBroughtUpToDateOnlyAfterASuccessfulInstall)
{
    const auto library = sandbox.folder ("pellar library");
    // The folder that holds the family settings file is where the older user content sits before
    // it is moved.
    const auto oldUser = ProductManager::getFamilySettingsFile ("pellar").getParentDirectory();
    manager->userFolder = sandbox.folder ("users").getFullPathName();
    {
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("PELLAR"));
        familySettings.set ("/library_folder", library.getFullPathName());
        ASSERT_TRUE (familySettings.save());
    }

    // The failing install runs first, so the files it must leave alone are checked before the
    // successful round moves them.
    for (const int exitCode : {1, 0})
    {
        SCOPED_TRACE (exitCode);
        // Each round adds its own product, 21 and then 20, so the second round does not reuse the
        // first one's record.
        const int id = 20 + exitCode;
        auto record = makeProduct (id, "Pellar", "PELLAR");
        record.version = "5.3.7";
        manager->addProduct (std::move (record));
        // The files are written again each round because the successful round moves them away.
        for (const auto& [file, text] :
             {std::pair<juce::File, const char*>{library.getChildFile ("FX Presets/CH Warm.plfx"), "warm"},
              {library.getChildFile ("FX Presets/Default.ptp"), "gate"},
              {oldUser.getChildFile ("likes.csv"), "likes"}})
            ASSERT_TRUE (file.create().wasOk() && file.replaceWithText (text));
        // Cleared so the wait below sees only this round's request.
        verifications.clear();

        manager->startInstaller (writeInstaller (exitCode), id);
        ASSERT_TRUE (
            runMessageLoopUntil ([&] { return verificationsSoFar().contains (juce::String (id) + " quick"); }, 20000));

        // Effect presets renamed, trance-gate presets renamed, user content moved to the user folder.
        const bool done = exitCode == 0;
        EXPECT_EQ (library.getChildFile ("FX Presets/chorus/Warm.plfxp").existsAsFile(), done);
        EXPECT_EQ (library.getChildFile ("FX Presets/CH Warm.plfx").existsAsFile(), !done);
        EXPECT_EQ (library.getChildFile ("FX Presets/trancegate/0Default.plfxp").existsAsFile(), done);
        EXPECT_EQ (sandbox.getRoot().getChildFile ("users/pellar/likes.csv").existsAsFile(), done);
        EXPECT_EQ (oldUser.getChildFile ("likes.csv").existsAsFile(), !done);
    }
}

TEST_F (InstallerJobTest, AFailedInstallIsReportedVerifiedDeeplyAndWritesNoSettings)
{
    manager->startInstaller (writeInstaller (1), 7);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return verificationsSoFar().contains ("7 quick"); }, 20000));
    // After the quick request, 50 ms more lets any late action or message arrive before the exact
    // lists are compared.
    runMessageLoopFor (50);
    EXPECT_EQ (actions.messages, juce::StringArray ({"install:start:Big Synth  1.2.3", "install:finished"}));
    // A failure asks for a deep check before the quick one.
    EXPECT_EQ (verificationsSoFar(), juce::StringArray ({"7 deep", "7 quick"}));
    EXPECT_EQ (listener.count ("error Big Synth  1.2.3 failed to install."), 1);
    // No family settings file is written on failure.
    EXPECT_FALSE (ProductManager::getFamilySettingsFile ("Alpha").exists());

    // An installer that cannot start at all counts as failed the same way.
    verifications.clear();
    // No file exists at this path, so runInstaller fails and the job takes the same failure path,
    // bringing the error count to 2.
    manager->startInstaller (sandbox.getRoot().getChildFile ("gone.exe"), 7);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return verificationsSoFar().contains ("7 quick"); }, 20000));
    EXPECT_EQ (listener.count ("error Big Synth  1.2.3 failed to install."), 2);
}

TEST_F (InstallerJobTest, WhileThePluginIsLoadedNothingIsInstalled)
{
    // The fake plugin answers "alpha", so the manager finds the product loaded; 2000 ms bounds how
    // long the manager waits for that answer.
    FakePluginProcess plugin ({"--answer", "alpha"});
    ASSERT_TRUE (plugin.waitUntilListening());
    manager->pluginAnswerWaitMs = 2000;
    const auto installer = writeInstaller (0);

    manager->startInstaller (installer, 7);
    // Only a deep request comes in this case, so the wait looks for it; 300 ms more show that no
    // quick request or action follows.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return verificationsSoFar().contains ("7 deep"); }, 20000));
    runMessageLoopFor (300);

    EXPECT_EQ (listener.count ("error Big Synth  1.2.3 is currently running. Please exit your DAW before installing."),
               1);
    EXPECT_TRUE (actions.messages.isEmpty());
    EXPECT_EQ (verificationsSoFar(), juce::StringArray ({"7 deep"}));
    EXPECT_TRUE (argumentsSeen (installer).isEmpty()) << "the installer did not run";
    EXPECT_EQ (plugin.timesAsked ("alpha"), 1);
}

TEST_F (InstallerJobTest, AJobAskedToStopStillFinishesItsInstallButIsNotVerifiedAfterwards)
{
    // The script blocks until its stop file appears, so the job can be asked to stop while the
    // installer is still running.
    const auto installer = writeInstaller (0, true);
    manager->startInstaller (installer, 7);
    // The .started marker shows the script is past its first lines before the stop request is
    // made.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return installer.getSiblingFile (installer.getFileName() + ".started").exists(); }, 20000));

    manager->installerPool.removeAllJobs (true, 0); // asks the running job to stop, does not wait
    // The script is let go only now, so the install finishes after the job was asked to stop.
    ASSERT_TRUE (installer.getSiblingFile (installer.getFileName() + ".stop").create());

    ASSERT_TRUE (waitForAction ("install:finished"));
    // Waiting for the pool to empty, plus 200 ms, makes sure no verification request can still be
    // on its way.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->installerPool.getNumJobs() == 0; }, 20000));
    runMessageLoopFor (200);

    Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
    // The settings are written even though the job was asked to stop.
    EXPECT_EQ (familySettings.get<juce::String> ("/version", {}), "1.2.3");
    EXPECT_TRUE (verificationsSoFar().isEmpty());
}

} // namespace
