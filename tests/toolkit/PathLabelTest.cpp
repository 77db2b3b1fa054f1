// Folder paths on one line: shortened in the middle, between whole folder names where they can be.
#include <gtest/gtest.h>

#include "toolkit/LookAndFeel.h"
#include "toolkit/PathLabel.h"

namespace
{
using Talmo::PathLabel;

TEST (PathLabel, ShortensInTheMiddleBetweenWholeFolders)
{
    // Every character 10 wide.
    auto widthOf = [] (const juce::String& s) { return 10.0f * (float) s.length(); };
    const juce::String e = juce::String::charToString (0x2026);
    struct Case
    {
        juce::String path;
        float width;
        juce::String shown;
    };
    // Trace for the 300 case: "/home/…/Talmo/Pellar library/" has 29 characters, so it is 290
    // wide. For 200, "/…/Pellar library/" is 18 characters, 180 wide. For 100, no run of whole
    // folders fits, so names are cut into "/hom…ary/", 9 characters.
    const Case cases[] = {
        {"/home/user/Music/Talmo/Pellar library/", 400.0f, "/home/user/Music/Talmo/Pellar library/"}, // fits
        {"/home/user/Music/Talmo/Pellar library/", 300.0f, "/home/" + e + "/Talmo/Pellar library/"},
        {"/home/user/Music/Talmo/Pellar library/", 200.0f, "/" + e + "/Pellar library/"}, // the first folder gives way
        {"/home/user/Music/Talmo/Pellar library/", 100.0f, "/hom" + e + "ary/"},          // a name is cut only now
        {"C:\\Users\\me\\Documents\\Talmo\\Pellar library\\", 300.0f, "C:\\Users\\" + e + "\\Pellar library\\"},
        {"Talmo/Sounds/Collected/Pellar library/", 250.0f, "Talmo/" + e + "/Pellar library/"},
        {"abcdefghijklmnop", 100.0f, "abcd" + e + "mnop"},
    };
    for (const auto& c : cases)
    {
        const auto shown = PathLabel::shortenPath (c.path, c.width, widthOf);
        EXPECT_EQ (shown, c.shown) << c.path << " in " << c.width;
        // The shortened text must be strictly narrower than the width it is given.
        EXPECT_LT (widthOf (shown), c.width) << c.path;
    }
}

TEST (PathLabel, ShowsTheWholeTextInItsTooltipOnlyWhenShortened)
{
    Talmo::LookAndFeel lookAndFeel;
    PathLabel label;
    label.setLookAndFeel (&lookAndFeel);
    const juce::String path = "/srv/a folder with a long name/and another one below it/Talmo/Pellar library/";
    // The label's text is the prefix followed by the path.
    label.setPath ("No write access: ", path);
    label.setSize (260, 17);

    const auto font = lookAndFeel.getLabelFont (label);
    const auto shown = label.getShownText();
    EXPECT_EQ (label.getText(), "No write access: " + path);
    EXPECT_TRUE (shown.startsWith ("No write access: /srv/")) << shown;
    EXPECT_TRUE (shown.endsWith ("/Pellar library/")) << shown;
    EXPECT_TRUE (shown.containsChar (0x2026)) << shown;
    EXPECT_LT (font.getStringWidthFloat (shown), 260.0f - 10.0f) << "one line, inside the label's border";
    // When shortened, the tooltip carries the whole text.
    EXPECT_EQ (label.getTooltip(), label.getText());

    // Wide enough, the text stands whole and needs no tooltip.
    label.setSize (1200, 17);
    EXPECT_EQ (label.getShownText(), label.getText());
    EXPECT_EQ (label.getTooltip(), "");

    label.setLookAndFeel (nullptr);
}
} // namespace
