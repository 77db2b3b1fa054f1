#pragma once

#include "core/Logging.h"

#include <juce_core/juce_core.h>
#include <map>
#include <set>
#include <string>

namespace Talmo::Test
{

/** Relative path ("a/b.txt", "/" separated) to file content: a whole folder tree in one value, so that a test
    can write a fixture in one line and compare what is on disk with what it expects. */
using ContentTree = std::map<std::string, std::string>;

inline void writeTree (const juce::File& root, const ContentTree& tree)
{
    for (const auto& [path, content] : tree)
    {
        auto file = root.getChildFile (juce::String (path));
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String (content), false, false, nullptr);
    }
}

/** Every file below the folder (hidden ones included) with its content. */
inline ContentTree readTree (const juce::File& root)
{
    ContentTree tree;
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        tree[file.getRelativePathFrom (root).toStdString()] = file.loadFileAsString().toStdString();
    return tree;
}

/** Every folder below the root, as relative paths. */
inline std::set<std::string> readFolders (const juce::File& root)
{
    std::set<std::string> folders;
    for (const auto& folder :
         root.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no))
        folders.insert (folder.getRelativePathFrom (root).toStdString());
    return folders;
}

/** The texts of the run's log entries at the level that contain the text, oldest first. */
inline juce::StringArray logLinesContaining (const juce::String& text, Logging::LogLevel level)
{
    juce::StringArray lines;
    for (const auto& entry : Logging::getInstance()->getEntries())
        if (entry.level == level && entry.text.contains (text))
            lines.add (entry.text);
    return lines;
}

} // namespace Talmo::Test
