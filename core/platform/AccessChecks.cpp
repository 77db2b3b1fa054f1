/*
 * Answers access questions with POSIX calls: checkAccessRights combines stat, effective-id access
 * checks and the mount's read-only flag into a bit mask, and isUserAdministrator checks for root
 * or membership in a known administrators' group.
 */
#include "core/platform/AccessChecks.h"

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Talmo
{

namespace
{
bool effectiveAccess (const char* path, int mode)
{
    // AT_EACCESS checks with the effective user and group ids, not the real ones.
    return ::faccessat (AT_FDCWD, path, mode, AT_EACCESS) == 0;
}

bool isOnReadOnlyMount (const char* path)
{
    struct statvfs info {};
    // When statvfs itself fails, the mount is treated as writable.
    return ::statvfs (path, &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

bool findGroupId (const char* name, gid_t& id)
{
    // A group entry too large for this 16 KiB buffer makes the lookup fail, so that group is not
    // counted.
    std::vector<char> buffer (16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r (name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    id = found->gr_gid;
    return true;
}
} // namespace

int checkAccessRights (const juce::File& path)
{
    const auto fullPath = path.getFullPathName();
    const auto* name = fullPath.toRawUTF8();
    struct stat info {};
    if (fullPath.isEmpty() || ::stat (name, &info) != 0)
        return 0;

    // For example, a readable folder with no write bits gives 8 | 4 | 1 = 13.
    int rights = 8;
    if (effectiveAccess (name, R_OK))
        rights |= 4;
    // The administrator passes every write check, so the file's own write bits stand in for a read-only flag.
    if (effectiveAccess (name, W_OK) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
        && ! isOnReadOnlyMount (name))
        rights |= 2;
    if (effectiveAccess (name, X_OK))
        rights |= 1;
    return rights;
}

bool isUserAdministrator()
{
    if (::geteuid() == 0)
        return true;

    // The first call only counts the groups; the extra slot keeps the buffer non-empty, and a
    // failing second call leaves just the effective group, which getgroups may omit.
    const int count = ::getgroups (0, nullptr);
    std::vector<gid_t> groups ((size_t) juce::jmax (0, count) + 1);
    const int found = ::getgroups (count, groups.data());
    groups.resize ((size_t) juce::jmax (0, found));
    groups.push_back (::getegid());

    for (const char* adminGroup : { "sudo", "wheel", "admin" })
    {
        gid_t id {};
        if (findGroupId (adminGroup, id) && std::find (groups.begin(), groups.end(), id) != groups.end())
            return true;
    }
    return false;
}

} // namespace Talmo
