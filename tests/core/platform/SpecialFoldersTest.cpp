#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/platform/SpecialFolders.h"
#include "support/TestSandbox.h"

using Talmo::SpecialFolder;

TEST (SpecialFolders, EveryFolderLiesBelowTheSandboxRoot)
{
    Talmo::Test::TestSandbox sandbox;
    for (auto folder : { SpecialFolder::userApplicationData, SpecialFolder::commonApplicationData,
                         SpecialFolder::commonDocuments, SpecialFolder::programFiles, SpecialFolder::programFilesX86,
                         SpecialFolder::commonProgramFiles, SpecialFolder::commonProgramFilesX86,
                         SpecialFolder::desktop, SpecialFolder::temp, SpecialFolder::userConfig,
                         SpecialFolder::runtime })
    {
        auto resolved = Talmo::getSpecialFolder (folder);
        EXPECT_TRUE (resolved.isAChildOf (sandbox.getRoot())) << resolved.getFullPathName();
    }
}

TEST (SpecialFolders, PrivateFoldersAreClosedToOthers)
{
    Talmo::Test::TestSandbox sandbox;
    auto temp = sandbox.getRoot().getChildFile ("temp");
    ASSERT_TRUE (temp.createDirectory());
    ::chmod (temp.getFullPathName().toRawUTF8(), 0777); // pre-made open folder is tightened, not trusted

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
    const char* savedRoot = std::getenv ("TALMO_ROOT");
    std::string root = savedRoot;
    std::string savedHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::unsetenv ("TALMO_ROOT");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("conf").getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::userApplicationData), home.getChildFile ("data"));
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::userConfig), home.getChildFile ("conf"));
    EXPECT_TRUE (Talmo::getSpecialFolder (SpecialFolder::commonApplicationData).isAChildOf (home));

    // The runtime folder is where processes meet: never one of a single process.
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    std::string savedRuntime = runtime != nullptr ? runtime : "";
    ::setenv ("XDG_RUNTIME_DIR", home.getChildFile ("run").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::runtime), home.getChildFile ("run/talmo"));
    ::unsetenv ("XDG_RUNTIME_DIR");
    ::setenv ("XDG_CACHE_HOME", home.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (Talmo::getSpecialFolder (SpecialFolder::runtime), home.getChildFile ("cache/talmo-runtime"));
    if (runtime != nullptr)
        ::setenv ("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);

    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_CACHE_HOME");
    ::setenv ("HOME", savedHome.c_str(), 1);
    ::setenv ("TALMO_ROOT", root.c_str(), 1);
}
