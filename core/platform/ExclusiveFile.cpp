/*
 * Creates a new, empty, owner-only file with open's O_EXCL and O_NOFOLLOW, then closes it.
 */
#include "core/platform/ExclusiveFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace Talmo
{

bool createFileExclusively (const juce::File& file)
{
    const int fd =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

} // namespace Talmo
