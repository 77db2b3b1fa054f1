#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The well-known folders of the system, resolved in one place.

    Everything above the platform layer asks for these by meaning (per-user application data, common documents...)
    and never builds such a path itself. When the environment setting TALMO_ROOT names a folder, every one of them
    lies below it, so that tests and demos never touch the real home folder.
*/
enum class SpecialFolder
{
    userApplicationData,   // per-user application data
    commonApplicationData, // application data shared by the programs of the maker
    commonDocuments,       // documents shared by the programs of the maker (family settings, content)
    // The plug-in install roots. The maker's plug-ins are Windows programs, so these are the folders of the Wine
    // prefix ($WINEPREFIX, else ~/.wine): "drive_c/Program Files", "drive_c/Program Files (x86)", ".../Program
    // Files/Common Files", ".../Program Files (x86)/Common Files"; the environment settings "ProgramFiles",
    // "ProgramFiles(x86)", "CommonProgramFiles" and "CommonProgramFiles(x86)" name others when they hold an
    // absolute path.
    programFiles,
    programFilesX86,
    commonProgramFiles,
    commonProgramFilesX86,
    desktop,       // the XDG desktop folder
    temp,          // private to this process and user (0700): safe for files that are later executed; removed when
                   // the process ends normally, and left-overs of this user's processes that are gone are removed
                   // when the next process makes its own
    userConfig,    // per-user configuration (the registry-style text store)
    runtime,       // per-user runtime files (notifications between processes, the single-instance lock)
    // The user's own folders: the home folder and the XDG documents, music, pictures and videos folders (as the
    // user's user-dirs file names them, else ~/Documents, ~/Music, ~/Pictures, ~/Videos). Below TALMO_ROOT: "home",
    // "documents", "music", "pictures" and "videos".
    home,
    documents,
    music,
    pictures,
    videos
};

/** Returns the folder; it is created (with 0700 for temp and runtime) when it does not exist yet, except, outside
    TALMO_ROOT, the plug-in roots, which are Wine's or the installers' to make, and the user's own folders (home,
    documents, music, pictures, videos), which are only named here. Apart from a plug-in root the environment names,
    never a folder an ordinary user cannot write. */
juce::File getSpecialFolder (SpecialFolder folder);

/** Makes a folder for this user alone (0700), with its parents; an existing one is accepted only when it is the
    user's own and not a link, and is closed to others if it was open. False when no such folder can be had. */
bool makePrivateFolder (const juce::File& folder);

/** The folder TALMO_ROOT names, or the empty juce::File when it is not set. */
juce::File getSandboxRoot();

} // namespace Talmo
