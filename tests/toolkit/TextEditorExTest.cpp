// The text editors without a display: sizes that follow the height, the caret, the focus wish taken from the
// look-and-feel, and the icon editor's frame.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/IconTextEditor.h"
#include "toolkit/LookAndFeel.h"

namespace
{
using Talmo::IconTextEditor;
using Talmo::TextEditorEx;

TEST (TextEditorExSize, IndentsAndFontFollowTheHeight)
{
    struct Case
    {
        int height;
        juce::Point<int> indents;
        float fontHeight;
    };
    // The font height is three quarters of the editor height, for example 0.75 × 27 = 20.25. At
    // height 7 both indents drop to 0.
    for (const auto& c : {Case{32, {6, 4}, 24.0f}, Case{27, {4, 3}, 20.25f}, Case{7, {0, 0}, 5.25f}})
    {
        TextEditorEx editor;
        editor.setSize (200, c.height);
        EXPECT_EQ (editor.getLeftIndent(), c.indents.x) << c.height;
        EXPECT_EQ (editor.getTopIndent(), c.indents.y) << c.height;
        EXPECT_FLOAT_EQ (editor.getFont().getHeight(), c.fontHeight) << c.height;
    }

    // Multi-line: the indents follow, the font stays.
    TextEditorEx multi;
    multi.setMultiLine (true);
    const auto before = multi.getFont().getHeight();
    multi.setSize (200, 40);
    // At height 40 the multi-line left indent is 7.
    EXPECT_EQ (multi.getLeftIndent(), 7);
    EXPECT_FLOAT_EQ (multi.getFont().getHeight(), before);

    // Without autoSize nothing follows.
    TextEditorEx fixed;
    fixed.autoSize = false;
    fixed.setSize (200, 40);
    // Without autoSize, the editor keeps indents 6 and 4 even at height 40.
    EXPECT_EQ (fixed.getLeftIndent(), 6);
    EXPECT_EQ (fixed.getTopIndent(), 4);
}

TEST (TextEditorExSize, CaretIsAFifteenthShorter)
{
    TextEditorEx editor;
    editor.setSize (200, 40);
    editor.setText ("text");
    // Calls the base class explicitly to get the unshortened caret.
    const auto plain = editor.juce::TextEditor::getCaretRectangleForCharIndex (2);
    const auto ours = editor.getCaretRectangleForCharIndex (2);
    EXPECT_EQ (ours.getY(), plain.getY());
    // Integer division trims the height: a 30-pixel caret would lose 30/15 = 2 and become 28, and
    // the top stays put.
    EXPECT_EQ (ours.getHeight(), plain.getHeight() - plain.getHeight() / 15);
}

TEST (TextEditorExFocus, WishIsTakenOnceAndThenAskedOfTheLookAndFeel)
{
    struct Case
    {
        bool wantedBefore, lookAndFeelSays, expected;
    };
    // The result is the editor's first wish OR the look-and-feel's answer: either one being true
    // makes it want focus.
    for (const auto& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true}})
    {
        Talmo::LookAndFeel lf;
        lf.keyboardFocusQuery = [&c] { return c.lookAndFeelSays; };
        TextEditorEx editor;
        editor.setWantsKeyboardFocus (c.wantedBefore);
        editor.setLookAndFeel (&lf);
        // The first wish is recorded when the look-and-feel is first set.
        EXPECT_TRUE (editor.initialWantsFocusKnown);
        EXPECT_EQ (editor.initialWantsFocus, c.wantedBefore);
        EXPECT_EQ (editor.getWantsKeyboardFocus(), c.expected);

        // Later changes by the owner no longer count as the editor's own wish.
        editor.setWantsKeyboardFocus (!c.wantedBefore);
        juce::Component parent;
        parent.addAndMakeVisible (editor);
        // Joining a parent does not make the editor record its wish again.
        EXPECT_EQ (editor.initialWantsFocus, c.wantedBefore);
        parent.removeChildComponent (&editor);
        editor.setLookAndFeel (nullptr);
    }
}

TEST (TextEditorExFocus, LosingTheFocusEmptiesTheSelectionAndKeysGoToOnKeyFirst)
{
    TextEditorEx editor;
    editor.setSize (200, 30);
    editor.setText ("some words");
    editor.setHighlightedRegion ({0, 4});
    editor.focusGained (juce::Component::focusChangedDirectly);
    EXPECT_TRUE (editor.focused);
    editor.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (editor.focused);
    // Losing focus clears the selection.
    EXPECT_TRUE (editor.getHighlightedRegion().isEmpty());

    int seen = 0;
    // onKey sees every key first. Returning true consumes the key, so 'x' never reaches the text
    // and 'y' is typed.
    editor.onKey = [&seen] (const juce::KeyPress& key)
    {
        ++seen;
        return key.getKeyCode() == 'x';
    };
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('x', {}, 'x')));
    editor.keyPressed (juce::KeyPress ('y', {}, 'y'));
    EXPECT_EQ (seen, 2);
    EXPECT_TRUE (editor.getText().containsChar ('y'));
    EXPECT_FALSE (editor.getText().containsChar ('x'));
}

TEST (TextEditorExFocus, LookAndFeelFontFromTheAuxiliaryFonts)
{
    Talmo::LookAndFeel lf;
    lf.auxFonts[0] = juce::Font (11.0f);
    lf.auxFonts[2] = juce::Font (31.0f);
    TextEditorEx editor;
    editor.autoSize = false;
    editor.useLookAndFeelFont = true;
    // The font is taken from auxFonts at fontIndex.
    editor.setLookAndFeel (&lf); // fontIndex starts at 0
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 11.0f);
    editor.fontIndex = 2;
    // After fontIndex changes, applyLookAndFeelFont is called to pick up the new font.
    editor.applyLookAndFeelFont();
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 31.0f);
    editor.setLookAndFeel (nullptr);
}

// A bare child component, laid out by the field as its button on the right.
struct Second : juce::Component
{
    int repaints = 0;
};

TEST (IconTextEditorLayout, EditorBesideTheIconAndRoomForOneButton)
{
    IconTextEditor field ("cog.svg");
    field.setSize (400, 50);
    // The icon takes a square as high as the field, so the editor starts at x 50 and is inset 2 at
    // the top and bottom: 50 - 4 = 46 high.
    EXPECT_EQ (field.editor.getBounds(), juce::Rectangle<int> (50, 2, 350, 46));

    Second button;
    field.addAndMakeVisible (button);
    field.setSize (401, 50);
    EXPECT_EQ (field.editor.getBounds(), juce::Rectangle<int> (50, 2, 301, 46));
    // The button is a 46-pixel square, as high as the editor, and the editor ends where the button
    // begins.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (351, 2, 46, 46));

    // Too small for anything: nothing goes negative.
    field.setSize (60, 4);
    // At 4 high, the 2-pixel margins above and below leave an editor height of 0.
    EXPECT_EQ (field.editor.getHeight(), 0);
    EXPECT_EQ (button.getWidth(), 0);
    field.removeChildComponent (&button);
}

TEST (IconTextEditorLayout, EditorSettingsAndCornerRadius)
{
    IconTextEditor field ("cog.svg");
    EXPECT_TRUE (field.editor.hideBackground);
    EXPECT_FALSE (field.editor.clickFocusesOnce);
    EXPECT_TRUE (field.editor.getWantsKeyboardFocus());
    // The field draws the frame itself, so the editor's own border width is 0.
    EXPECT_EQ ((int) field.editor.getProperties()["borderWidth"], 0);

    field.setSize (300, 40);
    field.cornerRadius = -5.0f;
    // A negative radius is in pixels. A positive one is a fraction of half the height: 1.0 × 20 =
    // 20.
    EXPECT_FLOAT_EQ (field.getCornerRadiusInPixels(), 5.0f);
    field.cornerRadius = 1.0f;
    EXPECT_FLOAT_EQ (field.getCornerRadiusInPixels(), 20.0f);

    // Round ends of radius 20: the corner pixel is clear, the middle of the left end is not.
    field.editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    const auto image = Talmo::Test::snapshot (field);
    // (1, 1) lies outside the radius-20 arc, while (2, 20), halfway down the left end, lies inside
    // it.
    EXPECT_TRUE (Talmo::Test::isClear (image.getPixelAt (1, 1)));
    EXPECT_FALSE (Talmo::Test::isClear (image.getPixelAt (2, 20)));
}

} // namespace
