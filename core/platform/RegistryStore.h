#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Named texts grouped under keys, the stand-in for the registry: one store per user (the current user's keys) and
    one for the machine (keys every user of the computer shares).

    File contract (the maker's plug-ins and installers read and write the same files, so keep it stable):
    - location: the per-user store is the per-user configuration folder + "Talmo/registry.json"; the machine store
      is the common application-data folder + "registry.json" (beside the folder "Talmo", not inside it); UTF-8;
    - content: one JSON object; each key is a key path with "/" between its parts, without a leading or trailing
      "/", and holds an object mapping each value name to its text, e.g. {"Software/Talmo/Pellar": {"ContentPath":
      "/home/me/Pellar"}} in the per-user store or {"Software/VST": {"VSTPluginsPath": "/home/me/VstPlugins"}} in
      the machine store; a value that is not a text reads as missing;
    - readers take the file as it is; a writer holds an exclusive flock() on "registry.json.lock" beside it while
      it reads, changes and replaces the file (a new file renamed over the old one), so that readers never see a
      torn file and concurrent writers never lose each other's values. Unknown keys are kept.
*/
class RegistryStore
{
public:
    /** The store in `file`; by default the per-user one. */
    explicit RegistryStore (juce::File file = getDefaultFile());

    /** The text stored under a key path ("Software\\VST" or "Software/VST"), or `defaultValue` when there is none. */
    juce::String getValueAt (const juce::String& keyPath, const juce::String& valueName,
                             const juce::String& defaultValue) const;

    /** Stores the text under the key path; false when the file could not be written. */
    bool setValueAt (const juce::String& keyPath, const juce::String& valueName, const juce::String& value);

    /** The text stored under "Software/<company>/<product>", or `defaultValue` when there is none. */
    juce::String getValue (const juce::String& company, const juce::String& product, const juce::String& valueName,
                           const juce::String& defaultValue) const;

    /** Stores the text; false when the file could not be written. */
    bool setValue (const juce::String& company, const juce::String& product, const juce::String& valueName,
                   const juce::String& value);

    /** The per-user store's file. */
    static juce::File getDefaultFile();

    /** The machine store's file. */
    static juce::File getMachineFile();

private:
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegistryStore)
};

} // namespace Talmo
