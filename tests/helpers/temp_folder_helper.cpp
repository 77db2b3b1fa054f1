// A process of its own for the tests of the per-process temporary folder.
//   talmo_temp_folder_helper        prints its temporary folder and ends normally
//   talmo_temp_folder_helper wait   prints it, then waits until its standard input closes and ends normally
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/platform/BrokenPipes.h"
#include "core/platform/SpecialFolders.h"

int main (int argc, char** argv)
{
    Talmo::ignoreBrokenPipes();
    const auto folder = Talmo::getSpecialFolder (Talmo::SpecialFolder::temp);
    std::printf ("%s\n", folder.getFullPathName().toRawUTF8());
    std::fflush (stdout);

    if (argc > 1 && std::strcmp (argv[1], "wait") == 0)
    {
        char byte;
        while (::read (STDIN_FILENO, &byte, 1) > 0)
        {
        }
    }
    return 0;
}
