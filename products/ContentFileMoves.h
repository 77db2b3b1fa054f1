#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The file operations the instrument content upkeep builds on. They move and copy the user's own files, so none
    of them ever leaves a file half-written or puts one in the place of another. */

enum class MoveResult
{
    moved,
    targetKept, // something already had the target's name: it was kept and the source stayed where it was
    failed      // the source stayed where it was
};

/** Moves a file (or a link) to the target path, never over anything already there: an existing target is kept,
    the source stays, and the skip is logged. When a rename cannot do it (another file system), the file is copied
    beside the target, compared with the source, given the target's name and only then is the source deleted; a
    copy that fails leaves the source as it was and nothing behind. The target's folder must exist. */
MoveResult moveFileKeepingTarget (const juce::File& source, const juce::File& target);

/** Copies a file over the target: the copy is made beside it, compared with the source and then takes the
    target's place in one step, so a copy that fails leaves the old target as it was. The copy keeps the source's
    modification time. The target's folder must exist. */
bool copyFileSafely (const juce::File& source, const juce::File& target);

/** Deletes the desktop artefacts other systems leave in folders (".DS_Store" and "Thumbs.db", in the spellings
    they come in), so that a folder holding nothing else can be removed. */
void deleteFolderArtefacts (const juce::File& folder);

/** True when both paths reach the same file or folder on disk (through a link, a hard link or a mount), where
    deleting one as "the other copy" would delete the only one. */
bool isSameFile (const juce::File& a, const juce::File& b);

/** True when anything, a dangling link included, has this path. */
bool pathIsTaken (const juce::File& path);

} // namespace Talmo
