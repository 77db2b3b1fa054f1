#pragma once

#include "core/platform/Volumes.h"

#include <map>
#include <memory>
#include <mutex>

namespace Talmo::Test
{

/** Volumes of a test's own, put in place of the system's for every caller while the object lives: a mount table,
    block devices in a small sysfs tree (with their removable flag), label links and the free space of each folder.
    The root folder "/" stays listed first, as on any system, with 1 TB free unless set otherwise. The home folder
    is the sandbox's own (see VolumeSources::home) unless set. */
class FakeVolumes
{
public:
    /** Keeps its mount table, sysfs tree and label links in `workFolder` (created). */
    explicit FakeVolumes (const juce::File& workFolder);
    ~FakeVolumes();

    /** Mounts a new device at the folder (created when missing). */
    void mount (const juce::File& mountPoint, bool removable, juce::int64 freeBytes, const juce::String& label = {});

    /** Takes the volume out of the mount table; its folder stays. */
    void unmount (const juce::File& mountPoint);

    /** The free space reported for this folder and everything below it (the longest match wins). */
    void setFreeSpace (const juce::File& folder, juce::int64 bytes);

    void setHome (const juce::File& home);

private:
    struct FreeSpaceTable
    {
        std::mutex lock;
        std::map<juce::String, juce::int64> bytesBelow;
    };

    struct Device
    {
        juce::String name;
        juce::File mountPoint;
    };

    void writeMountTable() const;
    void install();

    juce::File folder;
    std::vector<Device> devices;
    int nextDevice = 0;
    juce::File home;
    std::shared_ptr<FreeSpaceTable> freeSpace = std::make_shared<FreeSpaceTable>();
    std::unique_ptr<ScopedVolumeSources> scope;

    JUCE_DECLARE_NON_COPYABLE (FakeVolumes)
};

} // namespace Talmo::Test
