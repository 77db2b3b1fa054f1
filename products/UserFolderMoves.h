#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** A family's user content follows the user folder to its new place. Nothing already in the new place is
    replaced: a file with the same bytes only loses its old copy, a different one arrives as "name (2).ext". */

/** Moves every file below the family's old user folder to the same place below the new one, then removes the
    folders this emptied. Only the family's own folder is cleaned up: the folder around it may hold the user's
    other material. Gives false when a file stayed behind. */
bool moveUserFolderContent (const juce::File& oldFolder, const juce::File& newFolder);

/** Removes, deepest first, every folder below `folder` and then `folder` itself when nothing but desktop
    artefacts (".DS_Store", "Thumbs.db") is left in it. A folder holding anything else stays. */
void removeEmptiedFolders (const juce::File& folder);

} // namespace Talmo
