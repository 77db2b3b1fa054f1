/*
 * Moves and copies content files without overwriting an existing one and without leaving a partial
 * file under the target's name. A move first tries a rename that refuses an existing target. When
 * that fails, it writes a hidden temporary copy beside the target and verifies it against the
 * source. It then renames the copy into place with the same refusal and only then deletes the
 * source. copyFileSafely makes the same verified copy but lets it replace the target.
 */
#include "products/ContentFileMoves.h"

#include "core/Logging.h"
#include "core/platform/RenameWithoutReplacing.h"

#include <filesystem>

namespace Talmo
{

namespace
{
/** Writes a copy of the source to a new file and checks it byte for byte against the source. */
bool writeVerifiedCopy (const juce::File& source, const juce::File& copy)
{
    juce::FileInputStream in (source);
    if (in.failedToOpen())
        return false;

    const auto size = source.getSize();
    {
        juce::FileOutputStream out (copy);
        if (out.failedToOpen())
            return false;
        // -1 copies to the end of the input. The count is compared with the size read beforehand,
        // so a source whose size changes meanwhile fails.
        const auto written = out.writeFromInputStream (in, -1);
        out.flush();
        if (written != size || out.getStatus().failed())
            return false;
    }

    // The output stream is closed at the end of the block above, so these checks re-read
    // everything that was written.
    if (copy.getSize() != size || !copy.hasIdenticalContentTo (source))
        return false;

    copy.setLastModificationTime (source.getLastModificationTime());
    return true;
}

void logKept (const juce::File& source, const juce::File& target)
{
    Logging::logMessage ("Kept existing " + target.getFullPathName() + ", not moved there: " + source.getFullPathName(),
                         Logging::warning);
}
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const auto same =
        std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    // equivalent reports an error when either path is missing, and that counts as not the same
    // file.
    return same && !error;
}

bool pathIsTaken (const juce::File& path)
{
    // exists() follows links, so a dangling link is caught only by isSymbolicLink.
    return path.exists() || path.isSymbolicLink();
}

MoveResult moveFileKeepingTarget (const juce::File& source, const juce::File& target)
{
    if (!source.existsAsFile() && !source.isSymbolicLink())
        return MoveResult::failed;

    switch (renameWithoutReplacing (source, target))
    {
        case RenameResult::renamed:
            return MoveResult::moved;
        case RenameResult::targetExists:
            logKept (source, target);
            return MoveResult::targetKept;
        case RenameResult::otherFileSystem:
        case RenameResult::failed:
            break;
    }

    // After a failed rename the target is checked again, and anything found there is kept.
    if (pathIsTaken (target))
    {
        logKept (source, target);
        return MoveResult::targetKept;
    }
    if (!source.existsAsFile())
        return MoveResult::failed; // a link that cannot be renamed is not turned into a copy of what it names

    // TemporaryFile deletes its hidden file when it goes out of scope. A copy that fails therefore
    // leaves nothing behind, while a renamed copy is no longer there to delete.
    juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);
    if (!writeVerifiedCopy (source, partial.getFile()))
        return MoveResult::failed;

    // The same refusing rename means that a target which appeared during the copy is kept and the
    // copy discarded.
    switch (renameWithoutReplacing (partial.getFile(), target))
    {
        case RenameResult::renamed:
            break;
        case RenameResult::targetExists:
            logKept (source, target);
            return MoveResult::targetKept;
        case RenameResult::otherFileSystem:
        case RenameResult::failed:
            return MoveResult::failed;
    }

    // The source is removed only once the copy is in place. If that fails, two copies remain; this
    // is logged but still counts as a move.
    if (!source.deleteFile())
        Logging::logMessage ("Copied " + source.getFullPathName() + " to " + target.getFullPathName() +
                                 " but could not remove the original",
                             Logging::warning);
    return MoveResult::moved;
}

bool copyFileSafely (const juce::File& source, const juce::File& target)
{
    if (!source.existsAsFile() || target.isDirectory())
        return false;

    juce::TemporaryFile partial (target, juce::TemporaryFile::useHiddenFile);
    if (!writeVerifiedCopy (source, partial.getFile()))
        return false;

    // rename(2) puts the complete copy in the target's place in one step.
    return partial.getFile().replaceFileIn (target);
}

void deleteFolderArtefacts (const juce::File& folder)
{
    // Only plain files are deleted; a folder that has one of these names is left alone.
    for (auto* name : {".DS_Store", "Thumbs.db", "thumbs.db"})
    {
        auto artefact = folder.getChildFile (name);
        if (artefact.existsAsFile())
            artefact.deleteFile();
    }
}

} // namespace Talmo
