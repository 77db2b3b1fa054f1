// Fonts, colours and policy of the toolkit's look-and-feel; its drawing is in LookAndFeelDrawing.cpp.
#include "LookAndFeel.h"

#include <EmbeddedResources.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "FocusHighlighter.h"
#include "IOSToggle.h"
#include "PathButton.h"

namespace Talmo
{
namespace
{
// One embedded face: the resource name passed to the lookup, the weight it is registered under,
// and the metrics stored for that weight.
struct EmbeddedFont
{
    const char* resourceName;
    int weight;
    LookAndFeel::FontMetrics metrics;
};

// Inter was drawn a little small for its nominal height and with generous spacing; these bring it in line with the
// sizes the screens were laid out for.
const EmbeddedFont embeddedFonts[] = {
    {"InterLight_ttf", 300, {1.10315f, 1.0f, -0.02f}},  {"InterRegular_ttf", 400, {1.10315f, 1.0f, -0.02f}},
    {"InterMedium_ttf", 500, {1.10315f, 1.0f, -0.02f}}, {"InterSemiBold_ttf", 600, {1.10315f, 1.0f, -0.02f}},
    {"InterBold_ttf", 700, {1.10315f, 1.0f, -0.02f}},
};

// Backs windows, combo boxes, bubbles, tooltips, menus and code editors, and is the text colour of
// text buttons.
const juce::Colour baseColour (33, 42, 48);
const juce::Colour menuTextColour (240, 248, 255);
const juce::Colour editorColour (0xff94aac2);
} // namespace

// Delegates to the lookup constructor with the program's own embedded resources.
LookAndFeel::LookAndFeel() : LookAndFeel (&EmbeddedResources::getNamedResource) {}

LookAndFeel::LookAndFeel (ResourceLookup lookup)
{
    // Text is never squeezed sideways to fit: the layouts leave room for it.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
    disabledAlpha = 0.5f;
    loadFonts (lookup);

    namespace Colours = juce::Colours;

    setColour (juce::ResizableWindow::backgroundColourId, baseColour);
    setColour (juce::ComboBox::backgroundColourId, baseColour);
    setColour (juce::ComboBox::buttonColourId, baseColour);
    setColour (juce::ComboBox::outlineColourId, Colours::black);
    setColour (juce::ComboBox::textColourId, Colours::whitesmoke);
    setColour (juce::ComboBox::arrowColourId, Colours::whitesmoke);
    setColour (juce::TextButton::buttonColourId, Colours::whitesmoke.withAlpha (0.5f));
    setColour (juce::TextButton::buttonOnColourId, Colours::whitesmoke.withAlpha (0.75f));
    setColour (juce::TextButton::textColourOffId, baseColour);
    setColour (juce::TextButton::textColourOnId, baseColour);
    setColour (juce::TextEditor::textColourId, editorColour);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff29333f));
    setColour (juce::TextEditor::highlightColourId, editorColour);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff29333f));
    setColour (juce::TextEditor::outlineColourId, editorColour.withMultipliedAlpha (0.1f));
    setColour (juce::TextEditor::focusedOutlineColourId, editorColour.withMultipliedAlpha (0.5f));
    setColour (FocusHighlighter::ringColourId, Colours::cornflowerblue);
    setColour (FocusHighlighter::innerRingColourId, Colours::transparentBlack);
    setColour (FocusHighlighter::outerRingColourId, Colours::transparentBlack);
    setColour (juce::Label::textColourId, Colours::whitesmoke);
    setColour (juce::ScrollBar::backgroundColourId, Colours::black);
    setColour (juce::ScrollBar::thumbColourId, Colours::white.interpolatedWith (Colours::black, 0.8f));
    setColour (juce::ScrollBar::trackColourId, Colours::white.interpolatedWith (Colours::black, 0.5f));
    setColour (juce::BubbleComponent::backgroundColourId, baseColour);
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0, 0, 0));
    setColour (juce::TooltipWindow::backgroundColourId, baseColour);
    setColour (juce::TooltipWindow::textColourId, Colours::whitesmoke);
    setColour (juce::TooltipWindow::outlineColourId, Colours::black.withAlpha (0.1f));
    setColour (juce::PopupMenu::backgroundColourId, baseColour);
    setColour (juce::PopupMenu::textColourId, menuTextColour);
    // The highlighted menu row is 20% of the way from the background to the menu text colour.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, baseColour.interpolatedWith (menuTextColour, 0.2f));
    setColour (juce::PopupMenu::highlightedTextColourId, menuTextColour);
    setColour (PathButton::iconColourId, Colours::whitesmoke.withAlpha (0.5f));
    setColour (PathButton::iconHighlightedColourId, Colours::whitesmoke);
    setColour (PathButton::backgroundColourId, Colours::transparentBlack);
    setColour (PathButton::backgroundHighlightedColourId, Colours::transparentBlack);
    setColour (PathButton::iconOnColourId, Colours::whitesmoke.withAlpha (0.5f));
    setColour (PathButton::iconOnHighlightedColourId, Colours::whitesmoke);
    setColour (PathButton::backgroundOnColourId, Colours::transparentBlack);
    setColour (PathButton::backgroundOnHighlightedColourId, Colours::transparentBlack);
    setColour (IOSToggle::trackOffColourId, Colours::black.withAlpha (0.8f));
    setColour (IOSToggle::knobOutlineOnColourId, Colours::transparentBlack);
    setColour (IOSToggle::knobOutlineOffColourId, Colours::transparentBlack);
    setColour (juce::CodeEditorComponent::backgroundColourId, baseColour);
    setColour (juce::CodeEditorComponent::highlightColourId, Colours::cornflowerblue);
    setColour (juce::CodeEditorComponent::defaultTextColourId, Colours::white);
    setColour (juce::CodeEditorComponent::lineNumberBackgroundId, baseColour);
    setColour (juce::CodeEditorComponent::lineNumberTextId, Colours::cornflowerblue);
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::loadFonts (const ResourceLookup& lookup)
{
    // A null lookup, a missing resource or an empty one leaves that weight without a typeface, but
    // it still gets its metrics.
    for (const auto& font : embeddedFonts)
    {
        int size = 0;
        const char* bytes = lookup != nullptr ? lookup (font.resourceName, size) : nullptr;
        if (bytes != nullptr && size > 0)
            registerTypeface (font.weight, bytes, (size_t) size);

        // The metrics hold even without the file, so sizes stay the same with the fallback face.
        fontMetrics.set (font.weight, font.metrics);
    }
}

void LookAndFeel::registerTypeface (int weight, const void* data, size_t size)
{
    // Data that cannot be turned into a typeface gives null, and the weight stays unregistered, so
    // getFont falls back to a default juce::Font for it.
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
    if (typeface == nullptr)
        return;

    // The cached font is the template getFont copies and resizes, so both maps are keyed by the
    // same weight.
    typefaces.set (weight, typeface);
    fontCache.set (weight, juce::Font (typeface));
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForWeight (int weight)
{
    // Example: weight 800 gets the 400 typeface, and if 400 failed to load as well the result is
    // null.
    if (typefaces.contains (weight))
        return typefaces[weight];
    return typefaces.contains (400) ? typefaces[400] : nullptr;
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    // Only fonts naming the default sans-serif or serif face are redirected, to 700 when bold and
    // 400 otherwise. When that weight has no typeface the framework's choice is used.
    if (name == juce::Font::getDefaultSansSerifFontName() || name == juce::Font::getDefaultSerifFontName())
        if (auto typeface = getTypefaceForWeight (font.isBold() ? 700 : 400))
            return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font LookAndFeel::getFont (float height)
{
    return getFont (500, height);
}

juce::Font LookAndFeel::getFont (int weight, float height)
{
    // An unknown weight gets neutral metrics stored, so later calls find an entry.
    if (!fontMetrics.contains (weight))
        fontMetrics.set (weight, FontMetrics());
    const auto metrics = fontMetrics[weight];

    const bool cached = fontCache.contains (weight);
    // Example: getFont (500, 14) copies the cached medium font and gives it height 14 × 1.10315 ≈
    // 15.44, horizontal scale 1 and kerning -0.02. An uncached weight stores its first result as
    // the template.
    auto font = cached ? fontCache[weight] : juce::Font();
    font.setHeight (height * metrics.heightScale);
    font.setHorizontalScale (metrics.horizontalScale);
    font.setExtraKerningFactor (metrics.extraKerning);

    if (!cached)
        fontCache.set (weight, font);
    return font;
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 60% of the button height, capped at 16: a 20 px button gets 12, a 40 px one gets 16.
    return getFont (juce::jmin (0.6f * (float) buttonHeight, 16.0f));
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // 85% of the box height, capped at 12.5.
    return getFont (juce::jmin (0.85f * (float) box.getHeight(), 12.5f));
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return getFontForWeight (500, 14.0f);
}

juce::Font LookAndFeel::getSliderPopupFont (juce::Slider&)
{
    // Shares the tooltip slot of auxFonts, whatever the slider.
    return auxFonts[1];
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // Keeps the framework's label but swaps in the toolkit's medium face. getFont scales the
    // height, so the text ends up 1.10315 times the label's original height.
    label->setFont (getFont (label->getFont().getHeight()));
    return label;
}

bool LookAndFeel::wantsKeyboardFocus()
{
    // With no query set, the toolkit's controls stay out of keyboard focus.
    return keyboardFocusQuery != nullptr && keyboardFocusQuery();
}

void LookAndFeel::clearTextCache()
{
    textCache.clear();
}

} // namespace Talmo
