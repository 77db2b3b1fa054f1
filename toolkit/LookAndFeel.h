#pragma once

#include <functional>

#include "Modal.h"
#include "WeightedFontLookAndFeel.h"

namespace Talmo
{

/** The toolkit's look-and-feel: the Inter typeface in five weights with metric adjustments per weight, the
    toolkit's colour table, the alpha of disabled controls, a keyboard-focus policy, and the drawing of the
    framework's widgets and of modal panels, much of it steered by component properties ("radius", "drawArrow",
    "altText", "inset", "borderWidth", "defaultButton"). The application's own look-and-feel derives from it. */
class LookAndFeel : public WeightedFontLookAndFeel, public Modal::LookAndFeelMethods
{
public:
    /** Adjustments applied to every font of one weight. */
    struct FontMetrics
    {
        float heightScale = 1.0f;
        float horizontalScale = 1.0f;
        float extraKerning = 0.0f;
    };

    /** Finds an embedded file's bytes by resource name, as EmbeddedResources::getNamedResource does. */
    using ResourceLookup = std::function<const char*(const char* resourceName, int& size)>;

    /** Loads the typefaces from the program's embedded resources. */
    LookAndFeel();

    /** Loads the typefaces through another lookup (a weight whose file is missing falls back to the default face). */
    explicit LookAndFeel (ResourceLookup lookup);

    ~LookAndFeel() override;

    //==============================================================================
    // Fonts

    /** The default text weight of the toolkit, medium, at this height. */
    juce::Font getFont (float height) override;

    /** Inter of this weight with the weight's metrics; an unknown weight gets the framework's default face. */
    juce::Font getFont (int weight, float height) override;

    /** The embedded typeface of the weight, else that of 400 (null when neither is registered). */
    juce::Typeface::Ptr getTypefaceForWeight (int weight);

    /** Fonts that name no particular face render in Inter Regular, or Inter Bold when bold. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    //==============================================================================
    // Policy

    /** Reserved for derived look-and-feels; the toolkit's answers false. */
    virtual bool isAlternative() { return false; }

    /** Whether the toolkit's focusable controls take part in keyboard focus: keyboardFocusQuery's answer, false
        when it is not set. */
    virtual bool wantsKeyboardFocus();

    virtual void clearTextCache();

    //==============================================================================
    // Drawing

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    int getMenuWindowFlags() override;
    void preparePopupMenuWindow (juce::Component& window) override;
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSize() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    void drawPopupMenuColumnSeparatorWithOptions (juce::Graphics&, const juce::Rectangle<int>& bounds,
                                                  const juce::PopupMenu::Options&) override;
    int getPopupMenuColumnSeparatorWidthWithOptions (const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    void drawModalBackground (juce::Graphics&, Modal&, float cornerRadius) override;

    /** A button of a modal's bottom row. A button outside any modal is drawn with a modal's default body colour
        and corner radius. */
    void drawModalButton (juce::Graphics&, juce::Button&, bool isHighlighted, bool isDown,
                          const juce::String& icon) override;

    //==============================================================================
    // Rules of the drawing, as plain functions

    /** The tooltip's text: one line per line of `text`, those beginning with '#' in a colour halfway between text
        and background, every '#' removed, each line ended by a line break. */
    static juce::AttributedString makeTooltipText (const juce::String& text, const juce::Font& font,
                                                   juce::Colour textColour, juce::Colour backgroundColour);

    /** Where the tab-separated columns of a pop-up item's text go inside `area`: each column starts where the
        previous one ended, rounded up to the next multiple of tabWidth, and no column reaches past the area. */
    static juce::Array<juce::Rectangle<int>>
    layoutTabColumns (const juce::StringArray& columns, juce::Rectangle<int> area, int tabWidth,
                      const std::function<float (const juce::String&)>& widthOf);

    //==============================================================================
    // Data

    std::function<bool()> keyboardFocusQuery;

    /** Emptied by clearTextCache; free for derived look-and-feels to keep laid-out texts in. */
    juce::HashMap<juce::String, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>> textCache;

    juce::HashMap<int, FontMetrics> fontMetrics;
    juce::HashMap<int, juce::Typeface::Ptr> typefaces;

    /** 0: text of modal buttons; 1: tooltips and slider pop-ups; 2: free for derived look-and-feels. */
    juce::Font auxFonts[3];

    /** Alpha of disabled controls (see updateAlphaForEnablement). */
    float disabledAlpha = 0.5f;

private:
    void loadFonts (const ResourceLookup& lookup);
    void registerTypeface (int weight, const void* data, size_t size);
    juce::TextLayout layoutTooltipText (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

} // namespace Talmo
