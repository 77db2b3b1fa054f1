/*
 * Serves fonts by weight from a per-weight cache that derived look-and-feels fill, and lets code
 * holding any look-and-feel ask for the default-weight font through a downcast with a fallback.
 */
#include "WeightedFontLookAndFeel.h"

namespace Talmo
{

juce::Font WeightedFontLookAndFeel::getFontForWeight (int weight, float height)
{
    return getFont (weight, height);
}

juce::Font WeightedFontLookAndFeel::getFont (float height)
{
    return getFont (400, height);
}

juce::Font WeightedFontLookAndFeel::getFont (int weight, float height)
{
    // withHeight gives a resized copy, so a font first cached at 12 px still answers a later 14 px
    // call at 14 px.
    if (fontCache.contains (weight))
        return fontCache[weight].withHeight (height);

    auto font = juce::Font().withHeight (height);
    fontCache.set (weight, font);
    return font;
}

juce::Font getDefaultWeightFont (juce::LookAndFeel& lf, float height, const juce::Font& fallback)
{
    if (auto* weighted = dynamic_cast<WeightedFontLookAndFeel*> (&lf))
        return weighted->getFont (height);
    return fallback.withHeight (height);
}

} // namespace Talmo
