/*
 * Checks InstanceLock, a lock file per name in the runtime special folder that only one holder can
 * have at a time. Each test builds a TestSandbox so that the runtime folder resolves below the
 * sandbox root. It then takes the lock in this process, or has another process take it with the
 * flock tool, and checks getResult, isHeldByAnotherInstance and getErrorText. The file stays in
 * place after release, so later holders meet at the same path. Names that are not plain file
 * names, and paths that are not regular files, end as unavailable rather than as another instance.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/platform/InstanceLock.h"
#include "core/platform/SpecialFolders.h"
#include "support/HelperProcess.h"
#include "support/OtherProcessLock.h"
#include "support/TestSandbox.h"

using Talmo::InstanceLock;
using Talmo::LockFile;
using Talmo::Test::otherProcessCanLockExclusively;

namespace
{
/** Another process holding the lock (exclusive or shared) until the test ends it. */
struct OtherHolder
{
    // Starts flock on the file with an exclusive or shared lock. flock runs the shell only once it
    // holds the lock, so the "held" line proves the lock is taken. cat keeps the shell, and with
    // it the lock, alive while its input stays open.
    OtherHolder (const juce::File& file, bool exclusive)
        : process ("/usr/bin/flock", {exclusive ? "--exclusive" : "--shared", file.getFullPathName().toStdString(),
                                      "/bin/sh", "-c", "echo held; cat >/dev/null"})
    {
        // Waits for exactly one "held" line; without this wait the test could take its own lock
        // before flock does.
        EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([this] { return process.countLines ("held") == 1; }));
    }

    Talmo::Test::HelperProcess process;
};
} // namespace

TEST (InstanceLock, LivesInTheSandboxesRuntimeFolderUnderItsOwnName)
{
    Talmo::Test::TestSandbox sandbox;
    InstanceLock lock ("Talmo_Nimbra");

    EXPECT_EQ (lock.getResult(), LockFile::Result::locked);
    EXPECT_EQ (lock.getFile(), Talmo::getSpecialFolder (Talmo::SpecialFolder::runtime).getChildFile ("Talmo_Nimbra"));
    EXPECT_TRUE (lock.getFile().isAChildOf (sandbox.getRoot()));
}

TEST (InstanceLock, ASecondInstanceIsRefusedUntilTheFirstEnds)
{
    Talmo::Test::TestSandbox sandbox;
    auto first = std::make_unique<InstanceLock> ("Talmo_Nimbra");
    ASSERT_EQ (first->getResult(), LockFile::Result::locked);

    // The lock is exclusive against other processes too, not only against InstanceLock objects in
    // this process.
    EXPECT_FALSE (otherProcessCanLockExclusively (first->getFile()));
    InstanceLock second ("Talmo_Nimbra");
    EXPECT_TRUE (second.isHeldByAnotherInstance());

    const auto file = first->getFile();
    // Dropping the first lock releases it without deleting its file.
    first.reset();
    EXPECT_TRUE (file.existsAsFile()); // others keep meeting at the same file
    EXPECT_TRUE (otherProcessCanLockExclusively (file));
    EXPECT_EQ (InstanceLock ("Talmo_Nimbra").getResult(), LockFile::Result::locked);
}

TEST (InstanceLock, AnotherProcessHoldingTheLockMeansAnotherInstance)
{
    Talmo::Test::TestSandbox sandbox;
    // fileFor gives the path without taking the lock, so the helper can lock the same file first.
    const auto file = InstanceLock::fileFor ("Talmo_Nimbra");
    {
        OtherHolder other (file, true);
        // Leaving this scope destroys the helper, which frees the lock for the next InstanceLock.
        EXPECT_TRUE (InstanceLock ("Talmo_Nimbra").isHeldByAnotherInstance());
    }
    EXPECT_EQ (InstanceLock ("Talmo_Nimbra").getResult(), LockFile::Result::locked);
}

TEST (InstanceLock, ALockFileThatCannotBeOpenedIsNotAnotherInstance)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = InstanceLock::fileFor ("Talmo_Nimbra");
    const auto elsewhere = sandbox.getRoot().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.replaceWithText ("x"));

    // Each case puts something that is not a regular file at the lock path. The lock must report
    // unavailable with the path in its error text, not claim that another instance holds it.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases{
        {"a link", [&] { return elsewhere.createSymbolicLink (file, true); }},
        {"a folder", [&] { return file.createDirectory().wasOk(); }},
        {"a named pipe", [&] { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; }},
    };
    for (const auto& [name, make] : cases)
    {
        SCOPED_TRACE (name);
        // Clears what the previous case left, so the next maker can create its object at the same
        // path.
        file.deleteRecursively();
        ASSERT_TRUE (make());

        InstanceLock lock ("Talmo_Nimbra");
        EXPECT_EQ (lock.getResult(), LockFile::Result::unavailable);
        EXPECT_FALSE (lock.isHeldByAnotherInstance());
        EXPECT_TRUE (lock.getErrorText().contains (file.getFullPathName())) << lock.getErrorText();
    }
    // The link was not followed and written through: the file it points at keeps its text.
    EXPECT_EQ (elsewhere.loadFileAsString(), "x");
}

TEST (InstanceLock, ANameThatIsNoPlainFileNameIsRefused)
{
    Talmo::Test::TestSandbox sandbox;
    // The empty name, the dot entries, a parent reference and a slash each give an empty File from
    // fileFor, so no lock lands outside the runtime folder.
    for (const auto* name : {"", ".", "..", "../Talmo_Nimbra", "a/b"})
    {
        EXPECT_EQ (InstanceLock::fileFor (name), juce::File()) << name;
        InstanceLock lock (name);
        EXPECT_EQ (lock.getResult(), LockFile::Result::unavailable) << name;
    }
}
