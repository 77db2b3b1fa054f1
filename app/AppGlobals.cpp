/*
 * Resolves the process-wide addresses once, during static initialisation. Each comes from an
 * environment variable when it is set and not empty, and otherwise from a built-in default; then
 * trailing slashes are normalised.
 */
#include "app/AppGlobals.h"

#include "core/ApplicationDataFolder.h"

#include <cstdlib>

namespace
{
juce::String fromEnvironment (const char* name, const char* fallback)
{
    const char* value = std::getenv (name);
    // An unset variable and an empty one both fall back.
    return juce::String::fromUTF8 (value != nullptr && *value != 0 ? value : fallback);
}

juce::String withoutTrailingSlash (juce::String address)
{
    // Repeats so that several slashes go: "a//" becomes "a".
    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);
    return address;
}

juce::String withTrailingSlash (const juce::String& address)
{
    return address.endsWithChar ('/') ? address : address + "/";
}
} // namespace

const juce::File applicationDataFolder = Talmo::getApplicationDataFolder();
const juce::String serviceBaseAddress =
    withoutTrailingSlash (fromEnvironment ("TALMO_SERVICE_URL", "https://service.talmo.example"));
const juce::String historyAddress =
    withoutTrailingSlash (fromEnvironment ("TALMO_HISTORY_URL", "https://history.talmo.example"));
// Adds a slash only when none is there; an existing run of slashes is kept.
const juce::String websiteAddress = withTrailingSlash (fromEnvironment ("TALMO_WEBSITE_URL", "https://www.talmo.example/"));
const juce::String platformName = "windows";
