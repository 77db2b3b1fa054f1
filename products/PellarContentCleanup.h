#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <utility>
#include <vector>

namespace Talmo
{

/** Brings Pellar's presets folder into the current layout: factory presets out of their category folders into one
    "Factory Presets" folder, volume suffixes off category folder names, preset names in today's code convention,
    and old skin archives removed. Every step only finds something to do in an out-of-date folder, so the clean-up
    runs on every catalogue load without a done-flag. No file is ever moved over another one. */

/** The content lists the clean-up works from; they ship as data with the program. */
struct PellarCleanupData
{
    /** Category + "/" + preset name, without extension; a trailing "*" marks a preset that would collide with one
        of the same name in the flat folder and gets " SL" appended there. */
    juce::StringArray factoryPresets;

    /** Skins whose archives ("name.zip" in the skins folder) are removed. */
    juce::StringArray legacySkins;
};

/** Reads the lists from their JSON form ({"factoryPresets": [...], "legacySkins": [...]}); entries that are not
    plain names (an empty part, "..", a path where a name belongs) are left out. */
PellarCleanupData parsePellarCleanupData (const juce::String& json);

/** The lists that ship with the program, read once. */
const PellarCleanupData& pellarCleanupData();

/** Volume suffixes of category folder names and what replaces them, applied in this order. */
const std::vector<std::pair<juce::String, juce::String>>& pellarVolumeRenames();

/** Old two-letter preset codes and the codes that replace them. */
const std::map<juce::String, juce::String>& pellarCategoryCodeRenames();

/** A preset's file name in today's convention ("bs Deep.fxp" becomes "BA Deep.fxp"). */
juce::String normalisePellarPresetName (const juce::String& fileName);

/** The four steps, in order, on the presets folder (Pellar's library folder + "Presets"). */
void cleanUpPellarContent (const juce::File& presetsFolder, const PellarCleanupData& data);

void moveFactoryPresets (const juce::File& presetsFolder, const juce::StringArray& factoryPresets);
void removeVolumeSuffixes (const juce::File& presetsFolder);
void normalisePresetFileNames (const juce::File& presetsFolder);
void deleteLegacySkins (const juce::File& presetsFolder, const juce::StringArray& legacySkins);

/** Deletes "name.zip" in the skins folder when it is a file; a skin folder of that name is left alone. */
void deleteSkinArchive (const juce::File& skinsFolder, const juce::String& name);

} // namespace Talmo
