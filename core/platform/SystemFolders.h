#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The sandbox's stand-in for the system's root: TALMO_ROOT + "system"; the empty juce::File without a sandbox. */
juce::File getSandboxSystemRoot();

/** True when content must not go to the folder: a folder refused itself (the root, the sandbox and its "system",
    the home, documents, music, pictures and videos folders, the common documents and application-data folders), or
    one refused with everything below it (the system's own folders, those of the sandbox's "system" too, the
    temporary folder, the desktop, the program-files folders) or a folder below that. Links are seen through: a
    folder counts as the place it resolves to (as far as it exists) as well as by its own path. */
bool isSystemOrStandardFolder (const juce::File& folder);

/** True when the folder is the root of a volume (listLocalVolumes) or the content location of one
    (listContentVolumes: the home folder on the volume that holds it); links are seen through as above. */
bool isDriveRoot (const juce::File& folder);

} // namespace Talmo
