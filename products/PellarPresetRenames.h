#pragma once

#include <juce_core/juce_core.h>
#include <map>

namespace Talmo
{

/** Pellar's effect presets in their older flat layout ("FX Presets" holding ".plfx"/".insert" files named with an
    effect code, or files named by their effect type's extension, and trance-gate ".ptp" files) are moved into the
    current layout: one ".plfxp" file per preset in a sub-folder named after its effect type. */

/** Effect code at the start of an old preset's file name, trailing blank included, to its effect type (which is
    also the new sub-folder's name). */
const std::map<juce::String, juce::String>& pellarFxCodes();

/** The file extensions that name an effect type, leading dot included, in the order they are tested. */
const juce::StringArray& pellarFxTypeExtensions();

/** Moves every effect preset lying directly in `folder` into `folder` + prefix + its effect type, as ".plfxp".
    Files already in sub-folders are not visited; a file whose new name is taken stays where it is. */
void renameFxPresetsIn (const std::map<juce::String, juce::String>& codeMap, const juce::StringArray& extensions,
                        const juce::File& folder, const juce::String& prefix);

/** Moves every ".ptp" file lying directly in `folder` into `folder` + prefix + "trancegate", as ".plfxp". */
void renameTranceGatePresetsIn (const juce::File& folder, const juce::String& prefix);

} // namespace Talmo
