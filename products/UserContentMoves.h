#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The instrument's per-user data (preset lists, preferences, user presets and samples) is brought from the
    folder older instrument versions used into the current user folder, and content that older versions kept in
    32-character sub-folders is merged up into their parent. */

/** The folder older instrument versions kept a family's user data in, beside its settings file. */
juce::File oldInstrumentFolder (const juce::String& family);

/** The preset lists and preferences an instrument keeps in its user folder. */
const juce::StringArray& userDataFileNames();

/** The folders an instrument keeps the user's own presets and samples in. */
const juce::StringArray& userContentFolderNames();

/** True for the user-data files that move to the new folder: the preset lists and preferences by name, and every
    file lying directly in a "User presets" or "User samples" folder (names compared ignoring case). */
bool isMovedUserContentFile (const juce::File& file);

/** Moves one user file to its destination, never over a file that holds data: a non-empty destination is logged
    with its size and date and the source stays; an empty one is replaced. */
void moveUserContentFile (const juce::File& source, const juce::File& destination);

/** Moves every user-data file below the old folder to the same place below the new one. */
void moveUserContentFiles (const juce::File& oldFolder, const juce::File& newFolder);

/** Copies the content of the folder's sub-folders whose names are 32 characters long up into the folder itself,
    replacing only files that are older than their source; the sources stay. */
void mergeSubfolders (const juce::File& folder);

} // namespace Talmo
