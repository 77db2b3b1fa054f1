/*
 * Supplies the application's drawing: the constructor fills the colour table that framework and
 * toolkit widgets look up, and the draw overrides paint buttons, switch toggles, the window frame,
 * title bar and window buttons, progress bars and modal panels from the class's colours and
 * Palette. All text goes through getFont, which scales the toolkit's weighted font by fontScale,
 * so every height passed in here is a height before that scale. The window pieces work as a set:
 * createDocumentWindowButton makes the buttons that positionDocumentWindowButtons places, and
 * drawResizableFrame paints the border in the same title-bar, sidebar and page colours that
 * MainComponent paints inside it, so the three bands run out to the window's edges.
 */
#include "app/GUI_LookAndFeel.h"

#include "app/OS_DocumentWindowButton.h"
#include "app/Palette.h"
#include "toolkit/IOSToggle.h"
#include "toolkit/IconPath.h"
#include "toolkit/PathButton.h"
#include "toolkit/ToolkitColours.h"

// The shared colours are statics so that other files can read them as well; MainComponent, for
// one, takes modalTitleColour for the sign-in form's header.
const juce::Colour GUI_LookAndFeel::titleBarColour{0xff252f3a};
const juce::Colour GUI_LookAndFeel::titleTextColour{0xff9ca0aa};
const juce::Colour GUI_LookAndFeel::accent{0xff01e789};
const juce::Colour GUI_LookAndFeel::toggleTrack{0xff0a0d10};
const juce::Colour GUI_LookAndFeel::defaultButtonText{0xff242a3a};
const juce::Colour GUI_LookAndFeel::modalTitleColour{0xffb5b7c4};

namespace
{
// Keeps a width or height from going below zero. A negative progress value, for example, would
// otherwise give the fill rectangle a negative width.
float max0 (float v)
{
    return juce::jmax (0.0f, v);
}

// Disabled switches keep their hue and saturation and lose most of their brightness.
juce::Colour toggleForm (juce::Colour c, const juce::Button& button)
{
    return button.isEnabled() ? c : Talmo::disabledForm (c, 1.0f, 0.375f);
}

// Builds one filled outline from the line segments, each thickness wide. The coordinates are in
// the 0..1 units that every window-button shape in this file uses.
juce::Path makeLines (std::initializer_list<juce::Line<float>> lines, float thickness)
{
    juce::Path p;
    for (const auto& line : lines)
        p.addLineSegment (line, thickness);
    return p;
}

// Returns the border of a unit square as a filled shape of the given thickness. The maximise
// button uses it as its first shape.
juce::Path makeStrokedSquare (float thickness)
{
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    juce::Path stroked;
    juce::PathStrokeType (thickness).createStrokedPath (stroked, square);
    return stroked;
}

// The square with a second, offset square's visible corner behind it: the "restore" symbol.
juce::Path makeRestoreShape()
{
    juce::Path outline;
    outline.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    // The back square is offset by 0.3 up and to the right. Its path starts on the front square's
    // top edge and ends on its right edge, so only the part outside the front square is drawn. The
    // whole shape spans 0..1.3 across and -0.3..1.0 down.
    outline.startNewSubPath (0.3f, 0.0f);
    outline.lineTo (0.3f, -0.3f);
    outline.lineTo (1.3f, -0.3f);
    outline.lineTo (1.3f, 0.7f);
    outline.lineTo (1.0f, 0.7f);
    juce::Path stroked;
    juce::PathStrokeType (0.156f).createStrokedPath (stroked, outline);
    return stroked;
}
} // namespace

// Every colour a component needs is set here, so components that use this look-and-feel need no
// colours of their own.
GUI_LookAndFeel::GUI_LookAndFeel()
{
    using Talmo::PathButton;
    const juce::Colour iconOff (0xff888888);
    const juce::Colour iconOn (0xff444444);

    setColour (juce::ResizableWindow::backgroundColourId, titleBarColour);
    // Plain and toggled text buttons share one fill colour, so a toggled text button looks the
    // same as any other.
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff27313c));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff27313c));
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::text);
    setColour (juce::Label::textColourId, Palette::text);
    // A path button's "on" background is the colour of its "off" icon. The highlighted states are
    // derived from the base colours through darker() and brighter().
    setColour (PathButton::iconColourId, iconOff);
    setColour (PathButton::iconHighlightedColourId, juce::Colour (0xffdddddd));
    setColour (PathButton::iconOnColourId, iconOn);
    setColour (PathButton::iconOnHighlightedColourId, iconOn.darker (0.4f));
    setColour (PathButton::backgroundOnColourId, iconOff);
    setColour (PathButton::backgroundOnHighlightedColourId, iconOff.brighter (0.4f));
    setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff4284ff));
    setColour (juce::ScrollBar::thumbColourId, Palette::scrollBarThumb);
    setColour (juce::ScrollBar::trackColourId, Palette::scrollBarThumb.brighter (0.4f));
    setColour (juce::ScrollBar::backgroundColourId, Palette::scrollBarBackground);
    setColour (juce::PopupMenu::backgroundColourId, Palette::contentBackground);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    // A highlighted menu row uses the menu background moved 20% of the way toward the text colour.
    setColour (juce::PopupMenu::highlightedBackgroundColourId,
               Palette::contentBackground.interpolatedWith (Palette::text, 0.2f));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::text);
}

GUI_LookAndFeel::~GUI_LookAndFeel() = default;

//==============================================================================
juce::Font GUI_LookAndFeel::getFont (int weight, float height)
{
    // Every text height passes through this scale. The 13-high button font, for example, comes out
    // at 13 x 1.10315, about 14.34.
    return Talmo::LookAndFeel::getFont (weight, height * fontScale);
}

juce::Font GUI_LookAndFeel::getFontFor (juce::Component& component, int weight, float height)
{
    // dynamic_cast finds out whether the component's own look-and-feel offers fonts by weight. If
    // it does not, only the height is kept and the weight is dropped.
    if (auto* weighted = dynamic_cast<Talmo::WeightedFontLookAndFeel*> (&component.getLookAndFeel()))
        return weighted->getFontForWeight (weight, height);
    return juce::Font (height);
}

juce::Font GUI_LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getFont (500, 13.0f);
}

bool GUI_LookAndFeel::wantsKeyboardFocus()
{
    return true;
}

//==============================================================================
void GUI_LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour, bool isMouseOver, bool isButtonDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // On hover or press the colour is painted twice: first at half its alpha, then at full alpha
    // on top. An opaque colour looks unchanged, but a translucent one thickens. At alpha 0.4 the
    // two passes give 1 - 0.8 x 0.6 = 0.52.
    if (isMouseOver || isButtonDown)
    {
        g.setColour (backgroundColour.withMultipliedAlpha (0.5f));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (bounds, 4.0f);
}

void GUI_LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // An IOSToggle supplies its own position value, while a plain toggle jumps between 0 and 1.
    // The knob geometry below assumes the value lies between 0 and 1.
    const float pos = [&]
    {
        if (auto* toggle = dynamic_cast<Talmo::IOSToggle*> (&button))
            return toggle->position;
        return button.getToggleState() ? 1.0f : 0.0f;
    }();

    const auto b = button.getLocalBounds().toFloat();
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // The 34 x 17 track is right-aligned and vertically centred. With w = 100 it spans x 66..100.
    // When the button is narrower than 34, the track reaches past the button's left edge.
    const juce::Rectangle<float> track (x + w - 17.0f - juce::jmin (w, 34.0f) / 2.0f, y + h / 2.0f - 8.5f, 34.0f,
                                        17.0f);
    g.setColour (toggleForm (toggleTrack, button));
    g.fillRoundedRectangle (track, 8.5f);

    // At position 0 the knob is the sidebar colour taken 60% toward the text colour. It then moves
    // fully toward the accent as the position reaches 1.
    const auto knob = Palette::sidebarBackground.interpolatedWith (Palette::text, 0.6f).interpolatedWith (accent, pos);
    g.setColour (toggleForm (knob, button));
    // The knob is 13 across with a 2-pixel inset, so it travels 34 - 13 - 2 x 2 = 17 pixels. At 0
    // it sits at the left end, at 1 at the right end.
    g.fillEllipse (track.getX() + 2.0f + 17.0f * pos, track.getY() + 2.0f, 13.0f, 13.0f);

    if (button.getButtonText().isNotEmpty())
    {
        g.setColour (toggleForm (Palette::text, button));
        g.setFont (getFont (500, 13.6f));
        // The label gets the width that is left after 46 pixels are kept free for the switch. A
        // button 46 wide or narrower gets an empty label area.
        const auto area = button.getLocalBounds().withWidth (juce::jmax (button.getWidth(), 46) - 46);
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centredLeft, 10);
    }
}

//==============================================================================
void GUI_LookAndFeel::drawCornerResizer (juce::Graphics&, int, int, bool, bool) {}

void GUI_LookAndFeel::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    // Subtracting the inner area leaves only the border ring, so the bands painted below never
    // cover the window's content.
    juce::RectangleList<int> frame (juce::Rectangle<int> (0, 0, w, h));
    frame.subtract (juce::Rectangle<int>::leftTopRightBottom (border.getLeft(), border.getTop(), w - border.getRight(),
                                                              h - border.getBottom()));

    // The bands split at the same places as the content inside: the title band ends 26 below the
    // border, and the sidebar band ends 168 past the left border. With a 4-pixel border, for
    // example, the title band covers y 0..30.
    const int titleBottom = border.getTop() + titleBarHeight;
    const int sidebarRight = border.getLeft() + sidebarWidth;
    const std::pair<juce::Rectangle<int>, juce::Colour> parts[] = {
        {{0, 0, w, titleBottom}, titleBarColour},
        {juce::Rectangle<int>::leftTopRightBottom (0, titleBottom, sidebarRight, h), Palette::sidebarBackground},
        {juce::Rectangle<int>::leftTopRightBottom (sidebarRight, titleBottom, w, h), Palette::contentBackground},
    };
    for (const auto& [area, colour] : parts)
    {
        auto part = frame;
        part.clipTo (area);
        g.setColour (colour);
        g.fillRectList (part);
    }
}

void GUI_LookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                  int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                  bool drawTitleTextOnLeft)
{
    // Only windows whose name has this prefix get the flat bar. Any other window is handed to the
    // framework's drawing unchanged.
    if (!window.getName().startsWith ("Talmo Nimbra"))
    {
        juce::LookAndFeel_V4::drawDocumentWindowTitleBar (window, g, w, h, titleSpaceX, titleSpaceW, icon,
                                                          drawTitleTextOnLeft);
        return;
    }

    g.setColour (titleBarColour);
    g.fillRect (0, 0, w, h);
    g.setFont (getFont (500, 14.0f));
    g.setColour (titleTextColour);
    // The name is centred across the full width. titleSpaceX, titleSpaceW and the icon are
    // ignored.
    g.drawText (window.getName(), 0, 0, w, h, juce::Justification::centred, false);
}

juce::Button* GUI_LookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Shapes are given in unit coordinates, and each button receives two paths. Minimise and close
    // pass the same shape twice, while maximise passes the square and then the restore shape.
    // Close gets its own colour; the other two share white at 20% alpha.
    const auto faint = juce::Colours::white.withAlpha (0.2f);
    switch (buttonType)
    {
        case juce::DocumentWindow::minimiseButton:
        {
            const auto line = makeLines ({{0.0f, 0.5f, 1.0f, 0.5f}}, 0.12f);
            return new OS_DocumentWindowButton ("minimise", faint, line, line);
        }
        case juce::DocumentWindow::maximiseButton:
            return new OS_DocumentWindowButton ("maximise", faint, makeStrokedSquare (0.12f), makeRestoreShape());
        case juce::DocumentWindow::closeButton:
        {
            const auto cross = makeLines ({{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}}, 0.12f);
            return new OS_DocumentWindowButton ("close", juce::Colour (0xffff0000), cross, cross);
        }
        default:
            return nullptr;
    }
}

void GUI_LookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow& window, int titleBarX, int titleBarY,
                                                     int titleBarW, int, juce::Button* minimiseButton,
                                                     juce::Button* maximiseButton, juce::Button* closeButton,
                                                     bool positionTitleBarButtonsOnLeft)
{
    const auto border = window.getBorderThickness();
    // The buttons are placed against the window's outer edge rather than the title-bar area: the
    // border thickness is added back. With titleBarX 4, titleBarW 1000 and a 4-pixel border, close
    // lands at x 964, maximise at 920 and minimise at 876.
    const int y = titleBarY - border.getTop();
    int x = positionTitleBarButtonsOnLeft ? titleBarX - border.getLeft()
                                          : titleBarX + titleBarW + border.getRight() - windowButtonWidth;
    const int step = positionTitleBarButtonsOnLeft ? windowButtonWidth : -windowButtonWidth;

    // Close is always outermost. On the right the order inward is maximise, then minimise; on the
    // left it is minimise, then maximise. A null button is skipped and leaves no gap.
    juce::Button* const order[] = {closeButton, positionTitleBarButtonsOnLeft ? minimiseButton : maximiseButton,
                                   positionTitleBarButtonsOnLeft ? maximiseButton : minimiseButton};
    for (auto* button : order)
    {
        if (button == nullptr)
            continue;
        button->setBounds (x, y, windowButtonWidth, windowButtonHeight);
        x += step;
    }
}

//==============================================================================
void GUI_LookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                                       const juce::String& textToShow)
{
    const auto w = (float) width, h = (float) height;
    g.setColour (Palette::sidebarBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (accent);
    // The fill width is proportional to progress. A progress of 0.25 on a 400-wide bar fills 100
    // pixels, and a negative progress gives no fill.
    g.fillRoundedRectangle (0.0f, 0.0f, max0 (w * (float) progress), h, 4.0f);

    g.setFont (getFont (500, 14.0f));
    g.setColour (juce::Colours::white);
    g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
}

void GUI_LookAndFeel::drawModalBackground (juce::Graphics& g, Talmo::Modal& modal, float cornerRadius)
{
    const auto b = modal.getLocalBounds().toFloat();
    // The final true makes this a radial gradient centred on the top-left corner. It reaches the
    // page colour 331.5 pixels along each axis, a radius of about 469.
    g.setGradientFill (juce::ColourGradient (Palette::glow, b.getX(), b.getY(), Palette::contentBackground,
                                             b.getX() + 331.5f, b.getY() + 331.5f, true));
    g.fillRoundedRectangle (b, cornerRadius);

    auto font = getPopupMenuFont();
    font.setHeight (35.0f);
    g.setFont (font);
    g.setColour (modalTitleColour);
    // The name is drawn as the panel's title, centred in a band 100 high at the top.
    g.drawText (modal.getName(), b.withHeight (100.0f), juce::Justification::centred, false);
}

void GUI_LookAndFeel::drawModalButton (juce::Graphics& g, juce::Button& button, bool isHighlighted, bool,
                                       const juce::String& icon)
{
    auto* modal = button.findParentComponentOfClass<Talmo::Modal>();
    // The modal's corner radius is used only for the focus ring; the fill always uses 4. A button
    // outside a modal gets a radius of 6.
    const auto radius = modal != nullptr ? modal->wrapper.cornerRadius : 6.0f;
    const bool enabled = button.isEnabled();
    // A button counts as default only when it carries the "defaultButton" property. A missing
    // property reads as false.
    const bool isDefault = button.getProperties().getWithDefault ("defaultButton", false);

    auto c = isDefault ? accent : juce::Colours::black.withAlpha (0.2f);
    // Highlighting applies only to enabled buttons, and the disabled form is applied last. A
    // disabled default button therefore shows the disabled accent and never a highlight.
    if (isHighlighted && enabled)
        c = c.contrasting (0.1f);
    if (!enabled)
        c = Talmo::disabledForm (c);

    const auto b = button.getLocalBounds().toFloat();
    g.setColour (c);
    g.fillRoundedRectangle (b, 4.0f);

    if (button.hasKeyboardFocus (false))
    {
        g.setColour (c.contrasting (0.5f));
        // The ring is inset by 1 and stroked 2 wide, so it stays inside the button's bounds.
        g.drawRoundedRectangle (1.0f, 1.0f, b.getWidth() - 2.0f, b.getHeight() - 2.0f, radius, 2.0f);
    }

    // The icon and text are centred together as one group. With h = 40 the font is 20 high and the
    // icon slot 20 wide; text 60 wide makes a group of 80, which starts at x 60 in a 200-wide
    // button. The text is right-justified inside the group's rectangle, so it sits after the icon
    // slot, while the icon itself fills 0.7 of the slot.
    const auto h = b.getHeight();
    const auto font = getFont (400, h * 0.5f);
    const auto iconW = icon.isNotEmpty() ? h * 0.5f : 0.0f;
    const auto group = font.getStringWidthFloat (button.getButtonText()) + iconW;
    const auto gx = b.getX() + (b.getWidth() - group) / 2.0f;

    const auto text = isDefault ? defaultButtonText : Palette::text;
    g.setColour (enabled ? text : Talmo::disabledForm (text));
    if (icon.isNotEmpty())
        g.fillPath (Talmo::getIconPath (icon, {gx, b.getY(), max0 (0.7f * iconW), max0 (h)},
                                        juce::RectanglePlacement (0), 0.0f));
    g.setFont (font);
    g.drawText (button.getButtonText(), juce::Rectangle<float> (gx, b.getY(), max0 (group), max0 (h)),
                juce::Justification::centredRight, false);
}
