/*
 * Tests ProcessRunner, which starts a program with an argument list and either waits for it or
 * detaches it. It reports started, exitCode, signal, errorText and processId. The scripts are
 * written into the sandbox without execute permission, so the runner must make them runnable
 * itself. A script records its arguments separated by zero bytes, so the tests can compare them
 * exactly. Failures to start are logged as errors through the Logging singleton. Files that begin
 * with MZ run through a wine command found on PATH.
 */
#include <gtest/gtest.h>

#include "core/Logging.h"
#include "core/platform/ProcessRunner.h"
#include "support/ScopedEnv.h"
#include "support/TestSandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Talmo::ProcessRunner;

namespace
{
// A script that writes each argument it got, ended by a zero byte, into the file its first argument names.
const char* const recordArguments = "#!/bin/sh\n"
                                    "out=\"$1\"; shift\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n";

// Writes plain text with "\n" line endings, so a #! line stays valid, then clears every execute
// bit.
juce::File writeScript (const juce::File& file, const juce::String& text)
{
    // Makes the parent folder for paths such as "a folder/Fam Setup.exe", whose folder may not
    // exist yet.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), 0644); // as a download leaves it: not executable
    return file;
}

// Splits the file at each zero byte. A trailing piece with no zero after it is dropped, and an
// empty argument shows up as an empty entry.
juce::StringArray readRecorded (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    juce::StringArray arguments;
    const auto* bytes = static_cast<const char*> (data.getData());
    size_t start = 0;
    for (size_t i = 0; i < data.getSize(); ++i)
        if (bytes[i] == 0)
        {
            // Decodes each piece as UTF-8, so non-ASCII arguments compare equal to the originals.
            arguments.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
            start = i + 1;
        }
    return arguments;
}

// True only when the newest log entry has the given level and contains the text; an empty log
// gives false.
bool lastLogEntryMentions (const juce::String& text, Talmo::Logging::LogLevel level)
{
    const auto entries = Talmo::Logging::getInstance()->getEntries();
    return !entries.isEmpty() && entries.getLast().level == level && entries.getLast().text.contains (text);
}
} // namespace

TEST (ProcessRunner, ArgumentsArriveExactlyAsGivenAndTheProgramIsMadeExecutable)
{
    Talmo::Test::TestSandbox sandbox;
    const auto installer = writeScript (sandbox.getRoot().getChildFile ("a folder/Fam Setup.exe"), recordArguments);
    const auto record = sandbox.getRoot().getChildFile ("argv");

    // The list holds quotes, an apostrophe, an empty string, shell syntax, and a tab beside a
    // non-ASCII letter. Passing any of them through a shell would change or drop it.
    const juce::StringArray arguments{"/verysilent",
                                      "/sp-",
                                      "/DIR=/home/me/VST \"Plugins\" it's",
                                      "",
                                      "$HOME; rm -rf x",
                                      juce::String::fromUTF8 ("K\xc3\xb6ln\ttab")};
    // The record path goes first because the script shifts it off before it writes the rest.
    juce::StringArray withRecord (record.getFullPathName());
    withRecord.addArray (arguments);

    const auto result = ProcessRunner::run (installer, withRecord);
    EXPECT_TRUE (result.succeeded()) << result.errorText;
    // Joining with "|" lets one comparison cover order, count and content.
    EXPECT_EQ (readRecorded (record).joinIntoString ("|"), arguments.joinIntoString ("|"));

    struct stat info = {};
    ASSERT_EQ (::stat (installer.getFullPathName().toRawUTF8(), &info), 0);
    // The owner's execute bit is set although the script was written with mode 0644, so the runner
    // set it.
    EXPECT_NE (info.st_mode & S_IXUSR, 0u);
    EXPECT_EQ (info.st_mode & (S_IXGRP | S_IXOTH), 0u) << "only the owner needs to run it";
}

TEST (ProcessRunner, ExitCodesAndSignals)
{
    Talmo::Test::TestSandbox sandbox;
    struct Case
    {
        const char* body;
        int exitCode, signal;
    };
    // A killed process reports exitCode -1 and its signal number, so signals 9 and 15 are told
    // apart from exit codes and from success.
    const Case cases[] = {
        {"exit 0", 0, 0},          {"exit 1", 1, 0},
        {"exit 255", 255, 0},      {"kill -9 $$", -1, 9}, // a crash must never pass for exit code 0
        {"kill -TERM $$", -1, 15},
    };
    for (const auto& c : cases)
    {
        const auto script =
            writeScript (sandbox.getRoot().getChildFile ("run.sh"), juce::String ("#!/bin/sh\n") + c.body);
        const auto result = ProcessRunner::run (script, {});
        EXPECT_TRUE (result.started) << c.body;
        EXPECT_EQ (result.exitCode, c.exitCode) << c.body;
        EXPECT_EQ (result.signal, c.signal) << c.body;
        // Only exit code 0 gives success and an empty errorText; a nonzero exit and a signal both
        // come with error text.
        EXPECT_EQ (result.succeeded(), c.exitCode == 0) << c.body;
        EXPECT_EQ (result.errorText.isEmpty(), c.exitCode == 0) << c.body;
    }
}

TEST (ProcessRunner, ProgramsThatCannotStartAreToldApartFromExitCodes)
{
    Talmo::Test::TestSandbox sandbox;
    const auto missing = sandbox.getRoot().getChildFile ("missing.exe");
    const auto noFormat = writeScript (sandbox.getRoot().getChildFile ("plain.exe"), "just text, no #! line");

    // A missing file, a folder and a text file with no #! line all fail to start rather than
    // ending with an exit code. Each error names the program and is logged.
    for (const auto& program : {missing, sandbox.getRoot(), noFormat})
    {
        const auto result = ProcessRunner::run (program, {"/verysilent"});
        EXPECT_FALSE (result.started) << program.getFullPathName();
        EXPECT_FALSE (result.succeeded());
        EXPECT_TRUE (result.errorText.contains (program.getFullPathName())) << result.errorText;
        EXPECT_TRUE (lastLogEntryMentions (program.getFullPathName(), Talmo::Logging::error));
    }

    // spawn takes a command line as a list; an unknown command and an empty list both report that
    // nothing started.
    EXPECT_FALSE (ProcessRunner::spawn ({"no-such-command-anywhere"}, true).started);
    EXPECT_FALSE (ProcessRunner::spawn ({}, true).started);
}

TEST (ProcessRunner, WindowsProgramsGoThroughWineOrFailPlainly)
{
    Talmo::Test::TestSandbox sandbox;
    // Starts with MZ, as a Windows image does, and has no #! line.
    const auto installer = writeScript (sandbox.getRoot().getChildFile ("Setup.exe"), "MZ and then a Windows program");
    const auto bin = sandbox.folder ("bin");

    {
        // PATH holds only the empty bin folder, so no wine command can be found.
        Talmo::Test::ScopedEnv path ("PATH", bin.getFullPathName().toRawUTF8());
        const auto result = ProcessRunner::run (installer, {"/verysilent"});
        EXPECT_FALSE (result.started);
        EXPECT_TRUE (result.errorText.contains ("Wine is not installed")) << result.errorText;
        EXPECT_TRUE (result.errorText.contains (installer.getFullPathName()));
        EXPECT_TRUE (lastLogEntryMentions ("Wine is not installed", Talmo::Logging::error));
    }

    // A stand-in for wine records what it was asked to run.
    const auto record = sandbox.getRoot().getChildFile ("argv");
    // The script named wine writes its arguments to record and exits with 3. The test thus sees
    // both what wine was asked to run and that wine's exit code is passed on.
    const auto wine =
        writeScript (bin.getChildFile ("wine"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" +
                                                    record.getFullPathName() + "\"\nexit 3\n");
    ::chmod (wine.getFullPathName().toRawUTF8(), 0755);
    // The system folders follow bin on PATH so that the script's interpreter is found.
    Talmo::Test::ScopedEnv path ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8());
    const auto result = ProcessRunner::run (installer, {"/verysilent", "/DIR=/a b"});
    EXPECT_TRUE (result.started);
    EXPECT_EQ (result.exitCode, 3);
    // wine gets the installer's full path first, then the arguments unchanged, including the one
    // that contains a space.
    EXPECT_EQ (readRecorded (record).joinIntoString ("|"), installer.getFullPathName() + "|/verysilent|/DIR=/a b");
}

TEST (ProcessRunner, DetachedStartReturnsAtOnceWithNothingOfOursOpen)
{
    Talmo::Test::TestSandbox sandbox;
    const auto go = sandbox.getRoot().getChildFile ("go");
    const auto report = sandbox.getRoot().getChildFile ("report");

    // An open file of this process that the child must not get.
    const auto heldPath = sandbox.getRoot().getChildFile ("held").getFullPathName();
    // Opened before the start, so the child would inherit it unless the runner closes it there. A
    // descriptor of 3 or more means standard input, output and error are already taken.
    const int held = ::open (heldPath.toRawUTF8(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE (held, 3);

    // It waits for the test to say go, so a runner that waited for it would never return.
    const auto setup = writeScript (sandbox.getRoot().getChildFile ("Setup.exe"),
                                    "#!/bin/sh\n"
                                    "while [ ! -e \"$1\" ]; do sleep 0.05; done\n"
                                    "{ readlink /proc/self/fd/0 /proc/self/fd/2; [ -e /proc/self/fd/" +
                                        juce::String (held) +
                                        " ] && echo leaked || echo closed; echo \"$2\"; } > \"$3.tmp\"\n"
                                        "mv \"$3.tmp\" \"$3\"\n");

    // startDetached must return while the script still waits for go. Once told to go, the script
    // reads descriptors 0 and 2 through /proc and checks whether the held descriptor number
    // exists. It then moves its report into place only when the report is complete.
    const auto result =
        ProcessRunner::startDetached (setup, {go.getFullPathName(), "/VERYSILENT", report.getFullPathName()});
    ::close (held);
    ASSERT_TRUE (result.started) << result.errorText;
    EXPECT_GT (result.processId, 0);
    // A detached start has no exit code yet, so it stays -1; the report cannot exist yet because
    // go has not been written.
    EXPECT_EQ (result.exitCode, -1);
    EXPECT_FALSE (report.exists());

    ASSERT_TRUE (go.replaceWithText ("go"));
    // Allows up to 30 seconds for the detached script to see go and write its report.
    EXPECT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return report.existsAsFile(); }, 30000));
    juce::StringArray lines;
    lines.addLines (report.loadFileAsString().trim());
    // Standard input and standard error point to /dev/null, the held descriptor is closed in the
    // child, and the argument arrives unchanged.
    EXPECT_EQ (lines.joinIntoString ("|"), "/dev/null|/dev/null|closed|/VERYSILENT");
}
