/*
 * Reads and sets file times to the millisecond through statx, stat and utimensat. The creation
 * time prefers the birth time and falls back to the modification time, and setting the
 * modification time first reads the access time so that it can be passed back unchanged.
 */
#include "core/platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace Talmo
{

juce::Time getCreationTime (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct statx info
    {
    };
    if (::statx (AT_FDCWD, path.toRawUTF8(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) == 0)
    {
        // statx may succeed without a birth time where the file system records none, so the
        // returned mask decides which stamp is used.
        const auto& stamp = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
        return juce::Time ((juce::int64) stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000);
    }
    return file.getLastModificationTime();
}

FileStatus getFileStatus (const juce::File& file)
{
    FileStatus status;
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return status;

    status.exists = true;
    status.isFile = S_ISREG (info.st_mode);
    status.isDirectory = S_ISDIR (info.st_mode);
    status.size = (juce::int64) info.st_size;
    status.modificationTime = juce::Time ((juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000);
    return status;
}

bool setModificationTime (const juce::File& file, juce::Time time)
{
    const auto ms = time.toMilliseconds();
    struct timespec times[2]{};
    // If the stat below fails, UTIME_OMIT leaves the access time untouched.
    times[0].tv_nsec = UTIME_OMIT;

    // The access time is given as it is: FUSE's older library (which exFAT's and FAT's drivers use) drops a
    // modification time that comes without one, and reports success.
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        times[0] = info.st_atim;

    // Floor division keeps tv_nsec within 0 to 999999999 for times before 1970: ms = -1 gives
    // tv_sec -1 and tv_nsec 999000000.
    times[1].tv_sec = (time_t) (ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    times[1].tv_nsec = (long) ((ms - (juce::int64) times[1].tv_sec * 1000) * 1000000);
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

} // namespace Talmo
