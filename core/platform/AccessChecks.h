#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** What the running process may do with a path, as bits: 8 it exists, 4 read, 2 write, 1 execute (a folder with
    full access gives 15). Writing also needs a write bit on the path itself and a mount that is not read-only, so a
    read-only file reads as not writable even for the administrator. A path that cannot be reached gives 0. */
int checkAccessRights (const juce::File& path);

/** True when the process runs with administrator rights or its user belongs to an administrators' group
    (sudo, wheel or admin). */
bool isUserAdministrator();

} // namespace Talmo
