#include "core/platform/RenameWithoutReplacing.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
RenameResult resultOf (int error)
{
    switch (error)
    {
        case EEXIST:
        case ENOTEMPTY:
            return RenameResult::targetExists;
        case EXDEV:
            return RenameResult::otherFileSystem;
        default:
            return RenameResult::failed;
    }
}

bool pathExists (const char* path)
{
    struct stat info = {};
    return ::lstat (path, &info) == 0;
}
} // namespace

RenameResult renameWithoutReplacing (const juce::File& source, const juce::File& target)
{
    const auto from = source.getFullPathName();
    const auto to = target.getFullPathName();
    if (from == to)
        return RenameResult::targetExists;

    if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return RenameResult::renamed;

    const auto error = errno;
    if (error != EINVAL && error != ENOSYS)
        return resultOf (error);

    // File systems without the no-replace flag (some network and FUSE mounts): a hard link cannot replace
    // either, and fails with EEXIST when the name is taken. Folders cannot be linked, nor can anything on a drive
    // without hard links (FAT and exFAT through FUSE); for them the check comes just before a plain rename, which at
    // worst replaces what was made in that moment.
    struct stat info = {};
    if (::lstat (from.toRawUTF8(), &info) != 0)
        return RenameResult::failed;

    if (!S_ISDIR (info.st_mode))
    {
        if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
        {
            if (::unlink (from.toRawUTF8()) != 0)
            {
                ::unlink (to.toRawUTF8());
                return RenameResult::failed;
            }
            return RenameResult::renamed;
        }

        if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
            return resultOf (errno);
    }

    if (pathExists (to.toRawUTF8()))
        return RenameResult::targetExists;
    return ::rename (from.toRawUTF8(), to.toRawUTF8()) == 0 ? RenameResult::renamed : resultOf (errno);
}

} // namespace Talmo
