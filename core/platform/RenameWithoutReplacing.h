#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The outcome of renameWithoutReplacing. */
enum class RenameResult
{
    renamed,
    targetExists,    // something (a file, a folder, a link) already has the target's name: nothing changed
    otherFileSystem, // the target lies on another file system: a rename cannot get there
    failed           // any other refusal (missing source or target folder, no access...)
};

/** Renames a file, folder or link to a new path in one step that never replaces what already has that name, not
    even when it appears between a check and the rename: the user's own files are never overwritten by a move. */
RenameResult renameWithoutReplacing (const juce::File& source, const juce::File& target);

} // namespace Talmo
