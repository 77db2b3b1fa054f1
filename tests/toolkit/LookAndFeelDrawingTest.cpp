// The look-and-feel's drawing, probed at computed points, and the rules it draws by.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/IOSToggle.h"
#include "toolkit/IconPath.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/Modal.h"
#include "toolkit/TextEditorEx.h"
#include "toolkit/ToolkitColours.h"

namespace
{
using Talmo::Test::coloursClose;
using Talmo::Test::isClear;
using Talmo::Test::paintImage;
using Talmo::Test::snapshot;

struct LookAndFeelDrawing : ::testing::Test
{
    Talmo::LookAndFeel lf;
    // Clearing the framework's typeface cache before each test keeps typefaces resolved by an
    // earlier test's look-and-feel from being reused, so font lookups here start from this
    // fixture's own lf.
    void SetUp() override { juce::Typeface::clearTypefaceCache(); }
};

TEST_F (LookAndFeelDrawing, ButtonBackgroundBySaturationEnablementAndState)
{
    juce::TextButton button;
    button.setSize (60, 20);
    const juce::Colour base (0xff4080c0);

    // Paints the whole 60 by 20 button and samples its centre, far enough from the rounded corners
    // that only the fill colour shows there.
    auto centreOf = [&] (bool highlighted, bool down)
    {
        return paintImage (60, 20,
                           [&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, base, highlighted, down); })
            .getPixelAt (30, 10);
    };

    // The expected fill is the base colour with its saturation scaled by 0.9; hover moves it 0.05
    // toward its contrasting colour and a press moves it 0.2, so the three states stay apart even
    // for a mid-grey base.
    const auto unfocused = base.withMultipliedSaturation (0.9f);
    EXPECT_TRUE (coloursClose (centreOf (false, false), unfocused));
    EXPECT_TRUE (coloursClose (centreOf (true, false), unfocused.contrasting (0.05f)));
    EXPECT_TRUE (coloursClose (centreOf (true, true), unfocused.contrasting (0.2f)));

    // Disabled halves the alpha of the unfocused fill; the tolerance of 3 absorbs the rounding of
    // 255 × 0.5.
    button.setEnabled (false);
    EXPECT_TRUE (coloursClose (centreOf (false, false), unfocused.withMultipliedAlpha (0.5f), 3));

    // "radius" rounds the corners; the default of 2 leaves the corner pixel partly covered.
    button.setEnabled (true);
    // With radius 8 the pixel at (1,1) falls outside the rounded corner and stays fully
    // transparent.
    button.getProperties().set ("radius", 8.0);
    EXPECT_TRUE (isClear (
        paintImage (60, 20, [&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, base, false, false); })
            .getPixelAt (1, 1)));
}

TEST_F (LookAndFeelDrawing, ToggleKnobAndTrackFollowThePosition)
{
    Talmo::IOSToggle toggle;
    toggle.setLookAndFeel (&lf);
    toggle.setSize (40, 20); // track 33.2 wide, knob 14 across
    const auto onTrack = lf.findColour (juce::ToggleButton::tickColourId);
    // The off-track colour is read by the raw id 0x2000300, which the toolkit's colour table
    // installs, while the on-track colour reuses the toggle button's tick colour.
    const auto offTrack = lf.findColour (0x2000300);

    struct Case
    {
        float position;
        int knobX;
        juce::Colour knob;
        int trackX;
        juce::Colour track;
    };
    // Each case pairs a position with where the knob and the uncovered track show: at 0 the knob
    // sits at x 10 and the track is sampled at 28, at 1 the knob is at 23 and the track is sampled
    // at 4.
    const Case cases[] = {
        {0.0f, 10, juce::Colours::lightgrey, 28, offTrack},
        {1.0f, 23, juce::Colours::white, 4, onTrack},
    };
    for (const auto& c : cases)
    {
        // The position is set directly before the snapshot, so drawing is checked at the two end
        // points without running any animation.
        toggle.position = c.position;
        const auto image = snapshot (toggle);
        EXPECT_TRUE (coloursClose (image.getPixelAt (c.knobX, 10), c.knob)) << c.position;
        EXPECT_TRUE (coloursClose (image.getPixelAt (c.trackX, 10), c.track, 3)) << c.position;
        EXPECT_TRUE (isClear (image.getPixelAt (36, 10))) << c.position; // no label, nothing beyond the track
    }

    toggle.setEnabled (false);
    toggle.position = 1.0f;
    // Disabled, the knob at the on position is drawn in Talmo::disabledForm of white instead of
    // plain white.
    EXPECT_TRUE (coloursClose (snapshot (toggle).getPixelAt (23, 10), Talmo::disabledForm (juce::Colours::white)));

    // A plain toggle button is drawn from its state.
    juce::ToggleButton plain;
    plain.setLookAndFeel (&lf);
    plain.setSize (40, 20);
    plain.setToggleState (true, juce::dontSendNotification);
    // A stock juce::ToggleButton has no position field; toggled on, its knob is expected at the
    // same x 23 in white, so the look-and-feel derives the knob place from the toggle state.
    EXPECT_TRUE (coloursClose (snapshot (plain).getPixelAt (23, 10), juce::Colours::white));
    plain.setLookAndFeel (nullptr);
    toggle.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, ComboArrowAndTextAreaFollowDrawArrow)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setBounds (0, 0, 200, 30);
    box.addItem ("Item", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);

    // The arrow strip is 1.66 times the combo font's ascent, rounded; resized() must run so the
    // label takes the remaining width, for example an ascent of 12 gives 19.92, rounded to 20,
    // leaving a label 180 wide.
    const auto ascent = lf.getComboBoxFont (box).getAscent();
    box.resized();
    EXPECT_EQ (label->getWidth(), 200 - juce::roundToInt (1.66f * ascent));

    const auto fill = lf.findColour (juce::ComboBox::backgroundColourId);
    // Counts pixels in the arrow strip, rows 5 to 24 and up to x 196, that differ from the combo
    // fill by more than 8; staying off the right edge and the top and bottom rows keeps the
    // outline out of the count.
    auto arrowArea = [&] (const juce::Image& image)
    {
        int arrowPixels = 0;
        for (int y = 5; y < 25; ++y)
            for (int x = 200 - (int) (1.66f * ascent); x < 197; ++x)
                if (!coloursClose (image.getPixelAt (x, y), fill, 8))
                    ++arrowPixels;
        return arrowPixels;
    };
    auto withArrow =
        paintImage (200, 30, [&] (juce::Graphics& g) { lf.drawComboBox (g, 200, 30, false, 0, 0, 0, 0, box); });
    EXPECT_GT (arrowArea (withArrow), 10);

    // Setting "drawArrow" to false removes the strip: after resized() the label covers the whole
    // box and the strip holds only fill.
    box.getProperties().set ("drawArrow", false);
    box.resized();
    EXPECT_EQ (label->getBounds(), box.getLocalBounds());
    auto without =
        paintImage (200, 30, [&] (juce::Graphics& g) { lf.drawComboBox (g, 200, 30, false, 0, 0, 0, 0, box); });
    EXPECT_EQ (arrowArea (without), 0);

    // Outline in the outline colour, corners rounded by "radius" (3 by default).
    EXPECT_LT (without.getPixelAt (0, 0).getAlpha(), 160);
    EXPECT_TRUE (coloursClose (without.getPixelAt (100, 0), lf.findColour (juce::ComboBox::outlineColourId), 3));
    box.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, LabelAltTextReplacesItsText)
{
    // Builds a fresh label on each call and sets "altText" only when alt is non-empty or for the
    // "with empty alt" text, so the comparisons can tell whether the property replaces what is
    // drawn.
    auto draw = [&] (const juce::String& text, const juce::String& alt)
    {
        juce::Label label;
        label.setLookAndFeel (&lf);
        label.setSize (120, 24);
        label.setText (text, juce::dontSendNotification);
        if (alt.isNotEmpty() || text == "with empty alt")
            label.getProperties().set ("altText", alt);
        auto image = snapshot (label);
        label.setLookAndFeel (nullptr);
        return image;
    };

    // Own text with alt "Shown" must render pixel for pixel like a label whose text is "Shown",
    // and differently from its own text.
    EXPECT_TRUE (Talmo::Test::imagesEqual (draw ("Own text", "Shown"), draw ("Shown", {})));
    EXPECT_FALSE (Talmo::Test::imagesEqual (draw ("Own text", "Shown"), draw ("Own text", {})));
    EXPECT_TRUE (Talmo::Test::imagesEqual (draw ("with empty alt", {}), draw ("with empty alt", "")));

    // Disabled: the text at half alpha.
    juce::Label label;
    label.setLookAndFeel (&lf);
    label.setSize (120, 24);
    // A row of bars gives columns of full coverage, so the brightest pixel reaches 255 when
    // enabled; disabled, the expected maximum is 255 × 0.5, about 128, within 2.
    label.setText ("||||||||||||||||", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    auto maxAlpha = [&]
    {
        const auto image = snapshot (label);
        int alpha = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 120; ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    };
    EXPECT_EQ (maxAlpha(), 255);
    label.setEnabled (false);
    EXPECT_NEAR (maxAlpha(), 128, 2);
    label.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, ScrollbarThumbInsetAndFullThumb)
{
    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&lf);
    bar.setSize (20, 200);
    const auto track = lf.findColour (juce::ScrollBar::trackColourId);
    const auto thumb = lf.findColour (juce::ScrollBar::thumbColourId);

    // Calls drawScrollbar for a vertical bar filling the 20 by 200 image; start and size are the
    // thumb's offset and length along the bar in pixels.
    auto draw = [&] (int start, int size, bool over, bool down)
    {
        return paintImage (20, 200,
                           [&] (juce::Graphics& g)
                           { lf.drawScrollbar (g, bar, 0, 0, 20, 200, true, start, size, over, down); });
    };

    // Idle: inset 4, no background; over: inset 2 with the black background behind it.
    auto idle = draw (50, 100, false, false);
    // With the thumb from y 50 to 150, x 3 lies inside the idle inset of 4, x 5 is on the thumb,
    // and (10,30) is above the thumb, all with no background.
    EXPECT_TRUE (isClear (idle.getPixelAt (3, 100)));
    EXPECT_TRUE (coloursClose (idle.getPixelAt (5, 100), thumb));
    EXPECT_TRUE (isClear (idle.getPixelAt (10, 30)));

    auto over = draw (50, 100, true, false);
    // Hovered, x 3 falls inside the thumb and shows the half-way mix of thumb and track colours,
    // while x 1 is outside the inset of 2 and shows the black background.
    EXPECT_TRUE (coloursClose (over.getPixelAt (3, 100), thumb.interpolatedWith (track, 0.5f)));
    EXPECT_TRUE (coloursClose (over.getPixelAt (1, 100), juce::Colours::black));

    auto down = draw (50, 100, true, true);
    // Pressed, the thumb centre takes the track colour.
    EXPECT_TRUE (coloursClose (down.getPixelAt (10, 100), track));

    // The "inset" property overrides the default: at 6, x 5 lies outside the thumb and only the
    // hovered background shows.
    bar.getProperties().set ("inset", 6.0);
    EXPECT_TRUE (coloursClose (draw (50, 100, true, false).getPixelAt (5, 100), juce::Colours::black));

    // A thumb as large as the bar is not drawn at all.
    EXPECT_TRUE (Talmo::Test::imageIsClear (draw (0, 200, false, false)));
    bar.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, EditorBackgroundAndOutline)
{
    // Paints the background and then the outline into a 100 by 30 image, so the outline lies over
    // the fill along the edges.
    auto drawEditor = [&] (juce::TextEditor& editor)
    {
        return paintImage (100, 30,
                           [&] (juce::Graphics& g)
                           {
                               lf.fillTextEditorBackground (g, 100, 30, editor);
                               lf.drawTextEditorOutline (g, 100, 30, editor);
                           });
    };
    const auto background = lf.findColour (juce::TextEditor::backgroundColourId);

    juce::TextEditor plain;
    plain.setLookAndFeel (&lf);
    auto image = drawEditor (plain);
    EXPECT_TRUE (coloursClose (image.getPixelAt (50, 15), background));
    // Tolerance 0 accepts any difference from the background on the top edge as the outline.
    EXPECT_FALSE (coloursClose (image.getPixelAt (50, 0), background, 0)); // the outline over the edge
    EXPECT_TRUE (isClear (image.getPixelAt (0, 0)));                       // radius 5

    // A "borderWidth" of 0 removes the outline, leaving the top edge in the background colour.
    plain.getProperties().set ("borderWidth", 0);
    EXPECT_TRUE (coloursClose (drawEditor (plain).getPixelAt (50, 0), background));
    plain.setLookAndFeel (nullptr);

    Talmo::TextEditorEx ex;
    ex.setLookAndFeel (&lf);
    // TextEditorEx takes its shape from its own fields: with corners 0 the left edge at (0,15) is
    // painted and the outline remains.
    ex.corners = 0; // square corners
    image = drawEditor (ex);
    EXPECT_FALSE (isClear (image.getPixelAt (0, 15)));
    EXPECT_FALSE (coloursClose (image.getPixelAt (50, 0), background, 0)); // the outline

    // hideBackground drops both fill and outline, leaving every pixel of the image transparent.
    ex.hideBackground = true;
    EXPECT_TRUE (Talmo::Test::imageIsClear (drawEditor (ex)));
    ex.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, TooltipLinesDimmedByHash)
{
    const juce::Font font (14.0f);
    const auto text = juce::Colours::white, background = juce::Colours::black;
    // makeTooltipText builds an attributed string line by line, one colour attribute per line.
    const auto s = Talmo::LookAndFeel::makeTooltipText ("Plain line\n#Dimmed #line\nA#B", font, text, background);

    // A leading '#' marks a line as dimmed and the '#' characters are removed from the text, so
    // "A#B" becomes "AB" but keeps the text colour; every line, the last included, ends with a
    // newline.
    EXPECT_EQ (s.getText(), "Plain line\nDimmed line\nAB\n");
    ASSERT_EQ (s.getNumAttributes(), 3);
    EXPECT_EQ (s.getAttribute (0).colour, text);
    // Dimmed means half-way from the text colour to the background colour.
    EXPECT_EQ (s.getAttribute (1).colour, text.interpolatedWith (background, 0.5f));
    EXPECT_EQ (s.getAttribute (2).colour, text);
    EXPECT_EQ (s.getJustification(), juce::Justification::centredLeft);
}

TEST_F (LookAndFeelDrawing, TooltipBoundsBesideThePointerWithinTheParent)
{
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    // fh is the height of auxFonts[1], which sets both the pointer offsets and the margins checked
    // below.
    const auto fh = lf.auxFonts[1].getHeight(); // 14
    const auto size = lf.getTooltipBounds ("Some tip", {100, 100}, parent).getWidth();
    // Even a short tip is wider than 3.5 × fh, 49 at a height of 14.
    EXPECT_GT (size, (int) (3.5f * fh));

    struct Case
    {
        juce::Point<int> pos;
        bool leftOfPointer, abovePointer;
    };
    // One pointer per quarter of a 1000 by 800 parent: at x 900 the tip goes left of the pointer,
    // at y 700 it goes above.
    const Case cases[] = {
        {{100, 100}, false, false}, {{900, 100}, true, false}, {{100, 700}, false, true}, {{900, 700}, true, true}};
    for (const auto& c : cases)
    {
        const auto r = lf.getTooltipBounds ("Some tip", c.pos, parent);
        // To the right the box starts fh past the pointer; to the left its right edge touches the
        // pointer.
        if (c.leftOfPointer)
            EXPECT_EQ (r.getRight(), c.pos.x);
        else
            EXPECT_EQ (r.getX(), c.pos.x + (int) fh);
        // The vertical gap is fh / 3 truncated: with fh 14 a tip below a pointer at y 100 starts
        // at y 104, and a tip above ends that far above the pointer.
        if (c.abovePointer)
            EXPECT_EQ (r.getY(), c.pos.y - (int) (fh / 3.0f + (float) r.getHeight()));
        else
            EXPECT_EQ (r.getY(), c.pos.y + (int) (fh / 3.0f));
    }

    // Near an edge it is moved inside.
    const auto r = lf.getTooltipBounds ("Some tip", {495, 5}, {0, 0, 500, 400});
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 500, 400).contains (r));

    // More lines make it taller, not wider than 600 + margins.
    const auto tall = lf.getTooltipBounds ("one\ntwo\nthree", {100, 100}, parent);
    // Line breaks add height, while a long single line wraps so the width stays within 600 plus
    // 3.5 × fh of margins.
    EXPECT_GT (tall.getHeight(), lf.getTooltipBounds ("one", {100, 100}, parent).getHeight());
    EXPECT_LE (lf.getTooltipBounds (juce::String::repeatedString ("word ", 100), {100, 100}, parent).getWidth(),
               600 + (int) (3.5f * fh));
}

TEST_F (LookAndFeelDrawing, TooltipHasABodyAndASoftShadow)
{
    const auto image = paintImage (200, 60, [&] (juce::Graphics& g) { lf.drawTooltip (g, "Tip", 200, 60); });
    // The body is compared by colour alone, with alpha forced to 1 and a tolerance of 30.
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 30).withAlpha (1.0f),
                               lf.findColour (juce::TooltipWindow::backgroundColourId), 30));
    EXPECT_GT (image.getPixelAt (100, 57).getAlpha(), 0);   // shadow below the body
    EXPECT_LT (image.getPixelAt (100, 59).getAlpha(), 128); // fading out
}

TEST_F (LookAndFeelDrawing, PopupTabColumnsStartAtTabStops)
{
    // Every character counts 7 pixels wide, so the column widths in the cases are exact.
    auto widthOf = [] (const juce::String& s) { return 7.0f * (float) s.length(); };
    const juce::Rectangle<int> area (10, 0, 300, 20);
    struct Case
    {
        juce::StringArray columns;
        std::vector<int> starts;
    };
    // Stops fall every 40 pixels from the area's left edge at 10: "ab" ends at 24, so the next
    // column starts at 50; for "a", "b", "c" the second column ends at 57, past 50, so the third
    // starts at the following stop, 90.
    const Case cases[] = {
        {{"ab", "cd"}, {10, 50}},                                                   // 14 wide: next stop at 40
        {{"abcdefg", "x"}, {10, 90}},                                               // 49 wide: 80
        {{"", "x"}, {10, 10}},                                                      // an empty column takes no room
        {{"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "x"}, {10, 310}}, // never past the area
        {{"a", "b", "c"}, {10, 50, 90}},
    };
    for (const auto& c : cases)
    {
        // layoutTabColumns returns one rectangle per column, each starting at its stop and running
        // to the area's right edge.
        const auto columns = Talmo::LookAndFeel::layoutTabColumns (c.columns, area, 40, widthOf);
        ASSERT_EQ ((size_t) columns.size(), c.starts.size());
        for (size_t i = 0; i < c.starts.size(); ++i)
        {
            EXPECT_EQ (columns[(int) i].getX(), c.starts[i]) << c.columns.joinIntoString ("|") << " " << i;
            EXPECT_EQ (columns[(int) i].getRight(), area.getRight());
        }
    }
}

TEST_F (LookAndFeelDrawing, PopupSeparatorIsAThinInsetLine)
{
    const auto image = paintImage (
        200, 10,
        [&] (juce::Graphics& g) {
            // The second argument marks the item as a separator, drawn in a 200 by 10 area.
            lf.drawPopupMenuItem (g, {0, 0, 200, 10}, true, true, false, false, false, {}, {}, nullptr, nullptr);
        });
    // The line colour is the menu background moved a tenth of the way toward the highlighted text
    // colour.
    const auto line = lf.findColour (juce::PopupMenu::backgroundColourId)
                          .interpolatedWith (lf.findColour (juce::PopupMenu::highlightedTextColourId), 0.1f);
    EXPECT_TRUE (isClear (image.getPixelAt (18, 5))); // 2h = 20 in from each side
    // 1.5 px high from y 4.25: rows 4 and 5 are each three quarters covered.
    for (auto p : {juce::Point<int> (21, 5), juce::Point<int> (178, 4)})
    {
        EXPECT_TRUE (coloursClose (image.getPixelAt (p.x, p.y).withAlpha (1.0f), line, 3));
        EXPECT_NEAR (image.getPixelAt (p.x, p.y).getAlpha(), 191, 4);
    }
    // The line ends 20 in from the right, so x 181 is clear, and rows 3 and 6 lie outside its 1.5
    // pixel height.
    EXPECT_TRUE (isClear (image.getPixelAt (181, 5)));
    EXPECT_TRUE (isClear (image.getPixelAt (100, 3)));
    EXPECT_TRUE (isClear (image.getPixelAt (100, 6)));
}

TEST_F (LookAndFeelDrawing, PopupItemHighlightTickAndSubmenu)
{
    auto draw = [&] (bool active, bool highlighted, bool ticked, bool subMenu)
    {
        return paintImage (200, 26,
                           [&] (juce::Graphics& g)
                           {
                               // Every item carries a tab-separated second column and a shortcut,
                               // so text, column and shortcut drawing run in each case.
                               lf.drawPopupMenuItem (g, {0, 0, 200, 26}, false, active, highlighted, ticked, subMenu,
                                                     "Item\tcol", "Ctrl+K", nullptr, nullptr);
                           });
    };
    const auto hiBg = lf.findColour (juce::PopupMenu::highlightedBackgroundColourId);
    // The highlight fills out to x 190 near the top edge, but only for an item that is both active
    // and highlighted.
    EXPECT_TRUE (coloursClose (draw (true, true, false, false).getPixelAt (190, 2), hiBg));
    EXPECT_TRUE (isClear (draw (false, true, false, false).getPixelAt (190, 2))); // inactive: no highlight
    EXPECT_TRUE (isClear (draw (true, false, false, false).getPixelAt (190, 2)));

    // The tick sits in the icon column left of the text; a submenu arrow at the right end.
    auto countIn = [] (const juce::Image& image, juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += isClear (image.getPixelAt (x, y)) ? 0 : 1;
        return n;
    };
    // Unticked, the first 20 columns stay empty, so pixels there when ticked come from the tick
    // alone.
    EXPECT_EQ (countIn (draw (true, false, false, false), {0, 0, 20, 26}), 0);
    EXPECT_GT (countIn (draw (true, false, true, false), {0, 0, 20, 26}), 10);
    // The submenu arrow is judged against the plain item rather than against zero, so other
    // drawing in that strip does not count.
    EXPECT_GT (countIn (draw (true, false, false, true), {180, 0, 15, 26}),
               countIn (draw (true, false, false, false), {180, 0, 15, 26}));
}

TEST_F (LookAndFeelDrawing, ModalButtonColours)
{
    // The button is added to a Modal because drawModalButton takes its colours and radius from the
    // modal it sits in.
    Talmo::Modal modal;
    modal.setLookAndFeel (&lf);
    modal.setSize (400, 300);
    juce::TextButton button ("OK");
    modal.addAndMakeVisible (button);
    button.setBounds (10, 10, 166, 40);

    auto centre = [&] (bool highlighted)
    {
        // Paints only the button's own area and samples (5,5), inside its fill.
        return paintImage (166, 40, [&] (juce::Graphics& g) { lf.drawModalButton (g, button, highlighted, false, {}); })
            .getPixelAt (5, 5);
    };

    const auto orange = juce::Colour (0xfffc8152);
    // An ordinary button in a modal fills with the body colour brightened by 0.2.
    EXPECT_TRUE (coloursClose (centre (false), modal.bodyColour.brighter (0.2f)));
    // The "defaultButton" property switches to a fixed orange, which moves 0.1 toward its
    // contrasting colour when hovered.
    button.getProperties().set ("defaultButton", true);
    EXPECT_TRUE (coloursClose (centre (false), orange));
    EXPECT_TRUE (coloursClose (centre (true), orange.contrasting (0.1f)));
    // Disabled falls back to the body colour brightened by 0.1, even with defaultButton set.
    button.setEnabled (false);
    EXPECT_TRUE (coloursClose (centre (false), modal.bodyColour.brighter (0.1f)));
    EXPECT_TRUE (coloursClose (centre (true), modal.bodyColour.brighter (0.1f))); // no highlight when disabled

    // The corner radius is the modal's.
    modal.wrapper.cornerRadius = 12.0f;
    EXPECT_TRUE (
        isClear (paintImage (166, 40, [&] (juce::Graphics& g) { lf.drawModalButton (g, button, false, false, {}); })
                     .getPixelAt (2, 2)));
    modal.removeChildComponent (&button);
    modal.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, ModalButtonOutsideAModalGetsTheDefaultLook)
{
    juce::TextButton stray ("Stray");
    stray.setSize (166, 40);
    // Without a Modal ancestor the default flag still gives the orange fill, here drawn together
    // with an icon from Talmo::Icons.
    stray.getProperties().set ("defaultButton", true);
    const auto image = paintImage (
        166, 40, [&] (juce::Graphics& g) { lf.drawModalButton (g, stray, false, false, Talmo::Icons::loginSignUp); });
    EXPECT_TRUE (coloursClose (image.getPixelAt (5, 20), juce::Colour (0xfffc8152)));
    EXPECT_TRUE (isClear (image.getPixelAt (0, 0))); // radius 6

    stray.setEnabled (false);
    const auto disabled =
        paintImage (166, 40, [&] (juce::Graphics& g) { lf.drawModalButton (g, stray, false, false, {}); });
    // Disabled, the fill is a fixed dark colour brightened by 0.1, since no modal body colour is
    // available.
    EXPECT_TRUE (coloursClose (disabled.getPixelAt (5, 20), juce::Colour (0xff202730).brighter (0.1f)));
}

TEST_F (LookAndFeelDrawing, ModalBackgroundBodyHeaderAndTitle)
{
    Talmo::Modal modal;
    modal.setName ("Title");
    modal.setSize (400, 300);
    // The third argument is the corner radius; at 6 the corner pixel (0,0) stays clear.
    const auto image = paintImage (400, 300, [&] (juce::Graphics& g) { lf.drawModalBackground (g, modal, 6.0f); });
    // The header band covers y 50 and the body covers y 200.
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 200), modal.bodyColour));
    EXPECT_TRUE (coloursClose (image.getPixelAt (20, 50), modal.headerColour));
    EXPECT_TRUE (isClear (image.getPixelAt (0, 0)));

    // Logo and title form one group centred in the band: ink on both sides of the centre line, none at the edges.
    int leftInk = 0, rightInk = 0;
    // Ink is any pixel more than 10 from the header colour in rows 30 to 69 between x 40 and 359;
    // more than 50 on each side of x 200 shows the group straddles the centre.
    for (int y = 30; y < 70; ++y)
        for (int x = 40; x < 360; ++x)
            if (!coloursClose (image.getPixelAt (x, y), modal.headerColour, 10))
                (x < 200 ? leftInk : rightInk)++;
    EXPECT_GT (leftInk, 50);
    EXPECT_GT (rightInk, 50);
    // Samples at x 30 and 370 stay header-coloured, so the logo and title keep away from both
    // ends.
    EXPECT_TRUE (coloursClose (image.getPixelAt (30, 50), modal.headerColour));
    EXPECT_TRUE (coloursClose (image.getPixelAt (370, 50), modal.headerColour));
}

TEST_F (LookAndFeelDrawing, BubblePointsAtItsTip)
{
    // A bubble with 10 by 10 content and no painting of its own, so only the look-and-feel's body
    // and pointer appear.
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize (int& w, int& h) override { w = h = 10; }
        void paintContent (juce::Graphics&, int, int) override {}
    } bubble;
    bubble.setLookAndFeel (&lf);

    // Tip 15 above the body: a pointer 10 high centred on the top edge.
    const auto above = paintImage (100, 80,
                                   [&] (juce::Graphics& g) {
                                       // The body spans y 20 to 60 with the tip above at (50.5,5);
                                       // row 14 holds the pointer near x 50 only.
                                       lf.drawBubble (g, bubble, {50.5f, 5.0f}, {10, 20, 81, 40});
                                   });
    EXPECT_FALSE (isClear (above.getPixelAt (50, 14)));
    EXPECT_TRUE (isClear (above.getPixelAt (30, 14)));
    const auto below = paintImage (100, 80,
                                   [&] (juce::Graphics& g) {
                                       // With the tip at y 75, below the body's bottom edge at 60,
                                       // the pointer reaches row 65 and nothing is drawn above the
                                       // body.
                                       lf.drawBubble (g, bubble, {50.5f, 75.0f}, {10, 20, 81, 40});
                                   });
    EXPECT_FALSE (isClear (below.getPixelAt (50, 65)));
    EXPECT_TRUE (isClear (below.getPixelAt (50, 14)));
    bubble.setLookAndFeel (nullptr);
}
} // namespace
