#pragma once
// Include from exactly one source file of each test binary that links the application.
// The application's process-wide folders are fixed during static initialisation, before main makes the test
// sandbox. This gives the process a sandbox root first, so that nothing the screens write reaches the home folder.
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <cstring>
#include <unistd.h>

namespace
{
// A plain array: a std::string would be constructed again, empty, after this runs.
char earlyRoot[4096];

int removeEntry (const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove (path);
}

__attribute__ ((constructor (101))) void makeEarlyRoot()
{
    const char* temp = std::getenv ("TMPDIR");
    std::snprintf (earlyRoot, sizeof (earlyRoot), "%s/talmo-app-test-XXXXXX",
                   temp != nullptr && *temp != 0 ? temp : "/tmp");
    if (::mkdtemp (earlyRoot) == nullptr)
        std::abort();
    ::setenv ("TALMO_ROOT", earlyRoot, 1);
    // The main component asks its service for updates and a session at once: a local port that refuses keeps that
    // quick and on this machine. A test that needs the service gives its own address.
    ::setenv ("TALMO_SERVICE_URL", "https://127.0.0.1:1", 0);
}

__attribute__ ((destructor (101))) void removeEarlyRoot()
{
    if (earlyRoot[0] != 0)
        ::nftw (earlyRoot, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
} // namespace
