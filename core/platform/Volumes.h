#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <vector>

namespace Talmo
{

/** One mounted file system where content could go: its root, its label (empty when it has none) and the bytes an
    ordinary user may still write to it. */
struct VolumeInfo
{
    juce::File root;
    juce::String label;
    juce::int64 freeBytes = 0;
};

/** Where the list of volumes comes from; tests give a fixed list in place of the system's. */
using VolumeSource = std::function<std::vector<VolumeInfo>()>;

/** The local volumes: the root folder first, then every other file system on a block device in the order of the
    mount table, each device once. Labels come from the links in `labelFolder` that point at the device. */
std::vector<VolumeInfo> listLocalVolumes (const juce::File& mountTable = juce::File ("/proc/self/mounts"),
                                          const juce::File& labelFolder = juce::File ("/dev/disk/by-label"));

} // namespace Talmo
