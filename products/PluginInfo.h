#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Where one of the maker's plug-ins lives once its installer has run: the VST2 library, the VST3 bundle, the AAX
    bundle and the legacy DAE files, below the plug-in roots (the Wine prefix's program folders). A short-lived
    value built from a product whenever it is needed; every question looks at the disk again.

    The family text becomes part of every path and of the elevated deletions, so a family that could leave its
    folder (a separator, "..", "$", a control character, or nothing at all) is refused: such a plug-in has no
    install locations, counts as not installed and is never uninstalled.
*/
class PluginInfo
{
public:
    struct FormatEntry
    {
        bool installed = false;
        juce::String format;  // "AAX", "VST" or "VST3"
        juce::String version; // "major.minor.build" of the installed file, or empty
    };

    PluginInfo (const juce::String& familyName, const juce::String& pluginName, const juce::String& vst2Folder);

    /** The first character upper case, the rest lower case: the base name of every plug-in file. */
    static juce::String makeDisplayName (const juce::String& text);

    /** False when the family text cannot safely name plug-in files (see the class description). */
    bool hasUsableName() const;

    /** Every place the plug-in may have been installed to, whether or not it exists. */
    juce::Array<juce::File> getInstallFiles() const;

    /** True as soon as one install location exists, as a file or a folder. */
    bool isInstalled() const;

    /** One entry per format this plug-in comes in, ordered by format name. */
    juce::Array<FormatEntry> getFormats() const;

    /** The version of the first installed format, or empty. */
    juce::String getInstalledVersion() const;

    /** Removes every existing install location, with administrator rights for those the user cannot delete;
        blocks until done. Reports nothing: a later verification shows what is left. */
    void uninstall() const;

    juce::String familyName;
    juce::String pluginName;
    juce::String displayName;
    juce::String vst2Folder;
};

/** The machine's shared VST2 folder (the machine-wide value "VSTPluginsPath" of "Software\VST") when it holds the
    instrument's library "pellar.dll"; otherwise the empty juce::File. */
juce::File getDefaultVst2Folder();

} // namespace Talmo
