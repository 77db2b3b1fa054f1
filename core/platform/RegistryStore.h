#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Per-user named texts grouped by company and product, the stand-in for the current user's registry.

    File contract (the maker's plug-ins read and write the same file, so keep it stable):
    - location: the per-user configuration folder + "Talmo/registry.json", UTF-8;
    - content: one JSON object; each key is "Software/<company>/<product>" and holds an object mapping each value
      name to its text, e.g. {"Software/Talmo/Pellar": {"ContentPath": "/home/me/Pellar"}};
    - readers take the file as it is; a writer holds an exclusive flock() on "registry.json.lock" beside it while
      it reads, changes and replaces the file (a new file renamed over the old one), so that readers never see a
      torn file and concurrent writers never lose each other's values. Unknown keys are kept.
*/
class RegistryStore
{
public:
    /** The store in `file`; by default the per-user one. */
    explicit RegistryStore (juce::File file = getDefaultFile());

    /** The text stored under the value name, or `defaultValue` when there is none. */
    juce::String getValue (const juce::String& company, const juce::String& product, const juce::String& valueName,
                           const juce::String& defaultValue) const;

    /** Stores the text; false when the file could not be written. */
    bool setValue (const juce::String& company, const juce::String& product, const juce::String& valueName,
                   const juce::String& value);

    static juce::File getDefaultFile();

private:
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegistryStore)
};

} // namespace Talmo
