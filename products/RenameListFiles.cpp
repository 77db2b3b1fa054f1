/*
 * Moves content the catalogue renames to its new place on disk, then brings the instrument's
 * preset lists in line with the presets that moved. renameFolderContent and renameContentFile both
 * go through renameOne, which records each completed move as a RenamePair. rewritePresetLists
 * works only from those pairs, so the moves must come first.
 */
#include "products/RenameListFiles.h"

#include "core/Logging.h"
#include "core/OverwriteFile.h"
#include "products/ContentFileMoves.h"

#include <filesystem>

namespace Talmo
{

namespace
{
/** The new copy may already be there (a newer installer put it in place): then the old one is only removed. */
void renameOne (const juce::File& source, const juce::File& target, std::vector<RenamePair>& moved)
{
    // When the target already exists, nothing is moved or recorded; the source is deleted only
    // when isSameFile reports two different files, so a path that reaches the target through a
    // link is kept.
    if (target.existsAsFile())
    {
        if (!isSameFile (source, target) && source.deleteFile())
            Logging::logMessage ("Removed " + source.getFullPathName() + ", its new copy is already at " +
                                     target.getFullPathName(),
                                 Logging::info);
        return;
    }

    // The move needs the target's folder to exist; only a MoveResult::moved outcome is recorded,
    // so a failed move leaves no pair and no preset key is rewritten for it.
    target.getParentDirectory().createDirectory();
    if (moveFileKeepingTarget (source, target) == MoveResult::moved)
        moved.push_back ({source, target});
}
} // namespace

juce::File resolvedPath (const juce::File& path)
{
    std::error_code error;
    // weakly_canonical resolves the existing leading part and keeps the rest as written; on error
    // the path comes back unchanged.
    const auto real = std::filesystem::weakly_canonical (path.getFullPathName().toStdString(), error);
    return error ? path : juce::File (juce::String (real.string()));
}

juce::File presetListPath (const juce::File& path, const juce::File& presetsFolder)
{
    // A path that already lies in the presets folder as written is returned without reading the
    // disk.
    if (path == presetsFolder || path.isAChildOf (presetsFolder))
        return path;

    // Example: presetsFolder /Lib/Presets and link /Other/Link both resolve to /Data/Presets, so
    // /Other/Link/Bass/x.fxp gives /Lib/Presets/Bass/x.fxp.
    const auto real = resolvedPath (path);
    const auto realPresets = resolvedPath (presetsFolder);
    if (real == realPresets || real.isAChildOf (realPresets))
        return presetsFolder.getChildFile (real.getRelativePathFrom (realPresets));
    return path;
}

std::vector<RenamePair> renameFolderContent (const juce::File& oldFolder, const juce::File& newFolder)
{
    std::vector<RenamePair> moved;
    if (!oldFolder.isDirectory() || isSameFile (oldFolder, newFolder))
        return moved;

    // Links are not followed, so files behind a linked sub-folder stay where they are; each file
    // keeps its relative path below the new folder.
    for (const auto& file : oldFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        if (file.existsAsFile())
            renameOne (file, newFolder.getChildFile (file.getRelativePathFrom (oldFolder)), moved);

    // Artefacts go first so that they alone never keep the old folder from being removed.
    deleteFolderArtefacts (oldFolder);
    oldFolder.deleteFile(); // only an empty folder goes: sub-folders and files that stayed keep it
    return moved;
}

std::vector<RenamePair> renameContentFile (const juce::File& oldFile, const juce::File& newFile)
{
    std::vector<RenamePair> moved;
    if (oldFile.existsAsFile() && !isSameFile (oldFile, newFile))
        renameOne (oldFile, newFile, moved);
    return moved;
}

juce::String getPresetKey (const juce::String& path)
{
    auto key = path;
    // Example: C:/Lib/Presets/Bass/Deep.fxp gives Bass/Deep followed by a quote; the last
    // "/Presets/" counts, but the first ".fxp".
    const juce::String presets ("/Presets/");
    if (const auto index = key.lastIndexOfIgnoreCase (presets); index >= 0)
        key = key.substring (index + presets.length());

    if (const auto extension = key.indexOfIgnoreCase (".fxp"); extension >= 0)
        key = key.substring (0, extension);

    return key + "\"";
}

void rewritePresetLists (const juce::File& userFolder, const std::vector<RenamePair>& pairs)
{
    // Only moved ".fxp" files give keys; with none, no list is read or written.
    std::vector<std::pair<juce::String, juce::String>> keys;
    for (const auto& pair : pairs)
        if (pair.source.hasFileExtension (".fxp"))
            keys.emplace_back (getPresetKey (pair.source.getFullPathName()),
                               getPresetKey (pair.target.getFullPathName()));

    if (keys.empty())
        return;

    for (auto* name : {"likes.csv", "history.csv", "bookmarks.csv"})
    {
        const auto list = userFolder.getChildFile (name);
        juce::StringArray lines;
        list.readLines (lines);

        bool changed = false;
        for (auto& line : lines)
        {
            // The pairs apply in order, each to the line as the pair before it left it.
            for (const auto& [oldKey, newKey] : keys)
            {
                if (!line.contains (oldKey))
                    continue;
                auto rewritten = line.replace (oldKey, newKey);
                changed = changed || rewritten != line;
                line = rewritten;
            }
        }

        // A failed write is logged and the remaining lists are still handled.
        if (changed && !replaceFileAtomically (list, lines.joinIntoString ("\n")))
            Logging::logMessage ("Could not rewrite " + list.getFullPathName(), Logging::error);
    }
}

} // namespace Talmo
