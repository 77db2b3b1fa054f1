#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** The framework's look-and-feel with fonts asked for by weight (300 to 700) and height. Every look-and-feel of the
    program derives from it, so any component can ask its look-and-feel for "medium, 14 px" without knowing which
    look-and-feel it has. Fonts are cached per weight; this base only knows the framework's default face, and
    derived classes fill the cache with real typefaces. */
class WeightedFontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    WeightedFontLookAndFeel() = default;
    ~WeightedFontLookAndFeel() override = default;

    /** The font of this weight at this height: whatever getFont (weight, height) answers, so an override of that
        one also serves this. */
    virtual juce::Font getFontForWeight (int weight, float height);

    /** The default text weight at this height (400 here). */
    virtual juce::Font getFont (float height);

    /** The cached font of the weight at the height; an unknown weight gets the framework's default face, which is
        then cached under it. */
    virtual juce::Font getFont (int weight, float height);

protected:
    juce::HashMap<int, juce::Font> fontCache;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WeightedFontLookAndFeel)
};

/** The default text font at this height of lf when it asks for fonts by weight; otherwise fallback at this height. */
juce::Font getDefaultWeightFont (juce::LookAndFeel& lf, float height, const juce::Font& fallback = {});

} // namespace Talmo
