// Fonts by weight with their metrics, the typeface routing, the installed colours and the focus policy.
#include <EmbeddedResources.h>
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "toolkit/FocusHighlighter.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/PathButton.h"

namespace
{
using Talmo::LookAndFeel;

// Sees the font cache, which only derived look-and-feels fill.
struct InspectableLookAndFeel : LookAndFeel
{
    using LookAndFeel::LookAndFeel;
    // Lets tests see whether a weight's cache entry exists before and after its first use.
    bool cachesWeight (int weight) const { return fontCache.contains (weight); }
};

// Height factor that the expected Inter font heights carry: a nominal 20 gives 20 × 1.10315, about
// 22.063.
constexpr float interScale = 1.10315f;

TEST (LookAndFeelFonts, EmbeddedWeightsAreInterWithTheirMetrics)
{
    LookAndFeel lf;
    // Each of the five embedded weights must load a face whose name starts with "Inter", and light
    // and bold must be different faces.
    for (int weight : {300, 400, 500, 600, 700})
    {
        ASSERT_NE (lf.getTypefaceForWeight (weight), nullptr) << weight;
        EXPECT_TRUE (lf.getTypefaceForWeight (weight)->getName().startsWith ("Inter")) << weight;
    }
    EXPECT_NE (lf.getTypefaceForWeight (300), lf.getTypefaceForWeight (700));

    struct Case
    {
        juce::Font font;
        int weight;
        float height;
    };
    // Fonts from the different getters share Inter's adjustments: height times interScale, kerning
    // -0.02 and no horizontal squeeze; getFont with a size alone and the popup menu font both
    // resolve to weight 500.
    const Case cases[] = {
        {lf.getFont (12.0f), 500, 12.0f * interScale}, // the toolkit's default weight is medium
        {lf.getFontForWeight (700, 20.0f), 700, 22.063f},
        {lf.getFont (300, 10.0f), 300, 10.0f * interScale},
        {lf.getPopupMenuFont(), 500, 14.0f * interScale},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.font.getHeight(), c.height, 1.0e-3f) << c.weight;
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), -0.02f) << c.weight;
        EXPECT_FLOAT_EQ (c.font.getHorizontalScale(), 1.0f) << c.weight;
        EXPECT_EQ (c.font.getTypefacePtr(), lf.getTypefaceForWeight (c.weight)) << c.weight;
    }
}

TEST (LookAndFeelFonts, UnknownWeightGetsTheDefaultFaceUnadjustedAndIsCached)
{
    InspectableLookAndFeel lf;
    // Before the first request, 450 has no cache entry.
    EXPECT_FALSE (lf.cachesWeight (450));

    // A weight with no embedded face gets the default sans-serif face at the requested height with
    // no kerning change, and its entry is stored in both fontCache and fontMetrics.
    const auto font = lf.getFont (450, 10.0f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (font.getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
    EXPECT_TRUE (lf.cachesWeight (450));
    EXPECT_TRUE (lf.fontMetrics.contains (450));

    // Later calls reuse the entry but still honour the new height, 30 here.
    EXPECT_FLOAT_EQ (lf.getFont (450, 30.0f).getHeight(), 30.0f); // the cached entry serves later heights
}

TEST (LookAndFeelFonts, MissingFontFilesFallBack)
{
    // Light and Regular are missing; the others come from the real table.
    InspectableLookAndFeel lf (
        [] (const char* name, int& size) -> const char*
        {
            // The loader returns nullptr with size 0 for the two withheld files and hands every
            // other name to the embedded resources.
            if (juce::String (name) == "InterLight_ttf" || juce::String (name) == "InterRegular_ttf")
            {
                size = 0;
                return nullptr;
            }
            return EmbeddedResources::getNamedResource (name, size);
        });

    // No face is stored for 300; lookup falls back to 400, which is withheld too, so it returns
    // nullptr while 500 still loads.
    EXPECT_FALSE (lf.typefaces.contains (300));
    EXPECT_EQ (lf.getTypefaceForWeight (300), nullptr); // falls back to 400, which is missing too
    EXPECT_NE (lf.getTypefaceForWeight (500), nullptr);

    // The weight keeps its metrics over the framework's face.
    const auto light = lf.getFont (300, 10.0f);
    // The light font keeps Inter's height factor and kerning even though it draws with the default
    // sans-serif face.
    EXPECT_EQ (light.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_NEAR (light.getHeight(), 10.0f * interScale, 1.0e-4f);
    EXPECT_FLOAT_EQ (light.getExtraKerningFactor(), -0.02f);

    InspectableLookAndFeel onlyRegular (
        [] (const char* name, int& size) -> const char*
        {
            // Only the regular file loads here, so 700 falls back to the 400 face, which exists.
            if (juce::String (name) != "InterRegular_ttf")
            {
                size = 0;
                return nullptr;
            }
            return EmbeddedResources::getNamedResource (name, size);
        });
    EXPECT_EQ (onlyRegular.getTypefaceForWeight (700), onlyRegular.getTypefaceForWeight (400));
    EXPECT_NE (onlyRegular.getTypefaceForWeight (700), nullptr);
}

TEST (LookAndFeelFonts, FontsNamingNoFaceRenderInInter)
{
    LookAndFeel lf;
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    // Fonts naming the default sans-serif face are routed by style, bold to 700 and plain to 400;
    // the default serif name also lands on 400.
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (sans, 14.0f, juce::Font::bold)), lf.getTypefaceForWeight (700));
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (sans, 14.0f, juce::Font::plain)), lf.getTypefaceForWeight (400));
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (juce::Font::getDefaultSerifFontName(), 14.0f, juce::Font::plain)),
               lf.getTypefaceForWeight (400));

    // A font naming another family gets a face that matches none of the five Inter weights.
    const auto other = lf.getTypefaceForFont (juce::Font ("DejaVu Sans", 14.0f, juce::Font::bold));
    for (int weight : {300, 400, 500, 600, 700})
        EXPECT_NE (other, lf.getTypefaceForWeight (weight));
}

TEST (LookAndFeelFonts, FrameworkFontsAreCapped)
{
    LookAndFeel lf;
    struct Case
    {
        int height;
        float buttonFont, comboFont;
    };
    // Expected unscaled heights: the button font is 16 at height 40, 12 at 20 and 6 at 10, growing
    // with the height up to a cap; the combo font is 12.5 at both 40 and 20 and 8.5 at 10.
    const Case cases[] = {{40, 16.0f, 12.5f}, {20, 12.0f, 12.5f}, {10, 6.0f, 8.5f}};
    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (100, c.height);
        juce::ComboBox box;
        box.setSize (100, c.height);
        EXPECT_NEAR (lf.getTextButtonFont (button, c.height).getHeight(), c.buttonFont * interScale, 1.0e-3f);
        EXPECT_NEAR (lf.getComboBoxFont (box).getHeight(), c.comboFont * interScale, 1.0e-3f);
    }

    // The slider popup font is auxFonts[1] as set, 17 without the Inter factor, while the slider's
    // text box label uses the weight 500 face.
    lf.auxFonts[1] = juce::Font (17.0f);
    juce::Slider slider;
    EXPECT_FLOAT_EQ (lf.getSliderPopupFont (slider).getHeight(), 17.0f);
    std::unique_ptr<juce::Label> box (lf.createSliderTextBox (slider));
    EXPECT_EQ (box->getFont().getTypefacePtr(), lf.getTypefaceForWeight (500));
}

TEST (LookAndFeelFonts, KeyboardFocusFollowsTheQuery)
{
    LookAndFeel lf;
    // Keyboard focus is off by default and, once a query is set, wantsKeyboardFocus returns its
    // answer on each call.
    EXPECT_FALSE (lf.wantsKeyboardFocus());
    EXPECT_FALSE (lf.isAlternative());
    lf.keyboardFocusQuery = [] { return true; };
    EXPECT_TRUE (lf.wantsKeyboardFocus());
    lf.keyboardFocusQuery = [] { return false; };
    EXPECT_FALSE (lf.wantsKeyboardFocus());
    // Disabled drawing uses half alpha, and the framework's minimum horizontal scale is 1, so text
    // is not horizontally squeezed to fit.
    EXPECT_FLOAT_EQ (lf.disabledAlpha, 0.5f);
    EXPECT_FLOAT_EQ (juce::Font::getDefaultMinimumHorizontalScaleFactor(), 1.0f);
}

TEST (LookAndFeelColours, InstallsTheToolkitTable)
{
    LookAndFeel lf;
    using Talmo::FocusHighlighter;
    using Talmo::PathButton;
    // Each id with its expected ARGB value; the ids 0x2000300 to 0x2000302 are given by number,
    // with no named constant here.
    const std::pair<int, juce::uint32> table[] = {
        {juce::ResizableWindow::backgroundColourId, 0xff212a30},
        {juce::ComboBox::backgroundColourId, 0xff212a30},
        {juce::ComboBox::buttonColourId, 0xff212a30},
        {juce::ComboBox::outlineColourId, 0xff000000},
        {juce::ComboBox::textColourId, 0xfff5f5f5},
        {juce::ComboBox::arrowColourId, 0xfff5f5f5},
        {juce::TextButton::buttonColourId, 0x80f5f5f5},
        {juce::TextButton::buttonOnColourId, 0xbff5f5f5},
        {juce::TextButton::textColourOffId, 0xff212a30},
        {juce::TextButton::textColourOnId, 0xff212a30},
        {juce::TextEditor::textColourId, 0xff94aac2},
        {juce::TextEditor::backgroundColourId, 0xff29333f},
        {juce::TextEditor::highlightColourId, 0xff94aac2},
        {juce::TextEditor::highlightedTextColourId, 0xff29333f},
        {juce::TextEditor::outlineColourId, 0x1a94aac2},
        {juce::TextEditor::focusedOutlineColourId, 0x8094aac2},
        {FocusHighlighter::ringColourId, 0xff6495ed},
        {FocusHighlighter::innerRingColourId, 0x00000000},
        {FocusHighlighter::outerRingColourId, 0x00000000},
        {juce::Label::textColourId, 0xfff5f5f5},
        {juce::ScrollBar::backgroundColourId, 0xff000000},
        {juce::ScrollBar::thumbColourId, 0xff333333},
        {juce::ScrollBar::trackColourId, 0xff7f7f7f},
        {juce::BubbleComponent::backgroundColourId, 0xff212a30},
        {juce::BubbleComponent::outlineColourId, 0xff000000},
        {juce::TooltipWindow::backgroundColourId, 0xff212a30},
        {juce::TooltipWindow::textColourId, 0xfff5f5f5},
        {juce::TooltipWindow::outlineColourId, 0x1a000000},
        {juce::PopupMenu::backgroundColourId, 0xff212a30},
        {juce::PopupMenu::textColourId, 0xfff0f8ff},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff4a5359},
        {juce::PopupMenu::highlightedTextColourId, 0xfff0f8ff},
        {PathButton::iconColourId, 0x80f5f5f5},
        {PathButton::iconHighlightedColourId, 0xfff5f5f5},
        {PathButton::backgroundColourId, 0x00000000},
        {PathButton::backgroundHighlightedColourId, 0x00000000},
        {PathButton::iconOnColourId, 0x80f5f5f5},
        {PathButton::iconOnHighlightedColourId, 0xfff5f5f5},
        {PathButton::backgroundOnColourId, 0x00000000},
        {PathButton::backgroundOnHighlightedColourId, 0x00000000},
        {0x2000300, 0xcc000000},
        {0x2000301, 0x00000000},
        {0x2000302, 0x00000000},
        {juce::CodeEditorComponent::backgroundColourId, 0xff212a30},
        {juce::CodeEditorComponent::highlightColourId, 0xff6495ed},
        {juce::CodeEditorComponent::defaultTextColourId, 0xffffffff},
        {juce::CodeEditorComponent::lineNumberBackgroundId, 0xff212a30},
        {juce::CodeEditorComponent::lineNumberTextId, 0xff6495ed},
    };
    // Fixing the count at 48 makes adding or removing a row fail to compile until the count is
    // updated.
    static_assert (std::size (table) == 48);
    for (const auto& [id, argb] : table)
    {
        // Each id must be set explicitly, not just resolved through a fallback, and must hold
        // exactly the listed value.
        EXPECT_TRUE (lf.isColourSpecified (id)) << std::hex << id;
        EXPECT_EQ (lf.findColour (id).getARGB(), argb) << std::hex << id;
    }

    // Ids outside the table keep the framework's dark scheme.
    EXPECT_EQ (lf.findColour (juce::ToggleButton::tickColourId),
               juce::LookAndFeel_V4().findColour (juce::ToggleButton::tickColourId));
}
} // namespace
