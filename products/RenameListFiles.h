#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace Talmo
{

/** The disk side of the catalogue's rename list: content the service renames is moved to its new name, and the
    instrument's preset lists (likes, history, bookmarks) are made to follow the presets that moved. The paths here
    are already resolved and checked by the caller. */

/** Where a path leads on disk: every link along it followed, as far as it exists (the rest is kept as written). */
juce::File resolvedPath (const juce::File& path);

/** How the instrument's lists see a path of the library: a path in the library's presets folder as it stands,
    whatever links lie below that folder (one may lead to another drive, to a folder without "Presets" in its path);
    a path from elsewhere that leads into the presets folder through a link, named from that folder by where it
    leads; any other path as it stands. Links count as they are at the call: name a path before a move that takes
    a link on it away. */
juce::File presetListPath (const juce::File& path, const juce::File& presetsFolder);

/** A file that was moved: where it was and where it is now. */
struct RenamePair
{
    juce::File source;
    juce::File target;
};

/** Moves every file below the old folder to the same place below the new one. A file whose new copy is already
    there is deleted (nothing recorded); a move that fails leaves the file (nothing recorded). Afterwards the old
    folder is removed when nothing but desktop artefacts is left in it. Gives the files that moved. */
std::vector<RenamePair> renameFolderContent (const juce::File& oldFolder, const juce::File& newFolder);

/** The same for one file. */
std::vector<RenamePair> renameContentFile (const juce::File& oldFile, const juce::File& newFile);

/** How the instrument's lists name a preset: the path after its last "/Presets/" (the whole path without one), up
    to ".fxp", followed by a double quote, so that the key never matches a longer name that starts the same. */
juce::String getPresetKey (const juce::String& path);

/** Rewrites the preset references of every moved ".fxp" file in "likes.csv", "history.csv" and "bookmarks.csv" of
    the user folder. A list is written (with "\n" line ends) only when one of its lines changed. */
void rewritePresetLists (const juce::File& userFolder, const std::vector<RenamePair>& pairs);

} // namespace Talmo
