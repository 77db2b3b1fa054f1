#pragma once

#include "core/platform/Volumes.h"

#include <juce_core/juce_core.h>
#include <string>
#include <utility>
#include <vector>

namespace Talmo
{

/** Operating-system queries and small text conversions used all over the application. Every function stands on
    its own, keeps no state, may be called from any thread and reports failure through its result only. */

/** Bits: 8 the path exists, 4 read, 2 write, 1 execute; 0 when the path does not exist. */
int getAccessRights (const juce::File& path);

/** True when a file and a folder could really be created and deleted in the folder (nothing is left behind). */
bool isFolderWritable (const juce::File& folder);

/** Whether the maker's shared documents folder ("Talmo" in the common documents) can be written; it is created. */
bool isPublicDocumentsFolderWritable();

/** "major.minor.build" of the operating system, "0.0.0" when unknown. */
juce::String getOSVersion();

/** "major.minor.build" of a Windows executable's version resource; empty when it has none. */
juce::String getFileVersion (const juce::String& path);

/** A volume's root and its label ("Local Disk" when it has none). */
using VolumeEntry = std::pair<juce::File, juce::String>;

int getVolumeCount();

/** The volumes with room for content (more than 3,000,000,000 bytes free); the first volume is always listed.
    The second form takes the volumes from `source` in place of the system. */
std::vector<VolumeEntry> getVolumesWithFreeSpace();
std::vector<VolumeEntry> getVolumesWithFreeSpace (const VolumeSource& source);

/** The path as the system writes it (unchanged here). */
juce::String getPlatformPath (const juce::String& path);

bool isRunningUnderArm64();

/** A byte count as text with a unit: the value is divided by `base` (1000 or 1024) until it is below it, printed
    with `decimals` digits after the point (cut, not rounded, at the last one); " kB", " MB"... or a single blank
    for bytes. With dropZeroDecimal, "1.0 MB" becomes "1 MB". */
juce::String formatFileSize (juce::int64 value, juce::int64 base, int decimals, bool dropZeroDecimal);

/** Up to four version parts of 8 bits each, the first in the most significant byte; parts of 256 and more wrap,
    an unreadable part ends the version (it and the rest are 0). */
juce::uint32 parseVersion (const std::string& text);

/** 1 when version b is newer than a, 0 when they are the same, -1 when b is older. */
int compareVersions (const std::string& a, const std::string& b);

/** Milliseconds since the system started. */
juce::int64 getUptime();

/** A text value of the current user's settings store (see RegistryStore), UTF-8 in and out. */
std::string getRegistryString (const std::string& company, const std::string& product, const std::string& valueName,
                               const std::string& defaultValue);
bool setRegistryString (const std::string& company, const std::string& product, const std::string& valueName,
                        const std::string& value);

/** A text value of the machine-wide settings store (see RegistryStore), e.g. key "Software\\VST", value name
    "VSTPluginsPath"; UTF-8 in and out. */
std::string getMachineRegistryString (const std::string& key, const std::string& valueName,
                                      const std::string& defaultValue);
bool setMachineRegistryString (const std::string& key, const std::string& valueName, const std::string& value);

/** Decodes standard base64 up to the first character outside its alphabet ("=", a blank, a line break). */
std::string base64Decode (const std::string& text);

/** The UTF-8 text as UTF-16 (up to its first zero byte; broken sequences become U+FFFD). */
std::u16string utf8ToWide (const std::string& text);

} // namespace Talmo
