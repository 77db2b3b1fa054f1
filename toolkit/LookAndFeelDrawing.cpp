// The drawing half of the toolkit's look-and-feel (fonts, colours and policy are in LookAndFeel.cpp).
#include "DesktopDropshadow.h"
#include "IOSToggle.h"
#include "IconPath.h"
#include "LookAndFeel.h"
#include "Shapes.h"
#include "TextEditorEx.h"
#include "ToolkitColours.h"
#include "core/platform/ImageEffects.h"

namespace Talmo
{
namespace
{
// The fill of an enabled modal button marked with the "defaultButton" property.
const juce::Colour defaultButtonColour (0xfffc8152);

// Keeps shrunk widths and heights from going negative on tiny components.
float max0 (float v)
{
    return juce::jmax (0.0f, v);
}

// The three small shapes are thick polylines turned into outlines, so they fill like glyphs.
juce::Path outlineOf (std::initializer_list<juce::Point<float>> points, float thickness)
{
    // The first point starts the subpath and each later point adds a segment. The stroke uses
    // mitered joints and rounded ends, and an empty list gives an empty outline.
    juce::Path line;
    bool first = true;
    for (auto p : points)
    {
        if (first)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
        first = false;
    }
    juce::Path outline;
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, line);
    return outline;
}

// A downward chevron, 448 wide, in a 512 square.
const juce::Path& downChevron()
{
    // Built once on first use and shared. Callers scale the 512 square to the font's ascent.
    static const auto path = outlineOf ({{40.0f, 160.0f}, {224.0f, 344.0f}, {408.0f, 160.0f}}, 72.0f);
    return path;
}

// A tick in a 512 square.
const juce::Path& tick()
{
    static const auto path = outlineOf ({{64.0f, 280.0f}, {192.0f, 408.0f}, {448.0f, 152.0f}}, 72.0f);
    return path;
}

// A right-pointing chevron, 256 wide, in a 512 square.
const juce::Path& rightChevron()
{
    static const auto path = outlineOf ({{64.0f, 96.0f}, {200.0f, 256.0f}, {64.0f, 416.0f}}, 64.0f);
    return path;
}

// The maker's mark for the modal header: a ring around a T.
const juce::String& modalLogo()
{
    // An inline icon string, cached by its name, so the document is parsed only on a cache miss.
    static const juce::String logo =
        "inline:modal-talmo-logo/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 800 800\">"
        "<path d=\"M400 0a400 400 0 1 1 0 800a400 400 0 1 1 0-800zM400 80a320 320 0 1 0 0 640a320 320 0 1 0 0-640z"
        "M210 220h380v100H450v290H350V320H210z\"/></svg>";
    return logo;
}
} // namespace

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                        bool isHighlighted, bool isDown)
{
    // Saturation rises to 1.3× with focus and drops to 0.9× without it, and a disabled button is
    // drawn at half alpha. Hover then contrasts by 0.05 and a press by 0.2.
    auto c = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                 .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    if (isHighlighted || isDown)
        c = c.contrasting (isDown ? 0.2f : 0.05f);

    g.setColour (c);
    // The "radius" property sets the corner radius, 2 px by default.
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(),
                            (float) (double) button.getProperties().getWithDefault ("radius", 2.0));
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto b = button.getLocalBounds().toFloat();
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // An IOSToggle supplies its own knob position. A plain toggle is at 0 or 1.
    const float pos = [&]
    {
        if (auto* toggle = dynamic_cast<IOSToggle*> (&button))
            return toggle->position;
        return button.getToggleState() ? 1.0f : 0.0f;
    }();
    // The track is 1.66 times the height: a 24 px toggle has a 39.84 px track.
    const auto m = max0 (1.66f * h);
    auto form = [&button] (juce::Colour c) { return formForEnablement (c, button); };

    // Blending by the square of the position keeps the track near the off colour until the knob is
    // well across: position 0.5 blends only 25%.
    g.setColour (form (button.findColour (IOSToggle::trackOffColourId))
                     .interpolatedWith (form (button.findColour (juce::ToggleButton::tickColourId)), pos * pos));
    g.fillRoundedRectangle (x, y, m, h, h / 2.0f);

    g.setColour (form (juce::Colours::lightgrey.interpolatedWith (juce::Colours::white, pos)));
    // The knob is inset 3 px and travels m - h, which is 15.84 px for h = 24.
    g.fillEllipse (x + (m - h) * pos + 3.0f, y + 3.0f, max0 (h - 6.0f), max0 (h - 6.0f));

    const auto knobOutline =
        form (button.findColour (IOSToggle::knobOutlineOffColourId))
            .interpolatedWith (form (button.findColour (IOSToggle::knobOutlineOnColourId)), pos * pos);
    if (!knobOutline.isTransparent())
    {
        g.setColour (knobOutline);
        // A 2 px ring just outside the knob. Both of its colours default to transparent, so it is
        // skipped unless a colour is set.
        g.drawEllipse (x + (m - h) * pos + 2.0f, y + 2.0f, max0 (h - 4.0f), max0 (h - 4.0f), 2.0f);
    }

    if (button.getButtonText().isNotEmpty())
    {
        g.setColour (form (button.findColour (juce::ToggleButton::textColourId)));
        g.setFont (getFont (juce::jmax (0.8f * h, 13.0f)));
        // The text starts 10 px past the track and keeps 2 px from the right edge. The font is 80%
        // of the height but never under 13, and the text may wrap to 10 lines.
        const int n = juce::roundToInt (m) + 10;
        g.drawFittedText (button.getButtonText(),
                          juce::Rectangle<int> ((int) x + n, (int) y, juce::jmax (0, (int) w - n - 2), (int) h),
                          juce::Justification::centredLeft, 10);
    }
}

//==============================================================================
void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto background = editor.findColour (juce::TextEditor::backgroundColourId);
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);

    // A TextEditorEx with hideBackground draws nothing here, not even the alert-window rule below.
    // Otherwise it uses its own corner radius and corners with no outline.
    if (auto* ex = dynamic_cast<TextEditorEx*> (&editor))
    {
        if (ex->hideBackground)
            return;
        fillRoundedRectangle (g, bounds, background, ex->cornerRadius, ex->corners, juce::Colours::transparentBlack,
                              0.0f);
    }
    else
    {
        g.setColour (background);
        g.fillRoundedRectangle (bounds, 5.0f);
    }

    // In an alert window the editor gets a 1 px bottom rule instead of an outline, because
    // drawTextEditorOutline returns early there.
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawHorizontalLine (height - 1, 0.0f, (float) width);
    }
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // No outline for editors with hideBackground, for editors in alert windows, or for disabled
    // editors.
    if (auto* ex = dynamic_cast<TextEditorEx*> (&editor); ex != nullptr && ex->hideBackground)
        return;
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr || !editor.isEnabled())
        return;

    // The "borderWidth" property sets the stroke, 1 px by default. Zero or less draws nothing.
    const auto bw = (float) (double) editor.getProperties().getWithDefault ("borderWidth", 1.0);
    if (bw <= 0.0f)
        return;

    const bool focused = editor.hasKeyboardFocus (true) && !editor.isReadOnly();
    g.setColour (
        editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    // The stroke is centred half its width in so it stays inside: with width 2 on a 100 px editor
    // it runs from 1 to 99.
    g.drawRoundedRectangle (bw / 2.0f, bw / 2.0f, max0 ((float) width - bw), max0 ((float) height - bw), 5.0f, bw);
}

//==============================================================================
void LookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                              const juce::Rectangle<float>& body)
{
    // The arrow's size is two thirds of the gap between tip and body: a body top of 50 and a tip
    // at y 35 give 10.
    const auto w = max0 (body.getWidth() - 1.0f), h = max0 (body.getHeight() - 1.0f), half = w / 2.0f;
    const auto above = tip.y < body.getY() ? (body.getY() - tip.y) * 2.0f / 3.0f : 0.0f;
    const auto below = tip.y > body.getBottom() ? (tip.y - body.getBottom()) * 2.0f / 3.0f : 0.0f;
    // When the tip is level with the body there is nothing to point up or down, so the framework
    // draws the bubble.
    if (above <= 0.1f && below <= 0.1f)
    {
        juce::LookAndFeel_V4::drawBubble (g, bubble, tip, body);
        return;
    }

    // The outline is built in body-local coordinates with 3 px corners. The arrow is centred on
    // the body's width, not on the tip's x.
    constexpr float r = 3.0f;
    juce::Path p;
    p.startNewSubPath (r, 0.0f);
    if (above > 0.1f)
    {
        p.lineTo (half - above, 0.0f);
        p.lineTo (half, -above);
        p.lineTo (half + above, 0.0f);
    }
    p.lineTo (w - r, 0.0f);
    p.quadraticTo (w, 0.0f, w, r);
    p.lineTo (w, h - r);
    p.quadraticTo (w, h, w - r, h);
    // After the early return, a bubble with no arrow on top always points down.
    if (above <= 0.1f)
    {
        p.lineTo (half + below, h);
        p.lineTo (half, h + below);
        p.lineTo (half - below, h);
    }
    p.lineTo (r, h);
    p.quadraticTo (0.0f, h, 0.0f, h - r);
    p.lineTo (0.0f, r);
    p.quadraticTo (0.0f, 0.0f, r, 0.0f);
    p.closeSubPath();
    // The half-pixel shift puts the 1 px stroke on pixel centres, which is why w and h were
    // reduced by 1.
    p.applyTransform (juce::AffineTransform::translation (body.getX() + 0.5f, body.getY() + 0.5f));

    g.setColour (bubble.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillPath (p);
    g.setColour (bubble.findColour (juce::BubbleComponent::outlineColourId));
    g.strokePath (p, juce::PathStrokeType (1.0f));
}

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto background = findColour (juce::PopupMenu::backgroundColourId);
    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    g.setColour (background.interpolatedWith (findColour (juce::PopupMenu::textColourId), 0.1f));
    // The border blends 10% toward the text colour and is inset half a pixel so the 1 px stroke
    // stays inside.
    g.drawRoundedRectangle (0.5f, 0.5f, max0 ((float) width - 1.0f), max0 ((float) height - 1.0f), 5.0f, 1.0f);
}

juce::Array<juce::Rectangle<int>>
LookAndFeel::layoutTabColumns (const juce::StringArray& columns, juce::Rectangle<int> area, int tabWidth,
                               const std::function<float (const juce::String&)>& widthOf)
{
    juce::Array<juce::Rectangle<int>> result;
    // A width of at least 1 keeps the rounding division from dividing by zero.
    tabWidth = juce::jmax (1, tabWidth);
    for (const auto& column : columns)
    {
        // Each column's rectangle starts at its position and runs to the right edge of the area.
        result.add (area);
        const int width = (int) std::ceil (widthOf (column));
        // The advance is rounded up to a whole number of tabs but never exceeds what is left. With
        // tab 50 and widths 70 and 120, the columns start at 0 and 100, and the next would start
        // at 250.
        const int advance = juce::jmin (area.getWidth(), (width + tabWidth - 1) / tabWidth * tabWidth);
        area.removeFromLeft (advance);
    }
    return result;
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& itemArea, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable* icon, const juce::Colour*)
{
    const auto bg = findColour (juce::PopupMenu::backgroundColourId);
    const auto txt = findColour (juce::PopupMenu::textColourId);
    const auto hiBg = findColour (juce::PopupMenu::highlightedBackgroundColourId);
    const auto hiTxt = findColour (juce::PopupMenu::highlightedTextColourId);
    const auto area = itemArea.toFloat();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        g.setColour (bg.interpolatedWith (hiTxt, 0.1f));
        // The separator is a 1.5 px line, vertically centred and indented 2h from each side.
        g.fillRect (juce::Rectangle<float> (x + 2.0f * h, y + h / 2.0f - 0.75f, max0 (w - 4.0f * h), 1.5f));
        return;
    }

    // The font is capped at h/1.3, so a 26 px row allows at most 20 px text.
    const auto hmax = h / 1.3f;
    auto font = getPopupMenuFont();
    if (font.getHeight() > hmax)
        font.setHeight (hmax);

    const auto w1 = max0 (w - 5.0f), x1 = x + 2.5f;
    // Ticked items keep the highlighted text colour even when not hovered.
    auto textColour = isTicked ? hiTxt : txt;
    if (isHighlighted && isActive)
    {
        g.setColour (hiBg);
        // The highlight is inset h/5.2 on each side, 5 px for h = 26.
        g.fillRoundedRectangle (x1 + 0.1923077f * h, y + 0.5f, max0 (w1 - 0.3846154f * h), max0 (h - 1.0f), 2.5f);
        textColour = hiTxt;
    }
    // Inactive items are drawn 30% of the way from the background toward the highlighted text
    // colour.
    g.setColour (isActive ? textColour : bg.interpolatedWith (hiTxt, 0.3f));
    g.setFont (font);

    const auto mg = juce::jmin (0.05f * w, 5.0f);
    // The icon column is as wide as the capped font height but no wider than the row. xt and rem
    // track where the text starts and how much width is left.
    const auto x2 = x1 + mg, avail = max0 (w1 - 2.0f * mg), iconW = juce::jmin (hmax, avail);
    auto xt = x2 + iconW, rem = avail - iconW;

    if (icon != nullptr)
    {
        icon->drawWithin (g, {x2, y, iconW, h},
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        // After a drawable icon, a gap of h/2.6 follows, limited to the width left.
        const auto step = juce::jmin (0.3846154f * h, rem);
        xt += step;
        rem -= step;
    }
    else if (isTicked && hasSubMenu)
    {
        const auto dd = 0.45f * iconW;
        // A ticked item with a submenu shows a dot, 45% of the icon column wide, instead of a
        // tick.
        g.fillEllipse (x2 + 0.275f * iconW, y + (h - dd) / 2.0f, dd, dd);
    }
    else if (isTicked)
    {
        const auto a = getPopupMenuFont().getAscent();
        // Scaling by a/640 makes the 512 square 0.8 times the ascent. The tick is placed from the
        // row's left edge x, not from x2.
        g.fillPath (tick(),
                    juce::AffineTransform::scale (a / 640.0f).translated (x + h - 0.9f * a, y + (h - a) * 2.0f / 3.0f));
    }

    if (hasSubMenu)
    {
        const auto a = getPopupMenuFont().getAscent();
        // The factor is 0.9/512, so the chevron's square is 0.9 times the ascent, placed near the
        // right end of the text area.
        g.fillPath (rightChevron(), juce::AffineTransform::scale (a * 0.0017578125f)
                                        .translated (xt + rem - a / 1.3f, y + (h - a) * 5.0f / 9.0f));
    }

    // Keeps a 3 px right margin, or all of the remaining width if that is less.
    rem -= juce::jmin (3.0f, rem);

    const int left = juce::roundToInt (xt), top = juce::roundToInt (y);
    const juce::Rectangle<int> textArea (left, top, juce::roundToInt (xt + rem) - left, juce::roundToInt (y + h) - top);
    if (text.containsChar ('\t'))
    {
        const auto columns = juce::StringArray::fromTokens (text, "\t", {});
        // Each tab stop is the width of ten spaces in the item font.
        const int tab = (int) std::ceil (font.getStringWidthFloat (juce::String::repeatedString (" ", 10)));
        const auto areas = layoutTabColumns (columns, textArea, tab,
                                             [&font] (const juce::String& s) { return font.getStringWidthFloat (s); });
        for (int i = 0; i < columns.size(); ++i)
            g.drawFittedText (columns[i], areas[i], juce::Justification::centredLeft, 1);
    }
    else
    {
        g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        // The shortcut is drawn at 75% size and 0.95 width, right-aligned in the same span as the
        // text.
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawText (shortcutKeyText, juce::Rectangle<float> (xt, y, rem, h), juce::Justification::centredRight, true);
    }
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    // A bold heading at 60% of the row height, inset 5 px on each side.
    g.setFont (getFontForWeight (700, 0.6f * (float) area.getHeight()));
    g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    g.drawText (
        sectionName,
        juce::Rectangle<int> (area.getX() + 5, area.getY(), juce::jmax (0, area.getWidth() - 10), area.getHeight()),
        juce::Justification::centredLeft, true);
}

int LookAndFeel::getMenuWindowFlags()
{
    return 0;
}

void LookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // A see-through window with a shadow window behind it only looks right with a compositing window manager;
    // without one a menu of its own window stays an opaque rectangle with no shadow. A menu inside a parent
    // component gets its shadow as a sibling, which works everywhere.
    if (window.isOnDesktop() && !juce::Desktop::canUseSemiTransparentWindows())
        return;
    // A non-opaque window lets the rounded corners show what is behind the menu.
    window.setOpaque (false);
    new DesktopDropshadow (window); // deletes itself with the window
}

bool LookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&)
{
    // Menus keep their own size whatever scale the target component has.
    return false;
}

int LookAndFeel::getPopupMenuBorderSize()
{
    return 2;
}

int LookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 10;
}

void LookAndFeel::drawPopupMenuColumnSeparatorWithOptions (juce::Graphics& g, const juce::Rectangle<int>& bounds,
                                                           const juce::PopupMenu::Options&)
{
    // Same 10% blend as the item separators, a 1.5 px line centred in the 4 px gap.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId)
                     .interpolatedWith (findColour (juce::PopupMenu::highlightedTextColourId), 0.1f));
    g.fillRect (juce::Rectangle<float> ((float) bounds.getX() + (float) bounds.getWidth() / 2.0f - 0.75f,
                                        (float) bounds.getY(), 1.5f, (float) bounds.getHeight()));
}

int LookAndFeel::getPopupMenuColumnSeparatorWidthWithOptions (const juce::PopupMenu::Options&)
{
    return 4;
}

//==============================================================================
void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    auto fill = formForEnablement (box.findColour (juce::ComboBox::backgroundColourId), box);
    auto line = formForEnablement (box.findColour (juce::ComboBox::outlineColourId), box);
    auto arrow = formForEnablement (box.findColour (juce::ComboBox::arrowColourId), box);
    // Hover darkens fill, outline and arrow together, and only on an enabled box.
    if (box.isMouseOver (true) && box.isEnabled())
    {
        fill = fill.darker (0.2f);
        line = line.darker (0.2f);
        arrow = arrow.darker (0.2f);
    }

    const auto& props = box.getProperties();
    // The "radius" property sets the corners, 3 px by default, and the outline is 1 px.
    fillRoundedRectangle (g, {0.0f, 0.0f, (float) width, (float) height}, fill,
                          (float) (double) props.getWithDefault ("radius", 3.0), allCorners, line, 1.0f);

    if ((bool) props.getWithDefault ("drawArrow", true))
    {
        const auto a = getComboBoxFont (box).getAscent();
        g.setColour (arrow);
        // The chevron's 512 square is scaled to the font ascent and starts 1.66 ascents from the
        // right: with an ascent of 10 and a width of 120 it spans 103.4 to 113.4.
        g.fillPath (downChevron(), juce::AffineTransform::scale (a / 512.0f)
                                       .translated ((float) width - 1.66f * a, ((float) height - a) / 2.0f));
    }
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto font = getComboBoxFont (box);
    auto bounds = box.getLocalBounds();
    if ((bool) box.getProperties().getWithDefault ("drawArrow", true))
        bounds.setWidth (juce::jmax (0, bounds.getWidth() - juce::roundToInt (1.66f * font.getAscent())));
    label.setBounds (bounds);
    label.setFont (font);
}

//==============================================================================
void LookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A combo box's label takes the box's text colour after the enablement adjustment, stored on
    // the label itself.
    if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
        label.setColour (juce::Label::textColourId,
                         formForEnablement (box->findColour (juce::ComboBox::textColourId), *box));

    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    if (!label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // A non-empty "altText" property is shown in place of the label's text, which stays
        // unchanged.
        const auto altText = label.getProperties().getWithDefault ("altText", juce::String()).toString();
        // As many lines as whole font heights fit in the area, with at least one.
        g.drawFittedText (altText.isNotEmpty() ? altText : label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                 bool isVertical, int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    const auto background = bar.findColour (juce::ScrollBar::backgroundColourId);
    // The track shows only under the mouse and when not transparent. Half the bar's thickness as
    // the radius makes it a pill.
    if ((isMouseOver || isMouseDown) && !background.isTransparent())
    {
        g.setColour (background);
        g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) height,
                                (float) (isVertical ? width : height) / 2.0f);
    }

    const auto thumb = isVertical ? juce::Rectangle<int> (x, thumbStart, width, thumbSize)
                                  : juce::Rectangle<int> (thumbStart, y, thumbSize, height);
    // A thumb as large as the bar means there is nothing to scroll, so no thumb is drawn.
    if (thumb == bar.getLocalBounds())
        return;

    const auto track = bar.findColour (juce::ScrollBar::trackColourId);
    // A pressed thumb takes the track colour, and hover blends it halfway there.
    g.setColour (
        isMouseDown
            ? track
            : bar.findColour (juce::ScrollBar::thumbColourId).interpolatedWith (track, isMouseOver ? 0.5f : 0.0f));

    const auto inset =
        (float) (double) bar.getProperties().getWithDefault ("inset", isMouseOver || isMouseDown ? 2.0 : 4.0);
    const auto t = thumb.toFloat();
    const juce::Rectangle<float> r (t.getX() + inset, t.getY() + inset, max0 (t.getWidth() - 2.0f * inset),
                                    max0 (t.getHeight() - 2.0f * inset));
    g.fillRoundedRectangle (r, (isVertical ? r.getWidth() : r.getHeight()) / 2.0f);
}

//==============================================================================
juce::AttributedString LookAndFeel::makeTooltipText (const juce::String& text, const juce::Font& font,
                                                     juce::Colour textColour, juce::Colour backgroundColour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto colour = textColour.interpolatedWith (backgroundColour, line.startsWith ("#") ? 0.5f : 0.0f);
        // Every '#' is removed, not just the leading one, and only a leading '#' dims the line.
        s.append (line.removeCharacters ("#") + "\n", font, colour);
    }
    return s;
}

juce::TextLayout LookAndFeel::layoutTooltipText (const juce::String& text)
{
    juce::TextLayout layout;
    // Lines wrap at 600 px.
    layout.createLayout (makeTooltipText (text, auxFonts[1], findColour (juce::TooltipWindow::textColourId),
                                          findColour (juce::TooltipWindow::backgroundColourId)),
                         600.0f);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto fh = auxFonts[1].getHeight();
    const auto layout = layoutTooltipText (text);
    // Padding adds 2.5 font heights to the height and 3.5 to the width: a font height of 12 and a
    // 200×30 layout give 242×60.
    const int h = (int) (2.5f * fh + layout.getHeight());
    const int w = (int) (layout.getWidth() + 3.5f * fh);

    // The tooltip opens away from the parent's centre. Past the centre it ends at the pointer,
    // otherwise it starts one font height right of it. Vertically the gap is a third of a font
    // height.
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w : (int) ((float) screenPos.x + fh);
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (int) (fh / 3.0f + (float) h)
                                                        : screenPos.y + (int) (fh / 3.0f);
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto fh = auxFonts[1].getHeight(), e = fh / 2.0f;
    const auto w = (float) width, h = (float) height;

    // A zero-sized image cannot be made, so empty tooltips skip the shadow. The shadow is a
    // half-alpha rounded rectangle inset by e and blurred with radius e.
    if (width > 0 && height > 0)
    {
        juce::Image shadow (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics sg (shadow);
            sg.setColour (juce::Colours::black.withAlpha (0.5f));
            sg.fillRoundedRectangle (e, e, max0 (w - fh), max0 (h - fh), 5.0f);
        }
        Fx::stackBlur (shadow, (int) e);
        g.drawImageAt (shadow, 0, 0);
    }

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    // The body is inset 1 + e and lifted fh/8, so more shadow shows below than above.
    g.fillRoundedRectangle (1.0f + e, 1.0f + e - fh / 8.0f, max0 (w - 2.0f * (1.0f + e)), max0 (h - 2.0f * (1.0f + e)),
                            5.0f);

    const auto outline = findColour (juce::TooltipWindow::outlineColourId);
    if (!outline.isTransparent())
    {
        const auto e2 = e + 0.6f;
        g.setColour (outline);
        g.drawRoundedRectangle (e2, e2 - fh / 8.0f, max0 (w - 2.0f * e2), max0 (h - 2.0f * e2), 5.0f, 1.2f);
    }

    const auto layout = layoutTooltipText (text);
    const auto lw = layout.getWidth(), lh = layout.getHeight();
    // The layout is rebuilt the same way getTooltipBounds measured it, centred and lifted with the
    // body.
    layout.draw (g, {(w - lw) / 2.0f, (h - lh) / 2.0f - fh / 8.0f, lw, lh});
}

//==============================================================================
void LookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                         const juce::String& columnName, int, int width, int height, bool isMouseOver,
                                         bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);
    // A press fills the header cell with the full highlight, hover at 62.5% alpha.
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    juce::Rectangle<int> area (width, height);
    area.reduce (4, 0);

    const int sorted = juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards;
    if ((columnFlags & sorted) != 0)
    {
        juce::Path arrow;
        // The triangle points up for forwards sorting and down for backwards. It fills a square
        // half the height wide, taken off the right of the text area and reduced by 2.
        arrow.addTriangle (0.0f, 0.0f, 0.5f,
                           (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0 ? -0.8f : 0.8f, 1.0f, 0.0f);
        g.setColour (juce::Colour (0x99000000));
        g.fillPath (arrow,
                    arrow.getTransformToScaleToFit (area.removeFromRight (height / 2).reduced (2).toFloat(), true));
    }

    g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));
    // The column name is drawn at half the header height.
    g.setFont (getFont (0.5f * (float) height));
    g.drawFittedText (columnName, area, juce::Justification::centredLeft, 1);
}

//==============================================================================
void LookAndFeel::drawModalBackground (juce::Graphics& g, Modal& modal, float cornerRadius)
{
    const auto b = modal.getLocalBounds().toFloat();
    g.setColour (modal.bodyColour);
    g.fillRoundedRectangle (b, cornerRadius);

    juce::Path header;
    // The header band is 100 px tall with only its top corners rounded, and the outline is drawn
    // over both at the end.
    header.addRoundedRectangle (0.0f, 0.0f, b.getWidth(), 100.0f, cornerRadius, cornerRadius, true, true, false, false);
    g.setColour (modal.headerColour);
    g.fillPath (header);

    // Logo (26 px), a gap of 10 and the title make one group centred in the header band.
    g.setColour (modal.headerColour.contrasting (0.66f));
    auto font = getPopupMenuFont();
    font.setHeight (35.0f);
    const auto title = modal.getName();
    // The group's width is the 26 px logo, a 10 px gap and the title, so its left edge is the
    // centred title position minus 18. For a width of 500 and a 200 px title, the logo sits at 132
    // and the title runs from 168 to 368.
    const auto lx = b.getX() - 18.0f + (b.getWidth() - font.getStringWidthFloat (title)) / 2.0f;
    // The logo is filled right away, so the cached path reference is used before any other request
    // for it. y 37 centres the 26 px logo in the 100 px band.
    g.fillPath (getIconPath (modalLogo(), {lx, 37.0f, 26.0f, 26.0f}, juce::RectanglePlacement (0), 0.0f));
    g.setFont (font);
    g.drawText (title, juce::Rectangle<float> (lx + 36.0f, b.getY(), b.getWidth(), 100.0f),
                juce::Justification::centredLeft, false);

    g.setColour (modal.outlineColour);
    g.drawRoundedRectangle (b, cornerRadius, 1.0f);
}

void LookAndFeel::drawModalButton (juce::Graphics& g, juce::Button& button, bool isHighlighted, bool,
                                   const juce::String& icon)
{
    // Modals draw only their own buttons this way; a stray one still gets a modal's default look.
    auto* modal = button.findParentComponentOfClass<Modal>();
    const auto body = modal != nullptr ? modal->bodyColour : juce::Colour (0xff202730);
    const auto radius = modal != nullptr ? modal->wrapper.cornerRadius : 6.0f;
    const bool enabled = button.isEnabled();
    // Only an enabled default button gets the accent colour. The others use the body colour
    // brightened by 0.2, or by 0.1 when disabled.
    const bool isDefault = button.getProperties().getWithDefault ("defaultButton", false);

    auto base = enabled && isDefault ? defaultButtonColour : body.brighter (enabled ? 0.2f : 0.1f);
    if (isHighlighted && enabled)
        base = base.contrasting (0.1f);

    const auto b = button.getLocalBounds().toFloat();
    g.setColour (base);
    g.fillRoundedRectangle (b, radius);

    // The ring shows only when the button itself has focus: 2 px wide, inset 1 px.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (base.contrasting (0.5f));
        g.drawRoundedRectangle (1.0f, 1.0f, b.getWidth() - 2.0f, b.getHeight() - 2.0f, radius, 2.0f);
    }

    const auto& font = auxFonts[0];
    // The icon column is half the button height and the icon is fitted into 70% of it. Icon and
    // text are centred as one group, with the text right-aligned so it follows the icon. Example:
    // height 40, text 60 and width 200 give gx 60 and text ending at 140.
    const auto iconW = icon.isNotEmpty() ? b.getHeight() / 2.0f : 0.0f;
    const auto group = font.getStringWidthFloat (button.getButtonText()) + iconW;
    const auto gx = b.getX() + (b.getWidth() - group) / 2.0f;

    g.setColour (juce::Colour (0xff121214).withMultipliedAlpha (enabled ? 1.0f : 0.5f));
    if (icon.isNotEmpty())
        g.fillPath (getIconPath (icon, {gx, b.getY(), max0 (0.7f * iconW), max0 (b.getHeight())},
                                 juce::RectanglePlacement (0), 0.0f));
    g.setFont (font);
    g.drawText (button.getButtonText(), juce::Rectangle<float> (gx, b.getY(), max0 (group), max0 (b.getHeight())),
                juce::Justification::centredRight, false);
}

} // namespace Talmo
