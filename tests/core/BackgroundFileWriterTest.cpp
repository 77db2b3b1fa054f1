#include <gtest/gtest.h>

#include "core/BackgroundFileWriter.h"
#include "support/FuseDrive.h"
#include "support/TestSandbox.h"

#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using Talmo::BackgroundFileWriter;
using Talmo::Test::DriveFormat;

namespace
{
// Runs in the moment before a rename of this test program, the writer's included: the only way to reach the short
// time between a stream's close and its rename. Set and cleared around a commit only.
std::function<void (const char* from)> beforeRename;

// Set while a test plays a file system without files that have no name (a FAT or exFAT drive): asking for one fails
// there as it does on such a drive.
std::atomic<bool> refuseUnnamedFiles{false};

// Set while a test plays a sandbox or a security module that lets files be made without a name but refuses the link
// through /proc that names one: the error it gives.
std::atomic<int> refuseLinksWith{0};

int openFile (const char* path, int flags, std::va_list arguments)
{
    const bool unnamedFile = (flags & O_TMPFILE) == O_TMPFILE;
    const auto mode = (flags & O_CREAT) != 0 || unnamedFile ? (mode_t) va_arg (arguments, int) : (mode_t) 0;

    if (unnamedFile && refuseUnnamedFiles)
    {
        errno = EOPNOTSUPP;
        return -1;
    }

    return (int) ::syscall (SYS_openat, AT_FDCWD, path, flags, mode);
}

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

/** Every case runs where files can be made without a name and named once whole (ext4, say), and where they cannot
    (FAT and exFAT drives), so that the writer names its files from the start. */
class BackgroundFileWriterOn : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        refuseUnnamedFiles = !unnamedFiles();

        if (unnamedFiles())
        {
            const int fd = ::open (sandbox.getRoot().getFullPathName().toRawUTF8(), O_WRONLY | O_TMPFILE, 0600);
            if (fd < 0)
                GTEST_SKIP() << "this file system has no files without a name";
            ::close (fd);
        }
    }

    void TearDown() override { refuseUnnamedFiles = false; }

    bool unnamedFiles() const { return GetParam(); }

    Talmo::Test::TestSandbox sandbox;
};

INSTANTIATE_TEST_SUITE_P (FileSystems, BackgroundFileWriterOn, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "WithUnnamedFiles" : "WithNamedFilesOnly"; });
} // namespace

// Defined in the program, this rename is the one the writer calls; it hands on to the system's own.
extern "C" int rename (const char* from, const char* to) noexcept
{
    using Rename = int (*) (const char*, const char*);
    static const auto systemRename = reinterpret_cast<Rename> (::dlsym (RTLD_NEXT, "rename"));

    if (beforeRename)
        beforeRename (from);

    return systemRename (from, to);
}

// Defined in the program, these opens are the ones the writer calls (whichever name its headers chose).
extern "C" int open (const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start (arguments, flags);
    const int fd = openFile (path, flags, arguments);
    va_end (arguments);
    return fd;
}

extern "C" int open64 (const char* path, int flags, ...) noexcept __attribute__ ((alias ("open")));

// Defined in the program, this link is the one the writer calls.
extern "C" int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept
{
    if (const int error = refuseLinksWith; error != 0 && std::strncmp (from, "/proc/", 6) == 0)
    {
        errno = error;
        return -1;
    }

    return (int) ::syscall (SYS_linkat, fromFolder, from, toFolder, to, flags);
}

TEST_P (BackgroundFileWriterOn, InterleavedStreamsKeepTheirBytesInOrder)
{
    // Small blocks make writes cross block borders, and chunks of a block or more go to the file at once.
    BackgroundFileWriter writer (1000, 1);
    juce::Random random (7);
    std::vector<std::vector<char>> expected (3);
    std::vector<std::unique_ptr<BackgroundFileWriter::Stream>> streams;

    for (int i = 0; i < 3; ++i)
    {
        const auto file = sandbox.getRoot().getChildFile ("out" + juce::String (i));
        file.replaceWithText (juce::String::repeatedString ("stale", 10'000));
        streams.push_back (std::make_unique<BackgroundFileWriter::Stream> (writer, file));
        ASSERT_TRUE (streams.back()->openedOk());
    }

    for (int round = 0; round < 300; ++round)
    {
        const int i = random.nextInt (3);
        std::vector<char> chunk ((size_t) random.nextInt (2500));
        for (auto& c : chunk)
            c = (char) random.nextInt (256);
        expected[(size_t) i].insert (expected[(size_t) i].end(), chunk.begin(), chunk.end());
        ASSERT_TRUE (streams[(size_t) i]->write (chunk.data(), chunk.size()));
    }

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (streams[(size_t) i]->commit());
        streams[(size_t) i].reset();
        juce::MemoryBlock written;
        sandbox.getRoot().getChildFile ("out" + juce::String (i)).loadFileAsData (written);
        EXPECT_EQ (written, juce::MemoryBlock (expected[(size_t) i].data(), expected[(size_t) i].size())) << i;
    }
}

TEST_P (BackgroundFileWriterOn, FailuresAreReported)
{
    BackgroundFileWriter writer (4096, 2);

    const auto blocker = sandbox.getRoot().getChildFile ("file");
    blocker.replaceWithText ("x");
    BackgroundFileWriter::Stream cannotOpen (writer, blocker.getChildFile ("below"));
    EXPECT_FALSE (cannotOpen.openedOk());
    EXPECT_FALSE (cannotOpen.write ("a", 1));
    EXPECT_EQ (cannotOpen.getError(), juce::String (std::strerror (ENOTDIR)));

    // A file size limit makes the writer thread's writes fail part way.
    rlimit previous{};
    ::getrlimit (RLIMIT_FSIZE, &previous);
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    const rlimit limited{10'000, previous.rlim_max};
    ::setrlimit (RLIMIT_FSIZE, &limited);

    // The write itself answers false, so that a transfer stops at once rather than fetching the rest for nothing;
    // both ways of writing are tried: bytes gathered into a block, and bytes of a block's size or more at once.
    BackgroundFileWriter::Stream tooLarge (writer, sandbox.getRoot().getChildFile ("large"));
    BackgroundFileWriter::Stream tooLargeAtOnce (writer, sandbox.getRoot().getChildFile ("large2"));
    std::vector<char> bytes (50'000, 'b');
    bool gatheredWritesOk = true;
    for (size_t done = 0; done < bytes.size(); done += 1000)
        gatheredWritesOk = tooLarge.write (bytes.data() + done, 1000) && gatheredWritesOk;
    const bool wholeWriteOk = tooLargeAtOnce.write (bytes.data(), bytes.size());
    const bool flushed = tooLarge.commit();
    const bool flushedAtOnce = tooLargeAtOnce.commit();

    ::setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (gatheredWritesOk);
    EXPECT_FALSE (wholeWriteOk);
    EXPECT_FALSE (flushed);
    EXPECT_FALSE (flushedAtOnce);
    EXPECT_EQ (tooLarge.getError(), juce::String (std::strerror (EFBIG)));
    EXPECT_EQ (tooLargeAtOnce.getError(), juce::String (std::strerror (EFBIG)));
    EXPECT_FALSE (tooLarge.write ("a", 1));
    EXPECT_EQ (filesIn (sandbox.getRoot()).size(), 1); // only the file that blocked the first stream
}

TEST_P (BackgroundFileWriterOn, TargetIsReplacedWholeOnlyByACommit)
{
    BackgroundFileWriter writer (1000, 2);
    const auto folder = sandbox.getRoot().getChildFile ("out");
    folder.createDirectory();
    const auto target = folder.getChildFile ("preset.bin");
    target.replaceWithText ("old");
    const std::vector<char> bytes (5000, 'n');

    {
        BackgroundFileWriter::Stream dropped (writer, target);
        ASSERT_TRUE (dropped.openedOk());
        ASSERT_TRUE (dropped.write (bytes.data(), bytes.size()));
        EXPECT_EQ (target.loadFileAsString(), "old");

        if (unnamedFiles())
        {
            // Nothing to see beside the target while the file is written.
            EXPECT_EQ (dropped.getTemporaryFile(), juce::File());
            EXPECT_EQ (Talmo::Test::namesIn (folder), juce::StringArray ("preset.bin"));
        }
        else
        {
            EXPECT_EQ (dropped.getTemporaryFile().getParentDirectory(), folder);
            EXPECT_TRUE (BackgroundFileWriter::Stream::isTemporaryFileName (dropped.getTemporaryFile().getFileName()));
        }
    }

    // Dropped without a commit: the target as it was, nothing else left behind.
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (filesIn (folder).size(), 1);

    // Committed: over the old file, and as a new one.
    for (const auto& file : {target, folder.getChildFile ("new.bin")})
    {
        BackgroundFileWriter::Stream committed (writer, file);
        ASSERT_TRUE (committed.write (bytes.data(), bytes.size()));
        EXPECT_TRUE (committed.commit());
        EXPECT_EQ (file.getSize(), (juce::int64) bytes.size());
        EXPECT_FALSE (committed.write ("x", 1));
    }
    EXPECT_EQ (Talmo::Test::namesIn (folder), juce::StringArray ("new.bin", "preset.bin"));
}

TEST_P (BackgroundFileWriterOn, FailedWriteCloseOrRenameFailsTheCommitAndKeepsTheTarget)
{
    BackgroundFileWriter writer (4096, 2);

    // A file that takes every byte and only reports a full disk when it is closed, as some file systems do.
    cookie_io_functions_t fullAtClose{};
    fullAtClose.write = [] (void*, const char*, size_t size) -> ssize_t { return (ssize_t) size; };
    fullAtClose.close = [] (void*) -> int
    {
        errno = ENOSPC;
        return -1;
    };
    BackgroundFileWriter::Stream closing (writer, ::fopencookie (nullptr, "w", fullAtClose));
    ASSERT_TRUE (closing.write ("abc", 3));
    EXPECT_FALSE (closing.commit());
    EXPECT_EQ (closing.getError(), juce::String (std::strerror (ENOSPC)));

    // A folder in the target's place cannot be replaced by a file.
    const auto folderTarget = sandbox.getRoot().getChildFile ("taken");
    folderTarget.getChildFile ("inside").create();
    {
        BackgroundFileWriter::Stream renaming (writer, folderTarget);
        ASSERT_TRUE (renaming.write ("abc", 3));
        EXPECT_FALSE (renaming.commit());
        EXPECT_TRUE (renaming.getError().isNotEmpty());
    }
    EXPECT_TRUE (folderTarget.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (filesIn (sandbox.getRoot()).size(), 0);
}

// Whoever tidies empty folders (an uninstall of another product, the folder check, a file manager) may remove the
// folder of a file being written: one without a name does not keep it from being empty. The whole file goes where
// it was meant to all the same, in the folder made again; what took the folder's place stays.
TEST_P (BackgroundFileWriterOn, AWholeFileWhoseFolderWentAwayIsPutInPlace)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& library)> meanwhile;
        int errorWithoutName, errorWithName; // 0: put in place
    };

    // A file with a name keeps its folder from being empty: only a removal of all in it takes the folder, and the
    // file with it.
    const Case cases[] = {
        {"the emptied folders removed",
         [] (const juce::File& library)
         {
             ::rmdir (library.getChildFile ("Samples/Deep").getFullPathName().toRawUTF8());
             ::rmdir (library.getChildFile ("Samples").getFullPathName().toRawUTF8());
         },
         0, 0},
        {"the library folder removed with all in it",
         [] (const juce::File& library) { ASSERT_TRUE (library.deleteRecursively()); }, 0, ENOENT},
        {"a file in the folder's place",
         [] (const juce::File& library)
         {
             const auto folder = library.getChildFile ("Samples/Deep");
             if (::rmdir (folder.getFullPathName().toRawUTF8()) == 0)
             {
                 ASSERT_TRUE (folder.replaceWithText ("the user's"));
             }
         },
         ENOTDIR, 0},
    };

    BackgroundFileWriter writer (4096, 2);
    const std::vector<char> bytes (10'000, 'w');

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto library = sandbox.getRoot().getChildFile ("library");
        const auto target = library.getChildFile ("Samples/Deep/a.bin");
        ASSERT_TRUE (library.deleteRecursively());
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        const int expected = unnamedFiles() ? c.errorWithoutName : c.errorWithName;

        {
            BackgroundFileWriter::Stream stream (writer, target);
            ASSERT_TRUE (stream.write (bytes.data(), bytes.size()));
            ASSERT_NO_FATAL_FAILURE (c.meanwhile (library));
            EXPECT_EQ (stream.commit(), expected == 0);
            EXPECT_EQ (stream.getErrorCode(), expected) << stream.getError();
        }

        if (expected == 0)
        {
            juce::MemoryBlock written;
            EXPECT_TRUE (target.loadFileAsData (written));
            EXPECT_EQ (written, juce::MemoryBlock (bytes.data(), bytes.size()));
            EXPECT_EQ (Talmo::Test::namesIn (target.getParentDirectory()), juce::StringArray ("a.bin"));
        }
        else if (expected == ENOENT)
        {
            EXPECT_FALSE (library.exists()) << "nothing to put in place, nothing made again";
        }
        else
        {
            EXPECT_EQ (target.getParentDirectory().loadFileAsString(), "the user's");
            EXPECT_EQ (Talmo::Test::namesIn (library.getChildFile ("Samples")), juce::StringArray ("Deep"));
        }
    }

    // Gone before the file began, after the folder was made for it: the stream begins in the folder made again.
    const auto target = sandbox.getRoot().getChildFile ("later/Keys/k.bin");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.getParentDirectory().getParentDirectory().deleteRecursively());
    BackgroundFileWriter::Stream late (writer, target);
    ASSERT_TRUE (late.openedOk()) << late.getError();
    ASSERT_TRUE (late.write (bytes.data(), bytes.size()));
    EXPECT_TRUE (late.commit()) << late.getError();
    EXPECT_EQ (target.getSize(), (juce::int64) bytes.size());
}

// Run as a child process in a mount namespace of its own: a drive (a small memory file system) that is taken away
// while a file is written to it. What the folders it held are then is the disk below, and the file is not meant
// for that one: nothing is made there. Exits with 0 when all is as it should be.
int writeToADriveTakenAway (const juce::File& mountPoint)
{
    if (::unshare (CLONE_NEWNS) != 0 || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount ("drive", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") != 0)
        return 2;

    const auto target = mountPoint.getChildFile ("Talmo/library/Samples/a.bin");
    if (!target.getParentDirectory().createDirectory())
        return 3;

    BackgroundFileWriter writer (4096, 2);
    BackgroundFileWriter::Stream stream (writer, target);
    const std::vector<char> bytes (10'000, 'd');
    if (!stream.write (bytes.data(), bytes.size()))
        return 4;

    if (::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH) != 0)
        return 2;

    if (stream.commit() || stream.getErrorCode() != ENOENT)
        return 5;

    return Talmo::Test::namesIn (mountPoint).isEmpty() ? 0 : 6;
}

/** Runs the body in a child process and gives its exit code (-1 when it did not exit). */
int exitCodeInChild (const std::function<int()>& body)
{
    const auto child = ::fork();
    if (child < 0)
        return -1;

    if (child == 0)
        ::_exit (body());

    int status = 0;
    if (::waitpid (child, &status, 0) != child || !WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

TEST_P (BackgroundFileWriterOn, AFileOfADriveTakenAwayMakesNoFoldersOnTheDiskBelow)
{
    const auto mountPoint = sandbox.folder ("media/drive");
    const int exitCode = exitCodeInChild ([&mountPoint] { return writeToADriveTakenAway (mountPoint); });

    if (exitCode == 2)
        GTEST_SKIP() << "no private mount namespace with a memory file system can be made here";

    EXPECT_EQ (exitCode, 0) << "3: no folder on the drive, 4: no write, 5: the commit did not fail for "
                               "want of the folder, 6: something was made on the disk below";
    EXPECT_TRUE (Talmo::Test::namesIn (mountPoint).isEmpty());
}

// The same with folders of the same names on the disk below (made by hand, or by an earlier version): the file's
// path now leads onto that disk, where it does not belong. It fails there, as a link across file systems or a
// rename of a temporary file that is not there; it is no refused name, so the drive mounted again takes the
// writer's next file as before, without a name until it is whole where the drive has such files.
int writeToADriveTakenAwayOverFolders (const juce::File& mountPoint)
{
    const auto path = mountPoint.getFullPathName().toStdString();
    if (::unshare (CLONE_NEWNS) != 0 || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount ("drive", path.c_str(), "tmpfs", 0, "size=1m") != 0)
        return 2;

    const auto target = mountPoint.getChildFile ("Talmo/library/Samples/a.bin");
    if (!target.getParentDirectory().createDirectory())
        return 3;

    BackgroundFileWriter writer (4096, 2);
    const std::vector<char> bytes (10'000, 'd');
    bool unnamed = false;
    {
        BackgroundFileWriter::Stream stream (writer, target);
        unnamed = stream.openedOk() && stream.getTemporaryFile() == juce::File();
        if (!stream.write (bytes.data(), bytes.size()))
            return 4;

        if (::umount2 (path.c_str(), MNT_DETACH) != 0)
            return 2;
        if (!target.getParentDirectory().createDirectory())
            return 3;

        if (stream.commit() || stream.getErrorCode() != (unnamed ? EXDEV : ENOENT))
            return 5;
    }

    if (!mountPoint.findChildFiles (juce::File::findFiles, true, "*").isEmpty())
        return 6;

    if (::mount ("drive", path.c_str(), "tmpfs", 0, "size=1m") != 0 || !target.getParentDirectory().createDirectory())
        return 7;

    BackgroundFileWriter::Stream next (writer, target);
    if ((next.getTemporaryFile() == juce::File()) != unnamed)
        return 8;

    return next.write (bytes.data(), bytes.size()) && next.commit() && target.getSize() == (juce::int64) bytes.size()
               ? 0
               : 9;
}

TEST_P (BackgroundFileWriterOn, AFileOfADriveTakenAwayIsNotPutIntoFoldersOnTheDiskBelow)
{
    const auto mountPoint = sandbox.folder ("media/drive");
    const int exitCode = exitCodeInChild ([&mountPoint] { return writeToADriveTakenAwayOverFolders (mountPoint); });

    if (exitCode == 2)
        GTEST_SKIP() << "no private mount namespace with a memory file system can be made here";

    EXPECT_EQ (exitCode, 0) << "3: no folder, 4: no write, 5: the commit did not fail as a file of another disk, "
                               "6: a file was put on the disk below, 7: the drive not mounted again, 8: the next file "
                               "named otherwise than before, 9: the next file not written";
    EXPECT_TRUE (mountPoint.findChildFiles (juce::File::findFiles, true, "*").isEmpty());
}

// A bind mount of a folder of the same file system (a drive's folder bound where the user keeps it) taken away while
// a file is written to it, the same folders then made below: the device is the same above and below, only the mount
// tells them apart. The whole file goes nowhere, and nothing is put into the folders below.
int writeToABindMountTakenAway (const juce::File& disk)
{
    const auto diskPath = disk.getFullPathName().toStdString();
    const auto card = disk.getChildFile ("card"), mountPoint = disk.getChildFile ("media/card");
    const auto mountPath = mountPoint.getFullPathName().toStdString();
    if (::unshare (CLONE_NEWNS) != 0 || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount ("disk", diskPath.c_str(), "tmpfs", 0, "size=1m") != 0)
        return 2;

    if (!card.createDirectory() || !mountPoint.createDirectory() ||
        ::mount (card.getFullPathName().toRawUTF8(), mountPath.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return 3;

    const auto target = mountPoint.getChildFile ("Talmo/library/Samples/a.bin");
    if (!target.getParentDirectory().createDirectory())
        return 3;

    BackgroundFileWriter writer (4096, 2);
    BackgroundFileWriter::Stream stream (writer, target);
    if (!stream.openedOk() || stream.getTemporaryFile() != juce::File())
        return 4; // a memory file system has files without a name

    const std::vector<char> bytes (10'000, 'd');
    if (!stream.write (bytes.data(), bytes.size()))
        return 4;

    if (::umount2 (mountPath.c_str(), MNT_DETACH) != 0 || !target.getParentDirectory().createDirectory())
        return 3;

    if (stream.commit() || stream.getErrorCode() != EXDEV)
        return 5;

    return mountPoint.findChildFiles (juce::File::findFiles, true, "*").isEmpty() ? 0 : 6;
}

TEST (BackgroundFileWriter, AFileOfABindMountTakenAwayIsNotPutIntoFoldersOfTheSameDiskBelow)
{
    Talmo::Test::TestSandbox sandbox;
    const auto disk = sandbox.folder ("disk");
    const int exitCode = exitCodeInChild ([&disk] { return writeToABindMountTakenAway (disk); });

    if (exitCode == 2)
        GTEST_SKIP() << "no private mount namespace with a memory file system can be made here";

    EXPECT_EQ (exitCode, 0) << "3: no bind mount or folder, 4: not written as a file without a name, 5: the commit "
                               "did not fail as a file of another mount, 6: a file was put in the folders below";
}

// A sandbox or a security module may refuse the link that names a whole file made without a name. The file is put
// in place all the same, as a copy under a temporary name (no leftover while it is renamed), and the writer's later
// files have a name from the start. A full disk stays a full disk, with the target as it was.
TEST (BackgroundFileWriter, ARefusedLinkFallsBackToANamedFileAndAFullDiskFailsTheFile)
{
    Talmo::Test::TestSandbox sandbox;
    const int probe = ::open (sandbox.getRoot().getFullPathName().toRawUTF8(), O_WRONLY | O_TMPFILE, 0600);
    if (probe < 0)
        GTEST_SKIP() << "this file system has no files without a name";
    ::close (probe);

    struct Case
    {
        int error;
        bool namedInstead;
    };

    const Case cases[] = {{EPERM, true},      {EACCES, true},  {ENOENT, true}, {EXDEV, true},
                          {EOPNOTSUPP, true}, {ENOSPC, false}, {EDQUOT, false}};
    const std::vector<char> bytes (10'000, 'r');

    for (const auto& c : cases)
    {
        for (const bool over : {false, true})
        {
            SCOPED_TRACE (juce::String (std::strerror (c.error)) + (over ? ", over an older file" : ", a new file"));
            const auto folder = sandbox.folder (juce::String (c.error) + (over ? "over" : "new"));
            const auto target = folder.getChildFile ("a.bin");
            if (over)
            {
                ASSERT_TRUE (target.replaceWithText ("older"));
            }

            BackgroundFileWriter writer (4096, 2);
            BackgroundFileWriter::Stream stream (writer, target);
            ASSERT_EQ (stream.getTemporaryFile(), juce::File());
            ASSERT_TRUE (stream.write (bytes.data(), bytes.size()));

            int removedMeanwhile = -1;
            refuseLinksWith = c.error;
            beforeRename = [&] (const char*)
            { removedMeanwhile = BackgroundFileWriter::Stream::removeLeftoverFiles (folder); };
            const bool committed = stream.commit();
            beforeRename = nullptr;

            BackgroundFileWriter::Stream next (writer, folder.getChildFile ("b.bin"));
            const bool nextNamed = next.getTemporaryFile() != juce::File();
            const bool nextCommitted = next.write ("next", 4) && next.commit();
            refuseLinksWith = 0;

            if (c.namedInstead)
            {
                EXPECT_TRUE (committed) << stream.getError();
                EXPECT_EQ (removedMeanwhile, 0);
                juce::MemoryBlock written;
                target.loadFileAsData (written);
                EXPECT_EQ (written, juce::MemoryBlock (bytes.data(), bytes.size()));
                EXPECT_TRUE (nextNamed);
            }
            else
            {
                EXPECT_FALSE (committed);
                EXPECT_EQ (stream.getErrorCode(), c.error);
                EXPECT_EQ (target.existsAsFile() ? target.loadFileAsString() : "none", over ? "older" : "none");
                EXPECT_FALSE (nextNamed) << "the link failed for want of room, not for want of a name";
            }

            EXPECT_EQ (nextCommitted, c.namedInstead);
            EXPECT_EQ (Talmo::Test::namesIn (folder), c.namedInstead ? juce::StringArray ("a.bin", "b.bin")
                                                      : over         ? juce::StringArray ("a.bin")
                                                                     : juce::StringArray());
        }
    }

    // A copy that cannot take the target's place leaves nothing behind.
    BackgroundFileWriter writer (4096, 2);
    const auto taken = sandbox.folder ("taken/a.bin");
    BackgroundFileWriter::Stream stream (writer, taken);
    ASSERT_TRUE (stream.write (bytes.data(), bytes.size()));
    refuseLinksWith = EPERM;
    EXPECT_FALSE (stream.commit());
    refuseLinksWith = 0;
    EXPECT_EQ (stream.getErrorCode(), EISDIR);
    EXPECT_EQ (Talmo::Test::namesIn (taken.getParentDirectory()), juce::StringArray ("a.bin"));
    EXPECT_TRUE (taken.isDirectory());
}

// Only files with a name can be left behind.
TEST_P (BackgroundFileWriterOn, LeftoversOfEndedWritersAreRemovedAndLiveFilesStay)
{
    if (unnamedFiles())
        GTEST_SKIP() << "files without a name leave nothing behind";

    const auto folder = sandbox.folder ("content");
    folder.createDirectory();
    BackgroundFileWriter writer (4096, 2);

    // What a killed writer leaves: its unfinished file, and nothing holding it.
    juce::File leftover;
    {
        BackgroundFileWriter::Stream ended (writer, folder.getChildFile ("a.bin"));
        ASSERT_TRUE (ended.write ("abc", 3));
        leftover = ended.getTemporaryFile();
        ASSERT_TRUE (leftover.copyFileTo (folder.getChildFile (leftover.getFileName() + "0")));
    }
    leftover = folder.getChildFile (leftover.getFileName() + "0");

    // An earlier version's names had a colon, which FAT and exFAT drives refuse: the names now are ones every drive
    // takes, and the earlier ones are still known.
    EXPECT_TRUE (Talmo::Test::isNameEveryDriveTakes (leftover.getFileName())) << leftover.getFileName();
    const auto earlierLeftover = folder.getChildFile (".nimbra-part:00000000000000c3");
    ASSERT_TRUE (earlierLeftover.replaceWithText ("an earlier version's"));

    BackgroundFileWriter::Stream live (writer, folder.getChildFile ("b.bin"));
    ASSERT_TRUE (live.write ("live", 4));

    // Names of this writer's form only, and plain files only.
    const auto mine = folder.getChildFile ("mine.nimbra-part:0123456789abcdef");
    ASSERT_TRUE (mine.replaceWithText ("user's"));
    const auto outsideFile = sandbox.getRoot().getChildFile ("outside");
    ASSERT_TRUE (outsideFile.replaceWithText ("elsewhere"));
    const auto link = folder.getChildFile (live.getTemporaryFile().getFileName().dropLastCharacters (1) + "L");
    ASSERT_TRUE (outsideFile.createSymbolicLink (link, true));
    const auto below = sandbox.folder ("content/sub").getChildFile (leftover.getFileName());
    ASSERT_TRUE (below.replaceWithText ("below"));

    EXPECT_EQ (BackgroundFileWriter::Stream::removeLeftoverFiles (folder), 2);

    EXPECT_FALSE (leftover.exists());
    EXPECT_FALSE (earlierLeftover.exists());
    EXPECT_TRUE (live.getTemporaryFile().existsAsFile());
    EXPECT_TRUE (mine.existsAsFile());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (outsideFile.loadFileAsString(), "elsewhere");
    EXPECT_TRUE (below.existsAsFile());

    // The live stream goes on undisturbed.
    EXPECT_TRUE (live.commit());
    EXPECT_EQ (folder.getChildFile ("b.bin").loadFileAsString(), "live");
    EXPECT_EQ (BackgroundFileWriter::Stream::removeLeftoverFiles (sandbox.folder ("missing")), 0);
}

// Over an older file, the finished file is put in place by a rename: a sweep for leftovers that comes between its
// close and that rename must not take it for one.
TEST_P (BackgroundFileWriterOn, AFinishedFileIsNoLeftoverWhileItIsRenamed)
{
    const auto folder = sandbox.folder ("content");
    folder.createDirectory();
    ASSERT_TRUE (folder.getChildFile ("a.bin").replaceWithText ("older"));
    BackgroundFileWriter writer (4096, 2);
    BackgroundFileWriter::Stream stream (writer, folder.getChildFile ("a.bin"));
    ASSERT_TRUE (stream.write ("whole", 5));

    int removedMeanwhile = -1;
    beforeRename = [&] (const char*) { removedMeanwhile = BackgroundFileWriter::Stream::removeLeftoverFiles (folder); };
    const bool committed = stream.commit();
    beforeRename = nullptr;

    EXPECT_EQ (removedMeanwhile, 0);
    EXPECT_TRUE (committed);
    EXPECT_EQ (folder.getChildFile ("a.bin").loadFileAsString(), "whole");
    EXPECT_EQ (Talmo::Test::namesIn (folder), juce::StringArray ("a.bin"));
}

// A process killed while writing leaves nothing, or a file that the removal of leftovers takes.
TEST_P (BackgroundFileWriterOn, AKilledWriterLeavesNothingThatStays)
{
    const auto folder = sandbox.folder ("content");
    folder.createDirectory();

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        BackgroundFileWriter writer (4096, 2);
        BackgroundFileWriter::Stream stream (writer, folder.getChildFile ("a.bin"));
        const std::vector<char> bytes (10'000, 'k');
        stream.write (bytes.data(), bytes.size());
        ::raise (SIGKILL);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status));

    if (unnamedFiles())
    {
        EXPECT_TRUE (Talmo::Test::namesIn (folder).isEmpty()) << Talmo::Test::namesIn (folder).joinIntoString (", ");
    }
    else
    {
        const auto names = Talmo::Test::namesIn (folder);
        ASSERT_EQ (names.size(), 1);
        EXPECT_TRUE (BackgroundFileWriter::Stream::isTemporaryFileName (names[0]));
        EXPECT_EQ (BackgroundFileWriter::Stream::removeLeftoverFiles (folder), 1);
        EXPECT_TRUE (Talmo::Test::namesIn (folder).isEmpty());
    }
}

TEST (BackgroundFileWriter, DestroyingAStreamWaitsForItsEndCallback)
{
    Talmo::Test::TestSandbox sandbox;
    BackgroundFileWriter writer (1000, 2);
    std::atomic<bool> callbackReturned { false };

    auto stream = std::make_unique<BackgroundFileWriter::Stream> (writer, sandbox.getRoot().getChildFile ("target.bin"));
    ASSERT_TRUE (stream->write ("abc", 3));
    stream->commitAsync (
        [&callbackReturned]
        {
            juce::Thread::sleep (300);
            callbackReturned = true;
        });

    while (!stream->hasCommitEnded())
        juce::Thread::sleep (1);
    stream.reset();

    EXPECT_TRUE (callbackReturned.load());
    EXPECT_EQ (sandbox.getRoot().getChildFile ("target.bin").loadFileAsString(), "abc");
}

// A file that fits in one block is put in place by the thread that commits it, with no hand-off to the writer's
// thread; a larger one ends on the writer's thread, so that the committing thread goes on meanwhile.
TEST_P (BackgroundFileWriterOn, OnlyFilesLargerThanABlockEndOnTheWritersThread)
{
    BackgroundFileWriter writer (4096, 2);

    for (const size_t size : {(size_t) 0, (size_t) 100, (size_t) 4096, (size_t) 5000})
    {
        SCOPED_TRACE (size);
        const auto target = sandbox.getRoot().getChildFile ("file" + juce::String ((juce::int64) size) + ".bin");
        const std::vector<char> bytes (size, 'x');
        BackgroundFileWriter::Stream stream (writer, target);
        ASSERT_TRUE (stream.write (bytes.data(), bytes.size()));

        std::atomic<bool> endedHere{false};
        const auto committer = std::this_thread::get_id();
        stream.commitAsync ([&endedHere, committer] { endedHere = std::this_thread::get_id() == committer; });
        while (!stream.hasCommitEnded())
            juce::Thread::sleep (1);

        EXPECT_TRUE (stream.getError().isEmpty()) << stream.getError();
        EXPECT_EQ (target.getSize(), (juce::int64) size);
        EXPECT_EQ (endedHere.load(), size < 4096);
    }
}

//==============================================================================
// The drives users keep content on, FAT and exFAT, which have no files without a name and refuse some characters in
// names. The kernel of a test machine may have no driver for them: each is mounted through FUSE, in a child process
// with a mount namespace of its own.

TEST (BackgroundFileWriterOnADrive, DISABLED_ChildWritesOntoTheDrive)
{
    // Run only as the child of the test below, which names the drive's format.
    const Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.folder ("drive");
    ASSERT_TRUE (folder.createDirectory());
    const Talmo::Test::FuseDrive drive (Talmo::Test::requestedDrive(), sandbox.getRoot().getChildFile ("drive.img"),
                                        folder);
    if (drive.whyNotMounted().isNotEmpty())
        GTEST_SKIP() << drive.whyNotMounted();
    ASSERT_FALSE (testing::Test::HasFailure());
    ASSERT_TRUE (folder.getChildFile ("older.bin").replaceWithText ("the older file"));

    // New files and one in an older file's place, ending on the committing thread and on the writer's.
    BackgroundFileWriter writer (4096, 2);
    juce::Random random (11);
    for (const auto& [name, size] :
         {std::pair ("small.bin", 100), std::pair ("large.bin", 50'000), std::pair ("older.bin", 20'000)})
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes ((size_t) size);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        BackgroundFileWriter::Stream stream (writer, folder.getChildFile (name));
        ASSERT_TRUE (stream.openedOk()) << stream.getError();
        const auto temporary = stream.getTemporaryFile().getFileName();
        EXPECT_TRUE (temporary.isEmpty() || BackgroundFileWriter::Stream::isTemporaryFileName (temporary)) << temporary;
        ASSERT_TRUE (stream.write (bytes.getData(), bytes.getSize())) << stream.getError();
        ASSERT_TRUE (stream.commit()) << stream.getError();

        juce::MemoryBlock written;
        folder.getChildFile (name).loadFileAsData (written);
        EXPECT_EQ (written, bytes);
    }
    EXPECT_EQ (Talmo::Test::namesIn (folder), juce::StringArray ({"large.bin", "older.bin", "small.bin"}));

    // A killed writer's unfinished file is a leftover that the next removal takes; a live stream's file stays.
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        BackgroundFileWriter childWriter (4096, 2);
        BackgroundFileWriter::Stream stream (childWriter, folder.getChildFile ("killed.bin"));
        const std::vector<char> bytes (10'000, 'k');
        stream.write (bytes.data(), bytes.size());
        ::raise (SIGKILL);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    BackgroundFileWriter::Stream live (writer, folder.getChildFile ("live.bin"));
    ASSERT_TRUE (live.write ("live", 4));
    EXPECT_EQ (BackgroundFileWriter::Stream::removeLeftoverFiles (folder), 1);
    EXPECT_TRUE (live.commit()) << live.getError();
    EXPECT_EQ (Talmo::Test::namesIn (folder), juce::StringArray ({"large.bin", "live.bin", "older.bin", "small.bin"}));
}

class BackgroundFileWriterOnDrives : public ::testing::TestWithParam<DriveFormat>
{
};

TEST_P (BackgroundFileWriterOnDrives, WritesFilesWholeAndLeavesNothingBehind)
{
    const auto result = Talmo::Test::runTestInPrivateMounts (
        "BackgroundFileWriterOnADrive.DISABLED_ChildWritesOntoTheDrive", GetParam(), 120000);
    if (result.skipped.isNotEmpty())
        GTEST_SKIP() << result.skipped;
    EXPECT_EQ (result.exitCode, 0) << "the child's own failures are in the output above";
}

INSTANTIATE_TEST_SUITE_P (Formats, BackgroundFileWriterOnDrives,
                          ::testing::Values (DriveFormat::fat16, DriveFormat::exfat),
                          [] (const auto& info) { return Talmo::Test::nameOf (info.param).toStdString(); });
