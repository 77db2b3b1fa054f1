/*
 * Derives a plug-in's install paths from its capitalised family name, re-checking the disk on
 * every call to report whether and in which version it is installed, and removes it.
 * getInstallFiles lists the candidate files that isInstalled checks and uninstall deletes.
 * getFormats builds a separate per-format map of binaries, which supplies versions.
 * getInstallFiles and uninstall check hasUsableName first. getFormats still lists its formats but
 * marks none installed when the name is refused. Folders come from the special-folder lookup, and
 * for VST2 also from the caller's path and the machine registry.
 */
#include "products/PluginInfo.h"

#include "core/ElevatedFileOperations.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "core/platform/SpecialFolders.h"
#include "products/ControlCharacters.h"

#include <map>

namespace Talmo
{

namespace
{
/** A sub-path written with "\" between its parts, built part by part below the folder. */
juce::File childPath (juce::File folder, const juce::String& subPath)
{
    // getChildFile gets one part at a time, so one literal can hold several levels:
    // "VST3\\Pad.vst3" gives folder/VST3/Pad.vst3.
    for (const auto& part : juce::StringArray::fromTokens (subPath, "\\", ""))
        folder = folder.getChildFile (part);
    return folder;
}

/** The text with its control characters shown as "?", so that a hostile name cannot forge log lines. */
juce::String printable (juce::String text)
{
    // Replacing one character with "?" keeps the length, so the index stays in step; C0 controls
    // and DEL are both replaced.
    for (int i = 0; i < text.length(); ++i)
        if (text[i] < 0x20 || text[i] == 0x7f)
            text = text.replaceSection (i, 1, "?");
    return text;
}

/** The caller's VST2 folder, or the empty juce::File when it names no absolute folder (a relative or empty path
    would otherwise resolve against the working folder or the file-system root). */
juce::File folderFromText (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

// displayName is derived once here from the family; assigning familyName later does not update it.
PluginInfo::PluginInfo (const juce::String& family, const juce::String& plugin, const juce::String& vst2)
    : familyName (family), pluginName (plugin), displayName (makeDisplayName (family)), vst2Folder (vst2)
{
}

juce::String PluginInfo::makeDisplayName (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    // The first character is upper-cased and all later ones lowered: "pELLAR" and "PELLAR" both
    // give "Pellar".
    return text.substring (0, 1).toUpperCase() + text.substring (1).toLowerCase();
}

bool PluginInfo::hasUsableName() const
{
    // Checked on displayName, the form that actually goes into paths, rather than on familyName.
    return displayName.isNotEmpty() && !displayName.containsAnyOf ("/\\$") && !displayName.contains ("..") &&
           !hasControlCharacter (displayName);
}

juce::Array<juce::File> PluginInfo::getInstallFiles() const
{
    juce::Array<juce::File> files;
    if (!hasUsableName())
        return files;

    const auto& d = displayName;
    const auto vst2 = folderFromText (vst2Folder);
    if (vst2 != juce::File())
        files.add (vst2.getChildFile (d + ".dll"));

    // getDefaultVst2Folder gives a folder only when it already holds "pellar.dll", so without that
    // library this entry is left out.
    const auto defaultVst2 = getDefaultVst2Folder();
    if (defaultVst2 != juce::File())
        files.add (defaultVst2.getChildFile (d + ".dll"));

    // Paths differ by case here, so only the very same path counts as already listed.
    const auto programFilesVst2 =
        childPath (getSpecialFolder (SpecialFolder::programFiles), "VstPlugins\\" + d + ".dll");
    if (!files.contains (programFilesVst2))
        files.add (programFilesVst2);

    const auto commonX86 = getSpecialFolder (SpecialFolder::commonProgramFilesX86);
    const auto common = getSpecialFolder (SpecialFolder::commonProgramFiles);
    // The 32-bit common files folder holds the legacy DAE pair ".dpm" and ".dpm.rsr" and one AAX
    // bundle. The common files folder holds the VST3 and a second AAX bundle, so both AAX places
    // are listed.
    files.add (childPath (commonX86, "Digidesign\\DAE\\Plug-Ins\\" + d + ".dpm"));
    files.add (childPath (commonX86, "Digidesign\\DAE\\Plug-Ins\\" + d + ".dpm.rsr"));
    files.add (childPath (commonX86, "Avid\\Audio\\Plug-Ins\\" + d + ".aaxplugin"));
    files.add (childPath (common, "VST3\\" + d + ".vst3"));
    files.add (childPath (common, "Avid\\Audio\\Plug-Ins\\" + d + ".aaxplugin"));
    return files;
}

bool PluginInfo::isInstalled() const
{
    for (const auto& file : getInstallFiles())
        if (file.exists())
            return true;
    return false;
}

juce::Array<PluginInfo::FormatEntry> PluginInfo::getFormats() const
{
    const auto& d = displayName;
    const bool usable = hasUsableName();
    const auto common = getSpecialFolder (SpecialFolder::commonProgramFiles);

    // Ordered by format name: "AAX", "VST", "VST3".
    std::map<juce::String, juce::File> locations;
    // getFormats looks at the binary inside the AAX bundle, under Contents\x64 with the bundle's
    // own name, not at the bundle folder.
    locations["AAX"] =
        childPath (common, "Avid\\Audio\\Plug-Ins\\" + d + ".aaxplugin\\Contents\\x64\\" + d + ".aaxplugin");

    // Only names containing "PELLAR" or "STELMOR", in any case, get a VST entry, and it uses only
    // the caller's folder. Without an absolute folder it stays the empty file and counts as not
    // installed.
    if (pluginName.containsIgnoreCase ("PELLAR") || pluginName.containsIgnoreCase ("STELMOR"))
    {
        const auto vst2 = folderFromText (vst2Folder);
        locations["VST"] = vst2 != juce::File() ? vst2.getChildFile (d + ".dll") : juce::File();
    }

    // Every plug-in except "PELLAR2" (any case) gets a VST3 entry. When the .vst3 is a bundle
    // folder, the 64-bit binary inside it is used; a single .vst3 file is used as it is.
    if (!pluginName.equalsIgnoreCase ("PELLAR2"))
    {
        auto vst3 = childPath (common, "VST3\\" + d + ".vst3");
        if (vst3.isDirectory())
            vst3 = childPath (vst3, "Contents\\x86_64-win\\" + d + ".vst3");
        locations["VST3"] = vst3;
    }

    juce::Array<FormatEntry> formats;
    // std::map iterates keys in order, giving AAX, VST, VST3. A format the plug-in lacks has no
    // entry at all, and a listed but absent one gets an entry with installed false.
    for (const auto& [format, location] : locations)
    {
        FormatEntry entry;
        entry.format = format;
        if (usable && location != juce::File() && location.exists())
        {
            entry.installed = true;
            entry.version = getFileVersion (location.getFullPathName());
        }
        formats.add (entry);
    }
    return formats;
}

juce::String PluginInfo::getInstalledVersion() const
{
    // The first installed format in key order wins, so the AAX version is taken before VST and
    // VST3.
    for (const auto& entry : getFormats())
        if (entry.installed)
            return entry.version;
    return {};
}

void PluginInfo::uninstall() const
{
    // Logged before the name check, so this line appears even when nothing is uninstalled.
    Logging::logMessage ("Requesting admin access to uninstall plugin", Logging::warning);

    if (!hasUsableName())
    {
        Logging::logMessage ("Plugin not uninstalled, its name cannot be used in a path: " +
                                 printable (familyName).quoted(),
                             Logging::error);
        return;
    }

    ElevatedFileOperations operations;
    bool anything = false;

    for (const auto& file : getInstallFiles())
    {
        // Only existing locations are queued, so absent ones never reach the elevated operation.
        if (file.exists())
        {
            operations.deleteFile (file);
            anything = true;
        }
    }

    // Nothing on disk: no reason to raise an elevation prompt.
    if (anything)
        operations.execute (true);
}

juce::File getDefaultVst2Folder()
{
    // An empty default is used when the value is missing. The text is read as UTF-8, and a
    // relative or empty value is refused just like the caller's folder.
    const auto path = juce::String::fromUTF8 (getMachineRegistryString ("Software\\VST", "VSTPluginsPath", "").c_str());

    if (!juce::File::isAbsolutePath (path))
        return {};

    const juce::File folder (path);
    // The folder counts only when it exists and holds "pellar.dll" as a file.
    if (!folder.exists() || !folder.getChildFile ("pellar.dll").existsAsFile())
        return {};

    return folder;
}

} // namespace Talmo
