/*
 * Tests getSpecialFolder, which maps each SpecialFolder to a folder on Linux. With TALMO_ROOT set,
 * as inside a TestSandbox, the folders lie below the sandbox root. Without it, the XDG variables,
 * HOME, user-dirs.dirs, WINEPREFIX and the Windows-style variables decide. Temp and runtime get
 * mode 0700 even when they already existed open. Temporary folders for each process, named
 * "talmo-" plus the effective user id, go when their process ends normally or is gone, and old
 * ones with no process are cleared by later runs. Several tests change the environment by hand and
 * put it back at their end.
 */
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/SpecialFolders.h"
#include "support/HelperProcess.h"
#include "support/ScopedEnv.h"
#include "support/TestSandbox.h"

using Talmo::SpecialFolder;
using Talmo::Test::ScopedEnv;

TEST (SpecialFolders, EveryFolderLiesBelowTheSandboxRoot)
{
    Talmo::Test::TestSandbox sandbox;
    // Each listed folder must resolve below the sandbox root and exist afterwards, so resolving
    // creates it.
    for (auto folder : { SpecialFolder::userApplicationData, SpecialFolder::commonApplicationData,
                         SpecialFolder::commonDocuments, SpecialFolder::programFiles, SpecialFolder::programFilesX86,
                         SpecialFolder::commonProgramFiles, SpecialFolder::commonProgramFilesX86,
                         SpecialFolder::desktop, SpecialFolder::temp, SpecialFolder::userConfig,
                         SpecialFolder::runtime, SpecialFolder::home, SpecialFolder::documents, SpecialFolder::music,
                         SpecialFolder::pictures, SpecialFolder::videos })
    {
        auto resolved = Talmo::getSpecialFolder (folder);
        EXPECT_TRUE (resolved.isAChildOf (sandbox.getRoot())) << resolved.getFullPathName();
        EXPECT_TRUE (resolved.isDirectory()) << resolved.getFullPathName();
    }
}

TEST (SpecialFolders, PrivateFoldersAreClosedToOthers)
{
    Talmo::Test::TestSandbox sandbox;
    auto temp = sandbox.getRoot().getChildFile ("temp");
    ASSERT_TRUE (temp.createDirectory());
    ::chmod (temp.getFullPathName().toRawUTF8(), 0777); // pre-made open folder is tightened, not trusted

    // Both must end owner-only, with mode 0700, whatever mode the folder had before.
    for (auto folder : { SpecialFolder::temp, SpecialFolder::runtime })
    {
        struct stat info {};
        auto path = Talmo::getSpecialFolder (folder).getFullPathName();
        ASSERT_EQ (::stat (path.toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u) << path;
    }
}

TEST (SpecialFolders, WithoutSandboxTheUsersOwnFoldersAreUsed)
{
    Talmo::Test::TestSandbox sandbox;
    auto home = sandbox.folder ("home");
    // Saves TALMO_ROOT and HOME for the end of the test; unsetting TALMO_ROOT takes
    // getSpecialFolder out of the sandbox.
    const char* savedRoot = std::getenv ("TALMO_ROOT");
    std::string root = savedRoot;
    std::string savedHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::unsetenv ("TALMO_ROOT");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("conf").getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::userApplicationData), home.getChildFile ("data"));
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::userConfig), home.getChildFile ("conf"));
    // Without a sandbox, commonApplicationData falls below HOME.
    EXPECT_TRUE (Talmo::getSpecialFolder (SpecialFolder::commonApplicationData).isAChildOf (home));

    // The runtime folder is where processes meet: never one of a single process.
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    std::string savedRuntime = runtime != nullptr ? runtime : "";
    ::setenv ("XDG_RUNTIME_DIR", home.getChildFile ("run").getFullPathName().toRawUTF8(), 1);
    // The runtime folder is the "talmo" child of XDG_RUNTIME_DIR.
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::runtime), home.getChildFile ("run/talmo"));
    ::unsetenv ("XDG_RUNTIME_DIR");
    ::setenv ("XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    // Without XDG_RUNTIME_DIR it falls back to "talmo-runtime" in XDG_CACHE_HOME, a folder that
    // every process of the user shares.
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::runtime), home.getChildFile ("cache/talmo-runtime"));
    // Puts XDG_RUNTIME_DIR back only if it was set before; otherwise it stays unset.
    if (runtime != nullptr)
        ::setenv ("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);

    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_CACHE_HOME");
    ::setenv ("HOME", savedHome.c_str(), 1);
    ::setenv ("TALMO_ROOT", root.c_str(), 1);
}

TEST (SpecialFolders, PluginRootsAreTheWinePrefixFoldersUnlessTheEnvironmentNamesThem)
{
    Talmo::Test::TestSandbox sandbox;
    const auto home = sandbox.folder ("home");
    const auto prefix = sandbox.getRoot().getChildFile ("prefix");
    // The nullptr entries clear TALMO_ROOT, the Windows-style folder variables and WINEPREFIX, so
    // the defaults built from HOME apply.
    ScopedEnv noRoot ("TALMO_ROOT", nullptr), homeEnv ("HOME", home.getFullPathName().toRawUTF8());
    ScopedEnv a ("ProgramFiles", nullptr), b ("ProgramFiles(x86)", nullptr), c ("CommonProgramFiles", nullptr),
        d ("CommonProgramFiles(x86)", nullptr), e ("WINEPREFIX", nullptr);

    // The default prefix is HOME/.wine, whose drive_c holds the Program Files folders.
    const auto driveC = home.getChildFile (".wine/drive_c");
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::programFiles), driveC.getChildFile ("Program Files"));
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::programFilesX86), driveC.getChildFile ("Program Files (x86)"));
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::commonProgramFiles),
               driveC.getChildFile ("Program Files/Common Files"));
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::commonProgramFilesX86),
               driveC.getChildFile ("Program Files (x86)/Common Files"));
    EXPECT_FALSE (home.getChildFile (".wine").exists()) << "looking a plug-in root up must not make a Wine prefix";

    // WINEPREFIX replaces HOME/.wine as the prefix.
    ScopedEnv winePrefix ("WINEPREFIX", prefix.getFullPathName().toRawUTF8());
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::commonProgramFiles),
               prefix.getChildFile ("drive_c/Program Files/Common Files"));

    // A setting with an absolute path wins; a Windows-style one means nothing here.
    const auto vst3Root = sandbox.getRoot().getChildFile ("common files");
    ScopedEnv common ("CommonProgramFiles", vst3Root.getFullPathName().toRawUTF8());
    ScopedEnv programFiles ("ProgramFiles", "C:\\Program Files");
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::commonProgramFiles), vst3Root);
    // programFiles still comes from WINEPREFIX.
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::programFiles), prefix.getChildFile ("drive_c/Program Files"));
}

namespace
{
/** The temporary-folder helper as a process outside the sandbox: TALMO_ROOT unset, the system temporary folder
    given by TMPDIR. */
class TempFolderProcess
{
public:
    // Runs talmo_temp_folder_helper from the build tree with TALMO_ROOT empty and TMPDIR at the
    // given folder. The helper prints its temporary folder as its first line. "wait" is passed for
    // the helpers the test keeps alive.
    TempFolderProcess (const juce::File& systemTemp, bool wait)
        : process (juce::File (TALMO_BINARY_DIR).getChildFile ("tests/talmo_temp_folder_helper").getFullPathName(),
                   wait ? std::vector<std::string>{"wait"} : std::vector<std::string>{},
                   {{"TALMO_ROOT", ""}, {"TMPDIR", systemTemp.getFullPathName().toStdString()}})
    {
        // Waits up to 10 seconds for the first line. If none came, lines()[0] gives an empty
        // string and folder becomes an empty File.
        Talmo::Test::runMessageLoopUntil ([this] { return !process.lines().isEmpty(); }, 10000);
        folder = juce::File (process.lines()[0]);
    }

    /** Closes its input and waits; true when it ended normally with 0. */
    bool end()
    {
        process.closeInput();
        return process.waitForExit (10000) && process.endedWithZero();
    }

    // A killed helper gets no chance to remove its folder, which a later helper must then clear.
    void kill() { process.kill(); }

    juce::File folder;

private:
    Talmo::Test::HelperProcess process;
};
} // namespace

TEST (SpecialFolders, ProcessTempFoldersGoAtExitAndWhenTheirProcessIsGone)
{
    Talmo::Test::TestSandbox sandbox;
    const auto systemTemp = sandbox.folder ("system-temp");
    // The prefix is "talmo-", the effective user id and a dash, such as "talmo-1000-". notOurs,
    // without this prefix, shows that other folders are kept.
    const auto prefix = "talmo-" + juce::String ((int) ::geteuid()) + "-";

    {
        TempFolderProcess once (systemTemp, false);
        ASSERT_TRUE (once.folder.getFileName().startsWith (prefix)) << once.folder.getFullPathName();
        ASSERT_TRUE (once.end());
        EXPECT_FALSE (once.folder.exists()) << "removed when the process ended normally";
    }

    // Both helpers stay alive; one is then killed so that its folder outlives it.
    TempFolderProcess running (systemTemp, true), killed (systemTemp, true);
    ASSERT_TRUE (running.folder.isDirectory());
    ASSERT_TRUE (killed.folder.isDirectory());
    killed.kill();
    ASSERT_TRUE (killed.folder.isDirectory()) << "a killed process cannot clean up";

    // Left-overs without the lock file: judged by age, so that a process that has just made its folder keeps it.
    const auto oldLeftOver = systemTemp.getChildFile (prefix + "aaaaaa");
    const auto youngLeftOver = systemTemp.getChildFile (prefix + "bbbbbb");
    const auto notOurs = systemTemp.getChildFile ("talmo-other-cccccc");
    for (const auto& folder : {oldLeftOver, youngLeftOver, notOurs})
        ASSERT_TRUE (folder.getChildFile ("file").create());
    // Backdated two hours so it counts as old; the young one keeps its current time.
    ASSERT_TRUE (oldLeftOver.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));

    // This further helper run is what clears the left-overs checked below.
    TempFolderProcess next (systemTemp, false);
    ASSERT_TRUE (next.end());
    EXPECT_FALSE (killed.folder.exists()) << "its process is gone";
    EXPECT_FALSE (oldLeftOver.exists());
    EXPECT_TRUE (youngLeftOver.isDirectory());
    EXPECT_TRUE (notOurs.isDirectory());
    EXPECT_TRUE (running.folder.isDirectory()) << "its process still runs";

    ASSERT_TRUE (running.end());
    EXPECT_FALSE (running.folder.exists());
}

TEST (SpecialFolders, TheDesktopFolderIsTheXdgOneAndIsMade)
{
    Talmo::Test::TestSandbox sandbox;
    const auto home = sandbox.folder ("home");
    const std::string root = std::getenv ("TALMO_ROOT");
    const std::string savedHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::unsetenv ("TALMO_ROOT");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("conf").getFullPathName().toRawUTF8(), 1);

    // Without user-dirs.dirs the desktop is HOME/Desktop, and unlike the documents or music
    // folders it is created.
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::desktop), home.getChildFile ("Desktop"));
    EXPECT_TRUE (home.getChildFile ("Desktop").isDirectory());

    ASSERT_TRUE (home.getChildFile ("conf/user-dirs.dirs").create());
    // The $HOME in XDG_DESKTOP_DIR expands to the HOME set above.
    ASSERT_TRUE (home.getChildFile ("conf/user-dirs.dirs")
                     .replaceWithText ("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::desktop), home.getChildFile ("Schreibtisch"));
    EXPECT_TRUE (home.getChildFile ("Schreibtisch").isDirectory());

    ::unsetenv ("XDG_CONFIG_HOME");
    ::setenv ("HOME", savedHome.c_str(), 1);
    ::setenv ("TALMO_ROOT", root.c_str(), 1);
}

TEST (SpecialFolders, TheUsersOwnFoldersAreTheXdgOnesAndAreNotMade)
{
    Talmo::Test::TestSandbox sandbox;
    const auto home = sandbox.folder ("home");
    const std::string root = std::getenv ("TALMO_ROOT");
    const std::string savedHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::unsetenv ("TALMO_ROOT");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("conf").getFullPathName().toRawUTF8(), 1);

    // Each case pairs a folder with its fallback under HOME and the name that user-dirs.dirs gives
    // it; "Videos/Filme" checks a nested path.
    struct Case
    {
        SpecialFolder folder;
        const char* fallback;
        const char* named;
    } cases[] { { SpecialFolder::documents, "Documents", "Dokumente" },
                { SpecialFolder::music, "Music", "Musik" },
                { SpecialFolder::pictures, "Pictures", "Bilder" },
                { SpecialFolder::videos, "Videos", "Videos/Filme" } };

    // The home folder is HOME itself.
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::home), home);
    for (const auto& c : cases)
        EXPECT_EQ (Talmo::getSpecialFolder (c.folder), home.getChildFile (c.fallback));

    ASSERT_TRUE (home.getChildFile ("conf/user-dirs.dirs").create());
    ASSERT_TRUE (home.getChildFile ("conf/user-dirs.dirs")
                     .replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Videos/Filme\"\n"));
    for (const auto& c : cases)
    {
        EXPECT_EQ (Talmo::getSpecialFolder (c.folder), home.getChildFile (c.named));
        EXPECT_FALSE (home.getChildFile (c.named).exists()) << c.named; // the user's to make, not ours
    }

    ::unsetenv ("XDG_CONFIG_HOME");
    ::setenv ("HOME", savedHome.c_str(), 1);
    ::setenv ("TALMO_ROOT", root.c_str(), 1);
}
