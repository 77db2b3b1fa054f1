#pragma once

#include "core/platform/Volumes.h"

#include <map>
#include <memory>
#include <mutex>

namespace Talmo::Test
{

/** Volumes of a test's own, put in place of the system's for every caller while the object lives: a mount table,
    block devices in a small sysfs tree (with their removable flag), label links, and the free space and total size
    of each folder. The root folder "/" stays listed first, as on any system, with 1 TB free of 2 TB unless set
    otherwise. The home folder
    is the sandbox's own (see VolumeSources::home) unless set. */
class FakeVolumes
{
public:
    /** Keeps its mount table, sysfs tree and label links in `workFolder` (created). */
    explicit FakeVolumes (const juce::File& workFolder);
    ~FakeVolumes();

    /** Mounts a new device at the folder (created when missing). Its total size is the free space (an empty disk)
        unless given. */
    void mount (const juce::File& mountPoint, bool removable, juce::int64 freeBytes, const juce::String& label = {},
                juce::int64 totalBytes = -1);

    /** Mounts a new fixed device as mount() does, listed in the mount table ahead of the one at `laterMountPoint`
        (as when that one is mounted again after it): drives listed after it move one place down. */
    void mountAhead (const juce::File& laterMountPoint, const juce::File& mountPoint, juce::int64 freeBytes,
                     const juce::String& label = {});

    /** Takes the volume out of the mount table; its folder stays. */
    void unmount (const juce::File& mountPoint);

    /** The free space reported for this folder and everything below it (the longest match wins). */
    void setFreeSpace (const juce::File& folder, juce::int64 bytes);

    /** The total size reported for the volume of this folder and everything below it (the longest match wins). */
    void setTotalSpace (const juce::File& folder, juce::int64 bytes);

    void setHome (const juce::File& home);

private:
    /** Bytes by folder; a path takes the value of the longest folder that holds it, 0 when none does. */
    struct SpaceTable
    {
        std::mutex lock;
        std::map<juce::String, juce::int64> bytesBelow;

        juce::int64 lookUp (const juce::File& path);
        void set (const juce::File& folder, juce::int64 bytes);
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
    std::shared_ptr<SpaceTable> freeSpace = std::make_shared<SpaceTable>();
    std::shared_ptr<SpaceTable> totalSpace = std::make_shared<SpaceTable>();
    std::unique_ptr<ScopedVolumeSources> scope;

    JUCE_DECLARE_NON_COPYABLE (FakeVolumes)
};

} // namespace Talmo::Test
