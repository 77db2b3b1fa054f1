#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** Icons are named by an icon string: either "inline:" + name + "/" + an SVG document, or the file name of an
    embedded SVG (optionally after a folder path, of which only the last part counts).

    Returns the icon's outline fitted into `area`, shrunk first by inset x the smaller of its sides on every side.
    Fitted outlines are cached per icon (an inline icon by its name), one size at a time: the reference stays valid
    only until the next call for the same icon, so copy the path before asking for the same icon again (at another
    size, say) in one paint. An icon that cannot be loaded gives an empty path and is tried again next time. */
const juce::Path& getIconPath (const juce::String& icon, juce::Rectangle<float> area,
                               juce::RectanglePlacement placement, float inset);

/** The drawable of an "inline:" icon string or of an embedded SVG file name (no folder part); null when the text
    is no SVG document or names no resource. */
std::unique_ptr<juce::Drawable> loadIconDrawable (const juce::String& iconOrResourceName);

/** The cache key of an icon string: "inline:" + name for inline icons, the whole string otherwise. */
juce::String getIconCacheKey (const juce::String& icon);

/** The embedded resource an icon file name refers to: the part after the last "/", every "-" removed and every
    "." made "_" ("x/ellipsis-v.svg" gives "ellipsisv_svg"). */
juce::String getIconResourceName (const juce::String& icon);

/** The rectangle an icon is fitted into: area shrunk by inset x min(width, height) on every side (never below 0). */
juce::Rectangle<float> getIconTarget (juce::Rectangle<float> area, float inset);

/** How many times an icon document has been loaded and parsed so far (cache misses), for diagnostics. */
int getIconLoadCount();

namespace Icons
{
/** The sign-in form's submit icon. */
extern const juce::String loginSignUp;
} // namespace Icons

} // namespace Talmo
