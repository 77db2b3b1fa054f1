// The application's look-and-feel: fonts, the window frame, title bar and its buttons, the toggle, button and
// progress-bar drawing and the modal panel's buttons, probed in painted images.
#include <gtest/gtest.h>

#include "PaintProbes.h"
#include "app/GUI_LookAndFeel.h"
#include "app/OS_DocumentWindowButton.h"
#include "app/Palette.h"
#include "toolkit/IOSToggle.h"
#include "toolkit/Modal.h"
#include "toolkit/ToolkitColours.h"

namespace
{
using Talmo::Test::boundsOfPixels;
using Talmo::Test::coloursClose;
using Talmo::Test::countColour;
using Talmo::Test::isClear;
using Talmo::Test::paintImage;
using Talmo::Test::snapshot;

// Expected colour of the toggle's knob when on, the progress fill and the default modal button's
// fill.
const juce::Colour accent (0xff01e789);
// Expected background of the application's own title bar, of `ResizableWindow::backgroundColourId`
// and of the frame's top band.
const juce::Colour titleBar (0xff252f3a);

// gtest builds a fresh fixture for each test, so no test sees another's changes to `lf`.
struct GUI_LookAndFeelTest : ::testing::Test
{
    GUI_LookAndFeel lf;
};

// A window whose border thickness the test chooses.
struct BorderedWindow : juce::DocumentWindow
{
    // Zero required buttons and `addToDesktop` false keep the window off the desktop. The border
    // value only feeds `getBorderThickness`.
    BorderedWindow (const juce::String& name, int border)
        : juce::DocumentWindow (name, juce::Colours::black, 0, false), thickness (border)
    {
    }
    // The same thickness applies on all four sides, so the title area starts at (border, border).
    juce::BorderSize<int> getBorderThickness() override { return juce::BorderSize<int> (thickness); }
    int thickness;
};

TEST_F (GUI_LookAndFeelTest, FontsAreTheToolkitsScaledOnceMore)
{
    // Every expected height is the requested size times `s` twice. For example, 10 × 1.10315 ×
    // 1.10315 ≈ 12.17, and 20 gives ≈ 24.34.
    constexpr float s = 1.10315f;
    juce::TextButton button;
    struct Case
    {
        juce::Font font;
        int weight;
        float height;
    };
    // The two text-button cases ask with button heights 40 and 10 but expect the same 13 × s × s,
    // so the button's height must not change its font.
    const Case cases[] = {
        {lf.getFont (400, 10.0f), 400, 12.17f},
        {lf.getFontForWeight (700, 20.0f), 700, 20.0f * s * s},
        {lf.getFont (12.0f), 500, 12.0f * s * s},    // the default weight goes through the same scaling
        {lf.getPopupMenuFont(), 500, 14.0f * s * s}, // so does every font the toolkit asks by weight
        {lf.getTextButtonFont (button, 40), 500, 13.0f * s * s},
        {lf.getTextButtonFont (button, 10), 500, 13.0f * s * s},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.font.getHeight(), c.height, 0.01f) << c.weight;
        // Pointer equality means each font must hold the very typeface object
        // `getTypefaceForWeight` returns for that weight. Calls without a weight are checked
        // against weight 500.
        EXPECT_EQ (c.font.getTypefacePtr(), lf.getTypefaceForWeight (c.weight)) << c.weight;
    }
    EXPECT_TRUE (lf.getFont (400, 10.0f).getTypefacePtr()->getName().startsWith ("Inter"));
    EXPECT_TRUE (lf.wantsKeyboardFocus());
}

TEST_F (GUI_LookAndFeelTest, ColourTableOverridesTheToolkits)
{
    struct Case
    {
        int id;
        juce::Colour colour;
    };
    // The raw hexadecimal IDs are used as they stand. Each row pairs an ID with the exact colour
    // `findColour` must return.
    const Case cases[] = {
        {juce::ResizableWindow::backgroundColourId, titleBar},
        {juce::TextButton::buttonColourId, juce::Colour (0xff27313c)},
        {juce::Label::textColourId, Palette::text},
        {0x3000305, juce::Colour (0xff444444).darker (0.4f)},
        {0x3000307, juce::Colour (0xff888888).brighter (0.4f)},
        {0x2000301, juce::Colours::transparentBlack},
        {juce::ScrollBar::trackColourId, Palette::scrollBarThumb.brighter (0.4f)},
        {juce::PopupMenu::backgroundColourId, Palette::contentBackground},
        {juce::PopupMenu::highlightedBackgroundColourId,
         Palette::contentBackground.interpolatedWith (Palette::text, 0.2f)},
    };
    // The ID is streamed in hex so a failure prints it in the same form as the table.
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id), c.colour) << std::hex << c.id;
}

TEST_F (GUI_LookAndFeelTest, WindowButtonsSitFlushTopRightAcrossTheBorder)
{
    std::unique_ptr<juce::Button> minimise (lf.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    std::unique_ptr<juce::Button> maximise (lf.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));
    std::unique_ptr<juce::Button> close (lf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getName(), "close");
    EXPECT_EQ (maximise->getName(), "maximise");
    EXPECT_EQ (minimise->getName(), "minimise");
    // Type 3 is none of the three button kinds and must give null. The `unique_ptr` deletes
    // anything returned anyway.
    EXPECT_EQ (std::unique_ptr<juce::Button> (lf.createDocumentWindowButton (3)), nullptr);

    struct Case
    {
        int border, titleX, titleY, titleW;
        bool onLeft;
        bool withMaximise;
        int closeX, maximiseX, minimiseX, y;
    };
    // Buttons are 44 wide, packed from the right: 1000 − 44 = 956, then 912 and 868. With border
    // 4, the title spans x 4 to 996, yet close still lands at 956 with y 0, reaching the window's
    // edge. Without maximise, minimise takes 912. On the left the order is close 0, minimise 44,
    // maximise 88.
    const Case cases[] = {
        {0, 0, 0, 1000, false, true, 956, 912, 868, 0},
        {4, 4, 4, 992, false, true, 956, 912, 868, 0},  // across the border, to the window's edge
        {0, 0, 0, 1000, false, false, 956, -1, 912, 0}, // a missing button leaves no gap
        {4, 4, 4, 992, true, true, 0, 88, 44, 0},
    };
    for (const auto& c : cases)
    {
        BorderedWindow window ("Talmo Nimbra 3.1.3", c.border);
        // Moving maximise to a marker rectangle makes its checked bounds come only from the call
        // below, not from an earlier case.
        maximise->setBounds (-1, -1, 1, 1);
        // The title bar height is 26, but the cases expect buttons 30 tall.
        lf.positionDocumentWindowButtons (window, c.titleX, c.titleY, c.titleW, 26, minimise.get(),
                                          c.withMaximise ? maximise.get() : nullptr, close.get(), c.onLeft);
        EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (c.closeX, c.y, 44, 30)) << c.border << c.onLeft;
        EXPECT_EQ (minimise->getBounds(), juce::Rectangle<int> (c.minimiseX, c.y, 44, 30)) << c.border << c.onLeft;
        if (c.withMaximise)
        {
            EXPECT_EQ (maximise->getBounds(), juce::Rectangle<int> (c.maximiseX, c.y, 44, 30)) << c.border;
        }
    }
}

TEST_F (GUI_LookAndFeelTest, ApplicationWindowWearsTheOwnTitleBarButtonsAndFrame)
{
    // The main window's set-up, off the desktop: the window asks this look-and-feel for its buttons and places
    // them through it.
    juce::DocumentWindow window ("Talmo Nimbra 3.1.3", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    window.setLookAndFeel (&lf);
    // The window's own title bar is required so the buttons come from `lf` instead of the
    // platform.
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (26);
    window.setResizable (true, false);
    // Bounds are set after the title bar settings, so the layout uses a 26 px bar in a 1000 × 600
    // window, matching the 956/912/868 positions above.
    window.setBounds (0, 0, 1000, 600);

    struct Case
    {
        juce::Button* button;
        const char* name;
        int x;
    };
    const Case cases[] = {
        {window.getCloseButton(), "close", 956},
        {window.getMaximiseButton(), "maximise", 912},
        {window.getMinimiseButton(), "minimise", 868},
    };
    for (const auto& c : cases)
    {
        // The cast proves the window holds `lf`'s button class, not the framework's default
        // buttons.
        ASSERT_NE (dynamic_cast<OS_DocumentWindowButton*> (c.button), nullptr) << c.name;
        EXPECT_EQ (c.button->getName(), c.name);
        EXPECT_EQ (c.button->getBounds(), juce::Rectangle<int> (c.x, 0, 44, 30)) << c.name;
    }

    // Passing true includes child components, so the buttons and frame appear in the image.
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (coloursClose (image.getPixelAt (300, 15), titleBar));                  // the title bar
    // x 1 lies in the left frame and y 300 lies well below the title bar, where the frame takes
    // the sidebar's colour. The right and bottom edges take the content colour.
    EXPECT_TRUE (coloursClose (image.getPixelAt (1, 300), Palette::sidebarBackground)); // the frame beside the sidebar
    EXPECT_TRUE (coloursClose (image.getPixelAt (998, 300), Palette::contentBackground));
    EXPECT_TRUE (coloursClose (image.getPixelAt (500, 598), Palette::contentBackground));
    // Detaches the window from `lf` before the end of the test.
    window.setLookAndFeel (nullptr);
}

TEST_F (GUI_LookAndFeelTest, OwnTitleBarOnlyForTheApplicationsWindows)
{
    // Paints only the title bar of a borderless window with the given name. It uses a 400 × 26
    // image, the whole width as title space, no icon, and centred (not left) text.
    auto titleBarOf = [&] (const juce::String& name)
    {
        BorderedWindow window (name, 0);
        return paintImage (400, 26,
                           [&] (juce::Graphics& g)
                           { lf.drawDocumentWindowTitleBar (window, g, 400, 26, 0, 400, nullptr, false); });
    };

    const auto own = titleBarOf ("Talmo Nimbra 3.1.3");
    EXPECT_TRUE (coloursClose (own.getPixelAt (2, 2), titleBar));
    const auto text =
        boundsOfPixels (own, own.getBounds(), [] (juce::Colour c) { return !coloursClose (c, titleBar, 8); });
    ASSERT_FALSE (text.isEmpty());
    // 400 / 2 = 200, so the text group must sit centred within 2 px.
    EXPECT_NEAR (text.getCentreX(), 200, 2); // centred
    // At least one text pixel must match the title grey within tolerance 6.
    EXPECT_GT (countColour (own, text, juce::Colour (0xff9ca0aa), 6), 0);

    // The framework's bar has another background and white text.
    for (const auto* name : {"Log window", "Talmo", " Talmo Nimbra"})
    {
        // A window with another name, part of the application's window name, or a leading space
        // still gets the framework's bar. Only the exact name gets the own bar.
        const auto other = titleBarOf (name);
        EXPECT_NE (other.getPixelAt (2, 2), own.getPixelAt (2, 2)) << name;
        EXPECT_GT (countColour (other, other.getBounds(), juce::Colours::white, 8), 0) << name;
    }
    // The own bar draws its text in grey, so no pixel may be near white.
    EXPECT_EQ (countColour (own, own.getBounds(), juce::Colours::white, 8), 0);
}

TEST_F (GUI_LookAndFeelTest, WindowButtonHoverFillAndDimmedShape)
{
    struct Case
    {
        int type;
        bool enabled, over, down;
        juce::Colour corner; // the fill under the mouse, or nothing
        // Pressed close: white at 0.6 over a 0.6 fill gives 0.6 + 0.6 × 0.4 = 0.84, ×255 = 214.
        // Disabled close: 0.6 × 255 = 153.
        int shapeAlpha;      // white at 0.6 over a 0.6 fill makes 0.84; -1: not probed (a thin line)
    };
    const auto none = juce::Colours::transparentBlack;
    // Close fills red on hover and red at 0.6 when pressed. Minimise fills white at 0.2 on hover.
    // Without hover the corner stays transparent.
    const Case cases[] = {
        {juce::DocumentWindow::closeButton, true, false, false, none, 255},
        {juce::DocumentWindow::closeButton, true, true, false, juce::Colour (0xffff0000), 255},
        {juce::DocumentWindow::closeButton, true, true, true, juce::Colour (0xffff0000).withAlpha (0.6f), 214},
        {juce::DocumentWindow::closeButton, false, false, false, none, 153},
        {juce::DocumentWindow::minimiseButton, true, true, false, juce::Colours::white.withAlpha (0.2f), -1},
    };
    for (const auto& c : cases)
    {
        // `createDocumentWindowButton` hands back a raw pointer. The `unique_ptr` owns it after
        // the cast.
        std::unique_ptr<OS_DocumentWindowButton> button (
            dynamic_cast<OS_DocumentWindowButton*> (lf.createDocumentWindowButton (c.type)));
        ASSERT_NE (button, nullptr);
        button->setBounds (0, 0, 44, 30);
        button->setEnabled (c.enabled);
        // `paintButton` is called with explicit over/down flags, so no real mouse state is needed.
        const auto image = paintImage (44, 30, [&] (juce::Graphics& g) { button->paintButton (g, c.over, c.down); });
        // (1, 1) lies outside the centred shape, so it shows only the fill.
        EXPECT_TRUE (coloursClose (image.getPixelAt (1, 1), c.corner)) << c.type << c.over << c.down;

        // The shape: white inside the middle 0.34 x height square (10.2 px), nothing of it outside.
        if (c.shapeAlpha >= 0)
        {
            // (22, 15) is the centre of the 44 × 30 button, inside the shape.
            EXPECT_NEAR (image.getPixelAt (22, 15).getAlpha(), c.shapeAlpha, 1) << c.type << c.over << c.down;
        }
        // Without hover there is no fill, so every non-clear pixel belongs to the shape. The 10.2
        // px square centred at (22, 15) spans about x 16.9–27.1 and y 9.9–20.1. The 12 × 12 box at
        // (16, 9) allows for anti-aliased edges.
        if (!c.over)
        {
            const auto shape = boundsOfPixels (image, image.getBounds(), [] (juce::Colour p) { return !isClear (p); });
            EXPECT_TRUE (juce::Rectangle<int> (16, 9, 12, 12).contains (shape)) << shape.toString();
        }
    }

    // A maximised window's button shows the other shape.
    std::unique_ptr<juce::Button> maximise (lf.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));
    auto* button = dynamic_cast<OS_DocumentWindowButton*> (maximise.get());
    button->setBounds (0, 0, 44, 30);
    const auto normal = paintImage (44, 30, [&] (juce::Graphics& g) { button->paintButton (g, false, false); });
    // The toggle state stands for a maximised window and must change the drawn shape.
    button->setToggleState (true, juce::dontSendNotification);
    const auto toggled = paintImage (44, 30, [&] (juce::Graphics& g) { button->paintButton (g, false, false); });
    EXPECT_FALSE (Talmo::Test::imagesEqual (normal, toggled));
    // The unmaximised shape's centre is clear, so that shape is an outline.
    EXPECT_TRUE (isClear (normal.getPixelAt (22, 15))); // a hollow square
}

TEST_F (GUI_LookAndFeelTest, FrameContinuesTitleBarSidebarAndPageArea)
{
    const juce::BorderSize<int> border (4);
    const auto image = paintImage (400, 300, [&] (juce::Graphics& g) { lf.drawResizableFrame (g, 400, 300, border); });
    struct Case
    {
        int x, y;
        juce::Colour colour;
    };
    // With border 4, rows 0–29 take the title bar colour; 30 = 4 + 26, the title bar height used
    // above. Below that, the frame takes the sidebar colour up to x 171 and the content colour
    // from x 172. (200, 100) inside the border stays untouched.
    const Case cases[] = {
        {1, 1, titleBar},
        {398, 29, titleBar},
        {1, 30, Palette::sidebarBackground},
        {171, 298, Palette::sidebarBackground},
        {172, 298, Palette::contentBackground},
        {398, 30, Palette::contentBackground},
        {200, 100, juce::Colours::transparentBlack},
    };
    for (const auto& c : cases)
        EXPECT_TRUE (coloursClose (image.getPixelAt (c.x, c.y), c.colour)) << c.x << "," << c.y;

    // The corner resizer must draw nothing at all.
    EXPECT_TRUE (Talmo::Test::imageIsClear (
        paintImage (20, 20, [&] (juce::Graphics& g) { lf.drawCornerResizer (g, 20, 20, true, true); })));
}

TEST_F (GUI_LookAndFeelTest, ToggleGeometryAndColours)
{
    juce::ToggleButton toggle ("Check for updates");
    toggle.setLookAndFeel (&lf);
    toggle.setBounds (0, 0, 200, 30);
    // The off knob is the sidebar colour moved 60 % toward the text colour.
    const auto offKnob = Palette::sidebarBackground.interpolatedWith (Palette::text, 0.6f);
    const juce::Colour track (0xff0a0d10);
    // Disabled parts are expected in `disabledForm` with these exact arguments.
    auto darkened = [] (juce::Colour c) { return Talmo::disabledForm (c, 1.0f, 0.375f); };

    struct Case
    {
        bool on, enabled;
        // Knob centres: 168 + 6.5 ≈ 174 when off, 185 + 6.5 ≈ 191 when on. Track probes sit on the
        // side the knob leaves: 196 when off, 171 when on.
        int knobCentreX;
        juce::Colour knob;
        int trackX;
        juce::Colour track;
        juce::Colour text;
    };
    // Track 34 x 17 at (166, 6.5); knob 13 across at x 168 (off) or 185 (on).
    const Case cases[] = {
        {false, true, 174, offKnob, 196, track, Palette::text},
        {true, true, 191, accent, 171, track, Palette::text},
        {true, false, 191, darkened (accent), 171, darkened (track), darkened (Palette::text)},
    };
    for (const auto& c : cases)
    {
        toggle.setToggleState (c.on, juce::dontSendNotification);
        toggle.setEnabled (c.enabled);
        const auto image = snapshot (toggle);
        EXPECT_TRUE (coloursClose (image.getPixelAt (c.knobCentreX, 15), c.knob)) << c.on << c.enabled;
        EXPECT_TRUE (coloursClose (image.getPixelAt (c.trackX, 15), c.track)) << c.on << c.enabled;
        // x 165 is just left of the track, which starts at 166. y 5 is just above its top at 6.5.
        EXPECT_TRUE (isClear (image.getPixelAt (165, 15)));
        EXPECT_TRUE (isClear (image.getPixelAt (183, 5))); // above the track

        // The text keeps to 0, 0, 154, 30, left-aligned.
        const auto text = boundsOfPixels (image, {0, 0, 166, 30}, [] (juce::Colour p) { return !isClear (p); });
        // The text is searched in x 0–166 but must end by 154, leaving a gap of at least 12 px
        // before the track.
        EXPECT_LE (text.getRight(), 154);
        EXPECT_LE (text.getX(), 2);
        EXPECT_GT (countColour (image, text, c.text, 6), 0) << c.on << c.enabled;
    }

    // The sliding toggle is drawn from its animated position.
    Talmo::IOSToggle sliding;
    sliding.setLookAndFeel (&lf);
    sliding.setBounds (0, 0, 200, 30);
    // At position 0.5 the knob sits at 168 + (185 − 168) × 0.5 = 176.5, centre ≈ 183. Its colour
    // is halfway between the off knob and the accent.
    sliding.position = 0.5f;
    EXPECT_TRUE (coloursClose (snapshot (sliding).getPixelAt (183, 15), offKnob.interpolatedWith (accent, 0.5f)));
    // Both toggles are detached from `lf` before the test ends.
    sliding.setLookAndFeel (nullptr);
    toggle.setLookAndFeel (nullptr);
}

TEST_F (GUI_LookAndFeelTest, ButtonBackgroundDoublesUnderTheMouse)
{
    juce::TextButton button;
    button.setSize (60, 20);
    // Red at alpha 0x80, about 0.5, so any extra layer shows in the result.
    const juce::Colour half (0x80ff0000);
    auto centreOf = [&] (bool over, bool down)
    {
        return paintImage (60, 20, [&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, half, over, down); })
            .getPixelAt (30, 10);
    };
    EXPECT_TRUE (coloursClose (centreOf (false, false), half));
    // Hover or press draws the colour again: a quarter-alpha layer under the half-alpha one. The
    // alpha is 1 − 0.75 × 0.5 = 0.625.
    const auto doubled = half.withMultipliedAlpha (0.5f).overlaidWith (half);
    EXPECT_TRUE (coloursClose (centreOf (true, false), doubled));
    EXPECT_TRUE (coloursClose (centreOf (false, true), doubled));
    // (0, 0) is cut off by the rounded corner and must stay clear.
    EXPECT_TRUE (isClear (
        paintImage (60, 20, [&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, half, false, false); })
            .getPixelAt (0, 0))); // rounded corners
}

TEST_F (GUI_LookAndFeelTest, ProgressBarFillAndTrack)
{
    // `ProgressBar` needs a reference to a `double`. The drawn progress comes from the argument to
    // `drawProgressBar` instead.
    double value = 0.0;
    juce::ProgressBar bar (value);
    struct Case
    {
        double progress;
        juce::Colour at50, at150;
    };
    // At 0.5 the fill ends at x 100, so x 50 is accent and x 150 is track. At 1.0 both are filled.
    // The busy value −1 draws no fill.
    const Case cases[] = {
        {0.5, accent, Palette::sidebarBackground},
        {1.0, accent, accent},
        {-1.0, Palette::sidebarBackground, Palette::sidebarBackground}, // the framework's "busy" value
    };
    for (const auto& c : cases)
    {
        const auto image =
            paintImage (200, 20, [&] (juce::Graphics& g) { lf.drawProgressBar (g, bar, 200, 20, c.progress, {}); });
        EXPECT_TRUE (coloursClose (image.getPixelAt (50, 10), c.at50)) << c.progress;
        EXPECT_TRUE (coloursClose (image.getPixelAt (150, 10), c.at150)) << c.progress;
        EXPECT_TRUE (isClear (image.getPixelAt (0, 0)));
    }
    const auto withText =
        paintImage (200, 20, [&] (juce::Graphics& g) { lf.drawProgressBar (g, bar, 200, 20, 0.0, "42%"); });
    // The "42%" text must show white pixels in the middle band, x 80–120.
    EXPECT_GT (countColour (withText, {80, 0, 40, 20}, juce::Colours::white, 10), 0);
}

// One row per role: whether the button is the default one, hovered or enabled, with the fill and
// text colours expected.
struct ModalButtonCase
{
    bool isDefault, highlighted, enabled;
    juce::Colour fill, text;
};

TEST_F (GUI_LookAndFeelTest, ModalButtonsFillAndTextByRole)
{
    Talmo::Modal modal;
    modal.setLookAndFeel (&lf);
    modal.setBounds (0, 0, 300, 200);
    juce::TextButton button ("Continue");
    modal.addAndMakeVisible (button);
    button.setBounds (0, 0, 160, 40);

    // A non-default button fills with black at 0.2 alpha.
    const auto other = juce::Colours::black.withAlpha (0.2f);
    const ModalButtonCase cases[] = {
        {true, false, true, accent, juce::Colour (0xff242a3a)},
        {true, true, true, accent.contrasting (0.1f), juce::Colour (0xff242a3a)},
        {false, false, true, other, Palette::text},
        {true, false, false, Talmo::disabledForm (accent), Talmo::disabledForm (juce::Colour (0xff242a3a))},
    };
    for (const auto& c : cases)
    {
        // The role is read from the button's `"defaultButton"` property.
        button.getProperties().set ("defaultButton", c.isDefault);
        button.setEnabled (c.enabled);
        const auto image =
            paintImage (160, 40, [&] (juce::Graphics& g) { lf.drawModalButton (g, button, c.highlighted, false, {}); });
        // (4, 20) sits at mid-height near the left edge, inside the fill and away from the text.
        EXPECT_TRUE (coloursClose (image.getPixelAt (4, 20), c.fill)) << c.isDefault << c.highlighted << c.enabled;
        EXPECT_TRUE (isClear (image.getPixelAt (0, 0)));

        // The text, in its colour over the fill, centred as one group.
        const auto textColour = c.fill.overlaidWith (c.text);
        // The text colour is composed over the fill because the non-default fill is translucent.
        // Pixels more than tolerance 12 away from the fill count as text.
        const auto text =
            boundsOfPixels (image, image.getBounds(), [&] (juce::Colour p) { return !coloursClose (p, c.fill, 12); });
        ASSERT_FALSE (text.isEmpty());
        // 160 / 2 = 80. The whole label must be centred within 3 px.
        EXPECT_NEAR (text.getCentreX(), 80, 3);
        EXPECT_GT (countColour (image, text, textColour, 6), 0) << c.isDefault << c.highlighted << c.enabled;
    }
    // The modal is detached from `lf` before the test ends.
    modal.setLookAndFeel (nullptr);
}

TEST_F (GUI_LookAndFeelTest, ModalBackgroundGlowsFromTheTopLeft)
{
    Talmo::Modal modal;
    modal.setName ("Setup");
    modal.setBounds (0, 0, 600, 400);
    // The modal is painted directly with 6.0 as the third argument, and the checks show (0, 0)
    // left clear.
    const auto image = paintImage (600, 400, [&] (juce::Graphics& g) { lf.drawModalBackground (g, modal, 6.0f); });
    // The glow colour appears near the top-left corner and fades to the content colour by the
    // bottom-right.
    EXPECT_TRUE (coloursClose (image.getPixelAt (3, 3), Palette::glow, 4));
    EXPECT_TRUE (coloursClose (image.getPixelAt (590, 390), Palette::contentBackground));
    EXPECT_TRUE (isClear (image.getPixelAt (0, 0)));
    // The modal's name is drawn in this grey. Its pixels are searched in the top 100 rows and must
    // centre near (300, 50).
    const auto title = boundsOfPixels (image, {0, 0, 600, 100},
                                       [] (juce::Colour p) { return coloursClose (p, juce::Colour (0xffb5b7c4), 8); });
    ASSERT_FALSE (title.isEmpty());
    EXPECT_NEAR (title.getCentreX(), 300, 3);
    EXPECT_NEAR (title.getCentreY(), 50, 6);
}

} // namespace
