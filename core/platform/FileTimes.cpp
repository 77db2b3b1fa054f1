#include "core/platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace Talmo
{

juce::Time getCreationTime (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct statx info {};
    if (::statx (AT_FDCWD, path.toRawUTF8(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) == 0)
    {
        const auto& stamp = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
        return juce::Time ((juce::int64) stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000);
    }
    return file.getLastModificationTime();
}

} // namespace Talmo
