/*
 * Exercises ElevatedFileOperations. It gathers deletions, folder creations, copies and moves, and
 * tries each one directly unless direct operations are skipped. Whatever remains goes into a shell
 * script in the private temporary folder, which an elevation tool runs either itself or through a
 * runner started with --elevatedfilecopy. The fixture replaces the elevation tool with a shell
 * script that logs its arguments and then runs a chosen body, so the log's existence shows whether
 * elevation was used. The tests cover script text, quoting of hostile and non-UTF-8 names, result
 * codes 0 to 3, agreement between direct and scripted copies and moves, and which scripts the
 * runner refuses.
 */
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/ElevatedFileOperations.h"
#include "core/platform/Elevator.h"
#include "core/platform/SpecialFolders.h"
#include "support/TestSandbox.h"

using Talmo::ElevatedFileOperations;
using Talmo::Elevator;
using Talmo::Test::namesIn;

namespace
{
// Uses lstat, so a symbolic link reports its own mode rather than its target's.
int modeOf (const juce::File& path)
{
    struct stat info
    {
    };
    // Keeps the permission bits plus setuid, setgid and sticky (mask 07777), and returns -1 when
    // the path can't be stat'ed, so a missing script never compares equal to 0600.
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

juce::File runnerExecutable()
{
    // The separately built runner that accepts --elevatedfilecopy, found under the build folder
    // given by TALMO_BINARY_DIR.
    return juce::File (TALMO_BINARY_DIR).getChildFile ("tests/talmo_elevated_runner");
}

class ElevatedFileOperationsTest : public ::testing::Test
{
protected:
    Talmo::Test::TestSandbox sandbox;
    juce::File work = sandbox.folder ("work");
    juce::File elevatorLog = sandbox.getRoot().getChildFile ("elevator.log");

    // The elevation command and the runner are process-wide settings on Elevator; emptying both
    // after each test returns them to their defaults, so a fake tool or runner never carries over
    // into the next test.
    void TearDown() override
    {
        Elevator::setElevationCommand ({});
        Elevator::setRunnerExecutable ({});
    }

    /** A stand-in for the elevation tool: logs its arguments, then runs the body. Named "pkexec" unless told
        otherwise, since only pkexec's own exit codes mean "refused" and "not authorised". */
    void useFakeElevator (const juce::String& body, const juce::String& toolName = "pkexec")
    {
        auto tool = sandbox.getRoot().getChildFile ("bin").getChildFile (toolName);
        tool.getParentDirectory().createDirectory();
        // Every start of the tool appends its arguments to elevatorLog before running body, so
        // elevatorLog existing means the elevated path was taken; body "exec \"$@\"" just runs the
        // given command as the current user.
        tool.replaceWithText ("#!/bin/sh\necho \"$@\" >> " + Elevator::quote (elevatorLog) + "\n" + body + "\n", false,
                              false, "\n");
        // The execute bits let the tool be started as a program; without them the run would never
        // reach body.
        ASSERT_EQ (::chmod (tool.getFullPathName().toRawUTF8(), 0755), 0);
        Elevator::setElevationCommand ({tool.getFullPathName()});
    }

    // The folder where scripts are written; tests check it is empty afterwards to show each script
    // was deleted after its run.
    juce::File privateTemp() const { return Talmo::getSpecialFolder (Talmo::SpecialFolder::temp); }
};
} // namespace

// None of these operations needs the tool: deleting a folder recursively, deleting a missing
// entry, creating nested folders and moving into missing parent folders all succeed directly.
TEST_F (ElevatedFileOperationsTest, AllDirectOperationsSucceedWithoutScriptOrElevator)
{
    useFakeElevator ("exec \"$@\"");
    auto file = work.getChildFile ("file.txt");
    auto folder = work.getChildFile ("folder");
    auto source = work.getChildFile ("source.txt");
    file.replaceWithText ("x");
    folder.getChildFile ("inner/deep.txt").create();
    source.replaceWithText ("moved");

    ElevatedFileOperations operations;
    operations.deleteFile (file);
    operations.deleteFile (folder);
    // A missing entry counts as already deleted rather than as a failure.
    operations.deleteFile (work.getChildFile ("missing"));
    operations.createDirectory (work.getChildFile ("new/nested"));
    operations.moveFile (source, work.getChildFile ("into/missing/target.txt"));

    EXPECT_EQ (operations.execute (true), 0);
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (work.getChildFile ("new/nested").isDirectory());
    EXPECT_EQ (work.getChildFile ("into/missing/target.txt").loadFileAsString(), "moved");
    // No log and no leftover script show that execute(true) never started the tool when nothing
    // was left for it.
    EXPECT_FALSE (elevatorLog.exists());
    EXPECT_TRUE (namesIn (privateTemp()).isEmpty());
}

TEST_F (ElevatedFileOperationsTest, ScriptTextForFailedOperations)
{
    // Guard written before each copy or move: an empty real folder at the target is removed first,
    // the -L test leaves symbolic links alone, and a failing rmdir (for example on a non-empty
    // folder) stops the script.
    auto replaceEmptyFolder = [] (const juce::String& path)
    { return "if [ -d '" + path + "' ] && [ ! -L '" + path + "' ]; then rmdir -- '" + path + "' || exit 1; fi\n"; };
    auto folder = work.getChildFile ("old folder");
    auto file = work.getChildFile ("old.txt");
    folder.createDirectory();
    file.create();
    auto created = work.getChildFile ("created");
    auto movesInto = work.getChildFile ("vst2");

    using Pair = ElevatedFileOperations::FilePair;
    juce::Array<Pair> copies, moves;
    copies.add (Pair (work.getChildFile ("a.dll"), work.getChildFile ("copied/a.dll")));
    moves.add (Pair (work.getChildFile ("b.dll"), movesInto.getChildFile ("b.dll")));
    moves.add (Pair (work.getChildFile ("c.dll"), movesInto.getChildFile ("c.dll")));

    ElevatedFileOperations operations;
    // Arguments are deletions, creations, copies and moves. The missing "gone" gets no line, the
    // folder gets rm -rf and the file rm -f. The duplicated creation is written twice, but each
    // parent folder of a copy or move target appears once, so both moves into vst2 share one
    // mkdir.
    const auto script =
        operations.writeBatchFile ({folder, file, work.getChildFile ("gone")}, {created, created}, copies, moves);

    const auto w = work.getFullPathName();
    // Preparation lines only set rc to 1 on failure and carry on, whereas each copy or move ends
    // the script with exit 1 on failure. When every transfer succeeds, the exit status is rc.
    const juce::String expected = "#!/bin/sh\n"
                                  "rc=0\n"
                                  "rm -rf -- '" +
                                  w +
                                  "/old folder' || rc=1\n"
                                  "rm -f -- '" +
                                  w +
                                  "/old.txt' || rc=1\n"
                                  "[ -d '" +
                                  w + "/created' ] || mkdir -p -- '" + w +
                                  "/created' || rc=1\n"
                                  "[ -d '" +
                                  w + "/created' ] || mkdir -p -- '" + w +
                                  "/created' || rc=1\n"
                                  "[ -d '" +
                                  w + "/copied' ] || mkdir -p -- '" + w +
                                  "/copied' || rc=1\n"
                                  "[ -d '" +
                                  w + "/vst2' ] || mkdir -p -- '" + w +
                                  "/vst2' || rc=1\n"
                                  "\n" +
                                  replaceEmptyFolder (w + "/copied/a.dll") + "cp -fT -- '" + w + "/a.dll' '" + w +
                                  "/copied/a.dll' || exit 1\n" + replaceEmptyFolder (w + "/vst2/b.dll") +
                                  "mv -fT -- '" + w + "/b.dll' '" + w + "/vst2/b.dll' || exit 1\n" +
                                  replaceEmptyFolder (w + "/vst2/c.dll") + "mv -fT -- '" + w + "/c.dll' '" + w +
                                  "/vst2/c.dll' || exit 1\n"
                                  "exit $rc\n";
    EXPECT_EQ (script.loadFileAsString(), expected);

    // Never a guessable name in a shared folder: a fresh name in the private temporary folder, owner-only.
    EXPECT_EQ (script.getParentDirectory(), privateTemp());
    // Owner-only read and write on the script, and owner-only access on its folder.
    EXPECT_EQ (modeOf (script), 0600);
    EXPECT_EQ (modeOf (privateTemp()), 0700);
    // A second script from the same object must get a new name and leave the first one's contents
    // unchanged.
    const auto second = operations.writeBatchFile ({}, {created}, {}, {});
    EXPECT_NE (second, script);
    EXPECT_EQ (script.loadFileAsString(), expected);
}

TEST_F (ElevatedFileOperationsTest, HostileNamesAffectExactlyTheNamedEntry)
{
    useFakeElevator ("exec \"$@\"");
    const juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();

    // Unquoted in a shell line, these names would run touch, split into words, act as an option or
    // break out of single quotes. The test passes only if the folder ends up holding exactly keep
    // and the moved name.b.
    const juce::StringArray names{"it's", "say \"hi\"",   "$(touch x)",  "`touch x`",    "new\nline",
                                  "-rf",  "a b; touch x", "back\\slash", "'; touch x; '"};
    for (int i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        SCOPED_TRACE (name.toStdString());
        auto folder = sandbox.folder ("hostile/" + juce::String (i));
        folder.setAsCurrentWorkingDirectory(); // where a command smuggled into a name would leave its file
        folder.getChildFile ("keep").create();
        folder.getChildFile (name).getChildFile ("inside").create();
        folder.getChildFile (name + ".a").replaceWithText ("payload");

        ElevatedFileOperations operations;
        // Skipping direct operations forces both the deletion and the move through the generated
        // script, which is where the quoting is exercised.
        operations.setSkipDirectOperations (true);
        operations.deleteFile (folder.getChildFile (name));
        operations.moveFile (folder.getChildFile (name + ".a"), folder.getChildFile (name + ".b"));

        EXPECT_EQ (operations.execute (false), 0);
        // The deleted folder and the moved-away name.a must be gone, and no stray x may appear.
        // The list is sorted case-sensitively so it can be compared with what namesIn lists.
        juce::StringArray expected (juce::String ("keep"), name + ".b");
        expected.sort (false);
        EXPECT_EQ (namesIn (folder).joinIntoString ("|"), expected.joinIntoString ("|"));
        EXPECT_EQ (folder.getChildFile (name + ".b").loadFileAsString(), "payload");
    }
    // The working directory is process-wide, so it is put back for the rest of the suite.
    previousDirectory.setAsCurrentWorkingDirectory();
}

TEST_F (ElevatedFileOperationsTest, ResultCodesOfTheElevatedRun)
{
    struct Case
    {
        const char* elevatorBody; // nullptr: the elevation tool is missing
        bool failingMove;
        int expected;
    };
    // 0 when everything ran, 1 when the script failed, 2 when the pkexec-named fake exits 126, and
    // 3 when it exits 127 or the tool can't be found.
    const Case cases[] = {
        {"exec \"$@\"", false, 0}, {"exec \"$@\"", true, 1}, {"exit 126", false, 2},
        {"exit 127", false, 3},    {nullptr, false, 3},
    };
    // (The same codes from anything but pkexec: see ExitCodes126And127MeanRefusalOnlyFromPkexec.)

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.elevatorBody != nullptr ? c.elevatorBody : "missing tool").toStdString() +
                      (c.failingMove ? " + failing move" : ""));
        if (c.elevatorBody != nullptr)
            useFakeElevator (c.elevatorBody);
        else
            Elevator::setElevationCommand ({sandbox.getRoot().getChildFile ("no-such-tool").getFullPathName()});

        auto folder = work.getChildFile ("made");
        // Cleared each round so that a folder made by an earlier case can't satisfy this case's
        // check.
        folder.deleteRecursively();
        ElevatedFileOperations operations;
        operations.setSkipDirectOperations (true);
        operations.createDirectory (folder);
        if (c.failingMove)
        {
            // A non-empty folder as target: the move fails as root too.
            work.getChildFile ("busy/content").create();
            work.getChildFile ("src").create();
            operations.moveFile (work.getChildFile ("src"), work.getChildFile ("busy"));
        }

        EXPECT_EQ (operations.execute (false), c.expected);
        // The folder exists only when the script actually ran (results 0 and 1). In the
        // failing-move case the mkdir line runs before the move fails, so the folder is still
        // made.
        EXPECT_EQ (folder.isDirectory(), c.expected <= 1);
        // Checked in every case, including refusal and a missing tool.
        EXPECT_TRUE (namesIn (privateTemp()).isEmpty()) << "the script is deleted after the run";
    }
}

TEST_F (ElevatedFileOperationsTest, ExitCodes126And127MeanRefusalOnlyFromPkexec)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        bool viaSelf;
        int expected;
    };
    // Installs a runner that does nothing but exit with code, to show that 126 or 127 coming from
    // the runner itself is not read as pkexec refusing.
    auto runnerExiting = [this] (int code)
    {
        auto runner = sandbox.getRoot().getChildFile ("runner-" + juce::String (code));
        runner.replaceWithText ("#!/bin/sh\nexit " + juce::String (code) + "\n", false, false, "\n");
        ::chmod (runner.getFullPathName().toRawUTF8(), 0755);
        Elevator::setRunnerExecutable (runner);
    };
    // Only a tool named pkexec turns 126 and 127 into 2 and 3; a tool with another name, or a
    // runner exiting with those codes, gives plain failure 1.
    std::vector<Case> cases = {
        {"pkexec 126", [&] { useFakeElevator ("exit 126"); }, false, 2},
        {"pkexec 127", [&] { useFakeElevator ("exit 127"); }, false, 3},
        {"other tool 126", [&] { useFakeElevator ("exit 126", "doas"); }, false, 1},
        {"other tool 127", [&] { useFakeElevator ("exit 127", "doas"); }, false, 1},
        {"runner 126 under another tool",
         [&]
         {
             useFakeElevator ("exec \"$@\"", "doas");
             runnerExiting (126);
         },
         true, 1},
    };
    // As root no elevation tool is used and the runner is started directly, so its own 126 and 127
    // must still count as failure 1; these cases can only run then.
    if (::geteuid() == 0) // a direct run: no elevation tool at all
    {
        cases.push_back ({"runner 126 run directly", [&] { runnerExiting (126); }, true, 1});
        cases.push_back ({"runner 127 run directly", [&] { runnerExiting (127); }, true, 1});
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset for each case because every arrange installs a different tool or runner, and the
        // fixture resets only in TearDown.
        Elevator::setElevationCommand ({});
        Elevator::setRunnerExecutable ({});
        c.arrange();
        ElevatedFileOperations operations;
        operations.setSkipDirectOperations (true);
        operations.createDirectory (work.getChildFile ("x"));
        EXPECT_EQ (operations.execute (c.viaSelf), c.expected);
    }
}

TEST_F (ElevatedFileOperationsTest, DirectAndElevatedCopiesAndMovesAgree)
{
    useFakeElevator ("exec \"$@\"");

    enum class Target
    {
        missing,
        file,
        emptyFolder,
        folderWithContent
    };
    struct Case
    {
        const char* what;
        Target target;
        bool succeeds;
    };
    // A folder with content can't be replaced by either path. The result is then 1 and the folder
    // must be exactly as it was before.
    const Case cases[] = {
        {"target missing", Target::missing, true},
        {"target a file", Target::file, true},
        {"target an empty folder", Target::emptyFolder, true}, // replaced, as juce::File does it
        {"target a folder with content", Target::folderWithContent, false},
    };

    // The state of a folder as text: every entry with its kind and content.
    auto describe = [] (const juce::File& folder)
    {
        juce::StringArray lines;
        // FollowSymlinks::no keeps links from pulling outside entries into the listing. Folders
        // end in a slash and files show their content, and sorting makes the text independent of
        // listing order.
        for (const auto& entry :
             folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            lines.add (entry.getRelativePathFrom (folder) +
                       (entry.isDirectory() ? juce::String ("/") : " = " + entry.loadFileAsString()));
        lines.sort (false);
        return lines.joinIntoString ("\n");
    };

    for (const bool move : {false, true})
        for (const auto& c : cases)
            for (const bool elevated : {false, true})
            {
                SCOPED_TRACE (juce::String (move ? "move, " : "copy, ") + c.what +
                              (elevated ? ", elevated" : ", direct"));
                // Each of the 16 combinations (copy or move, four targets, direct or elevated)
                // gets its own folder, named from the enum's integer value, so no case sees
                // another's leftovers.
                auto folder = work.getChildFile (juce::String (move ? "move-" : "copy-") +
                                                 juce::String ((int) c.target) + (elevated ? "-elevated" : "-direct"));
                ASSERT_TRUE (folder.createDirectory());
                auto source = folder.getChildFile ("source");
                auto target = folder.getChildFile ("target");
                source.replaceWithText ("new");
                if (c.target == Target::file)
                    target.replaceWithText ("old");
                if (c.target == Target::emptyFolder)
                    target.createDirectory();
                if (c.target == Target::folderWithContent)
                {
                    ASSERT_TRUE (target.getChildFile ("kept").create());
                    ASSERT_TRUE (target.getChildFile ("kept").replaceWithText ("old"));
                }
                const auto before = describe (folder);

                ElevatedFileOperations operations;
                // With elevated set, the direct attempt is skipped and only the script does the
                // work; otherwise the operation is tried directly first.
                operations.setSkipDirectOperations (elevated);
                if (move)
                    operations.moveFile (source, target);
                else
                    operations.copyFile (source, target);

                // The argument false selects running the script through the elevation tool itself
                // rather than through the runner.
                const auto result = operations.execute (false);
                if (c.succeeds)
                {
                    EXPECT_EQ (result, 0);
                    // A copy leaves source in place and a move removes it; either way target ends
                    // up as a file holding "new", even when it was a file or an empty folder
                    // before.
                    EXPECT_EQ (describe (folder), juce::String (move ? "target = new" : "source = new\ntarget = new"));
                }
                else
                {
                    EXPECT_EQ (result, 1);
                    EXPECT_EQ (describe (folder), before);
                }
            }
}

TEST_F (ElevatedFileOperationsTest, NamesThatAreNotUtf8WorkOnEveryOperation)
{
    useFakeElevator ("exec \"$@\"");
    const std::string odd = "n\xff\xfe'x"; // not UTF-8, with a quote for good measure
    const auto base = work.getFullPathName().toStdString() + "/" + odd;
    // Builds the juce::File from the raw bytes through fromUTF8. The checks below use the raw
    // bytes with lstat, so they see the real entry on disk.
    auto named = [&] (const std::string& suffix)
    { return juce::File (juce::String::fromUTF8 ((base + suffix).c_str())); };
    auto existsOnDisk = [&] (const std::string& suffix)
    {
        struct stat info
        {
        };
        return ::lstat ((base + suffix).c_str(), &info) == 0;
    };
    // Made and cleared with the raw names, so that nothing but the operations under test handles them.
    auto makeFile = [&] (const std::string& suffix, const char* content)
    {
        auto* file = std::fopen ((base + suffix).c_str(), "w");
        return file != nullptr && std::fputs (content, file) >= 0 && std::fclose (file) == 0;
    };

    for (const bool elevated : {false, true})
    {
        SCOPED_TRACE (elevated ? "elevated" : "direct");
        // The glob stays outside the quotes so the shell expands it, emptying work between the
        // direct and elevated passes.
        ASSERT_EQ (std::system (("rm -rf -- " + Elevator::quote (work).toStdString() + "/*").c_str()), 0);
        ASSERT_TRUE (makeFile (".del", "x"));
        ASSERT_EQ (::mkdir ((base + ".dir").c_str(), 0700), 0);
        ASSERT_TRUE (makeFile (".dir/inner", "x"));
        ASSERT_TRUE (makeFile (".copy", "c"));
        ASSERT_TRUE (makeFile (".move", "m"));

        ElevatedFileOperations operations;
        operations.setSkipDirectOperations (elevated);
        operations.deleteFile (named (".del"));
        operations.deleteFile (named (".dir"));
        operations.createDirectory (named (".made"));
        operations.copyFile (named (".copy"), named (".copied"));
        operations.moveFile (named (".move"), named (".moved"));

        // Each expectation is checked through the raw name, so every operation must have reached
        // the exact bytes.
        EXPECT_EQ (operations.execute (false), 0);
        EXPECT_FALSE (existsOnDisk (".del"));
        EXPECT_FALSE (existsOnDisk (".dir"));
        EXPECT_TRUE (existsOnDisk (".made"));
        EXPECT_EQ (named (".copied").loadFileAsString(), "c");
        EXPECT_TRUE (existsOnDisk (".copy"));
        EXPECT_EQ (named (".moved").loadFileAsString(), "m");
        EXPECT_FALSE (existsOnDisk (".move"));
    }
}

TEST_F (ElevatedFileOperationsTest, DanglingLinksAreDeleted)
{
    useFakeElevator ("exec \"$@\"");
    for (const bool elevated : {false, true})
    {
        SCOPED_TRACE (elevated ? "elevated" : "direct");
        // A link to the missing "nowhere" dangles, so exists() would already report false;
        // isSymbolicLink is what shows the link itself.
        auto link = work.getChildFile (elevated ? "dangling-elevated" : "dangling-direct");
        ASSERT_TRUE (work.getChildFile ("nowhere").createSymbolicLink (link, true));
        ASSERT_TRUE (link.isSymbolicLink());

        ElevatedFileOperations operations;
        operations.setSkipDirectOperations (elevated);
        operations.deleteFile (link);
        EXPECT_EQ (operations.execute (false), 0);
        EXPECT_FALSE (link.isSymbolicLink());
        // The log appears only on the elevated pass. The direct pass deletes the link without the
        // tool, and it runs first, so the log can't predate the elevated pass.
        EXPECT_EQ (elevatorLog.exists(), elevated);
    }
}

TEST_F (ElevatedFileOperationsTest, FailedFolderCreationMakesTheScriptFail)
{
    // The direct attempt fails as root too (the parent is a regular file), and so does the script's.
    useFakeElevator ("exec \"$@\"");
    work.getChildFile ("plain-file").create();
    auto later = work.getChildFile ("later");
    later.create();

    ElevatedFileOperations operations;
    operations.createDirectory (work.getChildFile ("plain-file/child"));
    operations.deleteFile (later);

    // mkdir -p under a regular file fails in the script too and sets rc to 1. The log proves the
    // script ran, and later must still be deleted despite the failed creation.
    EXPECT_EQ (operations.execute (false), 1);
    EXPECT_TRUE (elevatorLog.exists());
    EXPECT_FALSE (later.exists());
}

TEST_F (ElevatedFileOperationsTest, FailingMoveStopsTheScriptAtOnce)
{
    useFakeElevator ("exec \"$@\"");
    work.getChildFile ("busy/content").create();
    auto first = work.getChildFile ("first");
    auto second = work.getChildFile ("second");
    first.create();
    second.create();

    ElevatedFileOperations operations;
    // Moving onto a non-empty folder fails both directly and in the script.
    operations.moveFile (first, work.getChildFile ("busy"));
    operations.setSkipDirectOperations (true);
    operations.moveFile (second, work.getChildFile ("second.moved"));

    // The failed mv ends the script with exit 1 before the second move's line runs, so both
    // sources stay and second.moved never appears.
    EXPECT_EQ (operations.execute (false), 1);
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_FALSE (work.getChildFile ("second.moved").exists());
}

TEST_F (ElevatedFileOperationsTest, ProgramRunsTheScriptAsItsOwnElevatedRunner)
{
    // The built runner must exist, or the elevated run below would have nothing to start.
    ASSERT_TRUE (runnerExecutable().existsAsFile());
    useFakeElevator ("exec \"$@\"");
    Elevator::setRunnerExecutable (runnerExecutable());

    ElevatedFileOperations operations;
    operations.setSkipDirectOperations (true);
    operations.createDirectory (work.getChildFile ("via self"));

    // With viaSelf true, the tool is given the runner's path, --elevatedfilecopy and the quoted
    // script path inside the private temporary folder, as the log check shows.
    EXPECT_EQ (operations.execute (true), 0);
    EXPECT_TRUE (work.getChildFile ("via self").isDirectory());
    EXPECT_TRUE (elevatorLog.loadFileAsString().contains (runnerExecutable().getFullPathName() +
                                                          " --elevatedfilecopy \"" + privateTemp().getFullPathName()));
    EXPECT_TRUE (namesIn (privateTemp()).isEmpty());
}

TEST_F (ElevatedFileOperationsTest, TestBinaryAsTheRunnerRunsOnlyTheBatch)
{
    // Left to its defaults the runner is the running executable: this test binary, started as the application
    // starts itself. Running the suite in its place would leave the batch undone; the filter keeps such a run short.
    if (::geteuid() != 0)
        useFakeElevator ("exec \"$@\""); // as root no elevation command stands between
    // Saved so it can be put back exactly, whether it was set or unset. The children inherit
    // NoTestHasThisName, so a child that ran the test suite would match no test.
    const char* previousFilter = std::getenv ("GTEST_FILTER");
    const std::string keptFilter = previousFilter != nullptr ? previousFilter : "";
    ::setenv ("GTEST_FILTER", "NoTestHasThisName", 1);

    ElevatedFileOperations operations;
    operations.setSkipDirectOperations (true);
    operations.createDirectory (work.getChildFile ("by the test binary"));
    const auto result = operations.execute (true);

    // Built by createScript so it meets the runner's checks, then started through this binary
    // directly, without any elevation tool.
    const auto failing = Elevator::createScript ("exit 5\n");
    const auto failingExit =
        Elevator::spawnAndWait ({juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                 "--elevatedfilecopy", failing.getFullPathName().quoted()});
    failing.deleteFile();

    // Restored before any expectation so the filter doesn't outlive this test.
    if (previousFilter != nullptr)
        ::setenv ("GTEST_FILTER", keptFilter.c_str(), 1);
    else
        ::unsetenv ("GTEST_FILTER");

    EXPECT_EQ (result, 0);
    EXPECT_TRUE (work.getChildFile ("by the test binary").isDirectory());
    EXPECT_EQ (failingExit, 5) << "the batch's exit code is the process's";
}

TEST_F (ElevatedFileOperationsTest, CommandLineWithoutTheOptionIsNotHandled)
{
    int exitCode = 42;
    // An unrecognised option is not handled and leaves exitCode as it was; the second call relies
    // on the default exit-code argument.
    EXPECT_FALSE (ElevatedFileOperations::handleCommandLine ("--other \"/tmp/x\"", exitCode));
    EXPECT_EQ (exitCode, 42);
    EXPECT_FALSE (ElevatedFileOperations::handleCommandLine (""));
}

TEST_F (ElevatedFileOperationsTest, RunnerRunsOnlyScriptsThisProgramWrote)
{
    auto marker = work.getChildFile ("ran");
    // The body leaves a marker and exits 5, so a refused script shows up as exit code 1 with no
    // marker.
    const auto body = "touch " + Elevator::quote (marker) + "\nexit 5\n";

    // Starts the built runner directly, with no elevation tool, passing argument as the script
    // path on its command line.
    auto runWith = [] (const juce::String& argument) {
        return Elevator::spawnAndWait ({runnerExecutable().getFullPathName(), "--elevatedfilecopy", argument});
    };

    // A script from createScript runs: it returns its own 5 and creates the marker.
    const auto good = Elevator::createScript (body);
    ASSERT_TRUE (good.existsAsFile());
    EXPECT_EQ (runWith (good.getFullPathName().quoted()), 5);
    EXPECT_TRUE (marker.existsAsFile());

    auto link = privateTemp().getChildFile ("link.sh");
    ASSERT_TRUE (good.createSymbolicLink (link, true));

    auto shared = sandbox.folder ("shared");
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0755), 0);
    auto inShared = shared.getChildFile ("script.sh");
    inShared.replaceWithText (body, false, false, "\n");

    auto groupWritable = Elevator::createScript (body);
    ASSERT_EQ (::chmod (groupWritable.getFullPathName().toRawUTF8(), 0620), 0);

    auto foreign = Elevator::createScript (body);
    ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    // Well formed in every other way, but not in the program's script folder.
    auto elsewhere = sandbox.folder ("private-elsewhere");
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0700), 0);
    auto inElsewhere = elsewhere.getChildFile ("copy-abcdef.sh");
    inElsewhere.replaceWithText (body, false, false, "\n");
    ASSERT_EQ (::chmod (inElsewhere.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* what;
        juce::String argument;
    };
    // Each case breaks one condition: the file must exist, be given in quotes, not be a link, lie
    // in the program's own owner-only script folder, not be group-writable and belong to the
    // running user.
    const Case refused[] = {
        {"missing file", privateTemp().getChildFile ("missing.sh").getFullPathName().quoted()},
        {"path not in quotes", good.getFullPathName()},
        {"symbolic link", link.getFullPathName().quoted()},
        {"folder others may enter", inShared.getFullPathName().quoted()},
        {"group-writable script", groupWritable.getFullPathName().quoted()},
        {"script of another user", foreign.getFullPathName().quoted()},
        {"owner-only script in another owner-only folder", inElsewhere.getFullPathName().quoted()},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        // Deleted each round so that a marker from an earlier run can't hide a script that did
        // run.
        marker.deleteFile();
        EXPECT_EQ (runWith (c.argument), 1);
        EXPECT_FALSE (marker.exists());
    }
}

TEST_F (ElevatedFileOperationsTest, ConcurrentWritersGetDistinctScripts)
{
    constexpr int perThread = 25;
    juce::Array<juce::File> written[2];
    // Each thread has its own ElevatedFileOperations, so the only contention is over naming
    // scripts in the shared private temporary folder.
    auto writeMany = [] (juce::Array<juce::File>& into)
    {
        ElevatedFileOperations operations;
        for (int i = 0; i < perThread; ++i)
            into.add (operations.writeBatchFile ({}, {juce::File ("/x/" + juce::String (i))}, {}, {}));
    };

    std::thread a (writeMany, std::ref (written[0]));
    std::thread b (writeMany, std::ref (written[1]));
    a.join();
    b.join();

    juce::StringArray paths;
    for (const auto& list : written)
        for (const auto& file : list)
        {
            EXPECT_TRUE (file.existsAsFile());
            paths.addIfNotAlreadyThere (file.getFullPathName());
        }
    // Paths are collected without duplicates, so 50 distinct existing files mean no two writes
    // picked the same name.
    EXPECT_EQ (paths.size(), 2 * perThread);
}

TEST_F (ElevatedFileOperationsTest, ElevationCommandFromTheEnvironment)
{
    useFakeElevator ("exit 126");
    // The tool path is read from the fake and then cleared from Elevator, so TALMO_ELEVATE is the
    // only way to reach it.
    const auto tool = Elevator::getElevationCommand()[0];
    Elevator::setElevationCommand ({});
    ::setenv ("TALMO_ELEVATE", tool.toRawUTF8(), 1);

    ElevatedFileOperations operations;
    operations.setSkipDirectOperations (true);
    operations.createDirectory (work.getChildFile ("refused"));
    // Result 2 comes from the pkexec-named fake exiting 126, and the log shows the tool named in
    // the environment was the one run.
    EXPECT_EQ (operations.execute (false), 2);
    ::unsetenv ("TALMO_ELEVATE");
    EXPECT_TRUE (elevatorLog.exists());
}
