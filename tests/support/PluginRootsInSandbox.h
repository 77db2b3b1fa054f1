#pragma once

#include "core/platform/SpecialFolders.h"

#include <cstdlib>
#include <juce_core/juce_core.h>

namespace Talmo::Test
{

/** Points the plug-in roots that started programs (the fake installers) read from the environment at the
    sandbox's own, for the object's lifetime: without it they write into the real Wine prefix of the home folder,
    where the program under test, which resolves the sandbox's folders, never looks. */
class PluginRootsInSandbox
{
public:
    PluginRootsInSandbox()
    {
        set ("ProgramFiles", SpecialFolder::programFiles);
        set ("CommonProgramFiles", SpecialFolder::commonProgramFiles);
        set ("CommonProgramFiles(x86)", SpecialFolder::commonProgramFilesX86);
    }

    ~PluginRootsInSandbox()
    {
        for (const auto& name : names)
            ::unsetenv (name.toRawUTF8());
    }

private:
    void set (const char* name, SpecialFolder folder)
    {
        const auto path = getSpecialFolder (folder);
        path.createDirectory();
        ::setenv (name, path.getFullPathName().toRawUTF8(), 1);
        names.add (name);
    }

    juce::StringArray names;

    JUCE_DECLARE_NON_COPYABLE (PluginRootsInSandbox)
};

} // namespace Talmo::Test
