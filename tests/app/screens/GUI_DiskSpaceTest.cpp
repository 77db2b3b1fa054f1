/*
 * Checks the disk space bar, which turns family byte counts into coloured segments in code point
 * order, each at least 2 px wide. An "other files" segment and a free-space remainder follow, with
 * a legend and a tooltip listing the figures. The bar's `measure` hook is replaced so the total
 * and free bytes are fixed. Each picture is painted onto black so translucent fills can be
 * compared through `over`. The last test counts calls to the hook to show the volume is read once
 * per change of folder or sizes, not once per paint.
 */
#include "app/screens/GUI_DiskSpace.h"

#include <gtest/gtest.h>

namespace
{
constexpr int width = 200, height = 40;

/** The bar on black, measured with the figures given. */
juce::Image paintBar (GUI_DiskSpace& bar, juce::int64 total, juce::int64 free)
{
    // The lambda captures the figures by value, so the hook outlives this call; the size must be
    // set before painting or there is nothing to lay out.
    bar.measure = [total, free] (const juce::File&) { return GUI_DiskSpace::Figures { total, free }; };
    bar.setSize (width, height);

    // The image starts cleared and is then filled black, so every probed pixel is opaque and can
    // be compared with `over`.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    bar.paintEntireComponent (g, false);
    return image;
}

// Composites a possibly translucent colour on black, giving the pixel the bar leaves when it draws
// that colour over the black background.
juce::Colour over (juce::Colour colour)
{
    return juce::Colours::black.overlaidWith (colour);
}

// Allows 2 per channel for rounding in blending and antialiasing; alpha is not compared, since
// everything is painted on opaque black.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
           && std::abs (a.getBlue() - b.getBlue()) <= 2;
}

// The bar's text colour: its "other files" segment uses it at alpha 0.33 and its free space at
// alpha 0.07, as the probes below expect.
const juce::Colour text { 0xff94aac2 };

TEST (GUI_DiskSpace, DrawsFamiliesInCodePointOrderWithMinimumWidth)
{
    GUI_DiskSpace bar;
    // Added out of order; drawn Alpha (nothing), Zed, alpha, beta.
    bar.setFamilySize ("beta", 1);
    bar.setFamilySize ("alpha", 150);
    bar.setFamilySize ("Zed", 100);
    bar.setFamilySize ("Alpha", 0);

    // 200 px over 1000 bytes is 0.2 px a byte: Zed 100 gives 20 px and alpha 150 gives 30 px.
    // Beta's 1 byte would be 0.2 px but is widened to 2 px. Used space is 1000 - 500 = 500, so
    // other files get 500 - 251 = 249 bytes, 49.8 px.
    const auto image = paintBar (bar, 1000, 500);

    // Zed 0..20, alpha 20..50, beta 50..52 (its 2 px), other 52..101.8, free after that.
    struct Probe
    {
        int x, y;
        juce::Colour expected;
    };

    const Probe probes[] = {
        {10, 10, GUI_DiskSpace::getFamilyColour ("Zed")},  {35, 10, GUI_DiskSpace::getFamilyColour ("alpha")},
        {50, 10, GUI_DiskSpace::getFamilyColour ("beta")}, {51, 10, GUI_DiskSpace::getFamilyColour ("beta")},
        {75, 10, over (text.withAlpha (0.33f))},            {110, 10, over (text.withAlpha (0.07f))},
        // The legend starts with Zed's dot: the empty family has none.
        {8, 30, GUI_DiskSpace::getFamilyColour ("Zed")},
    };

    for (const auto& p : probes)
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), p.expected))
            << p.x << "," << p.y << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true) << " not "
            << p.expected.toDisplayString (true);

    // The tooltip follows the same code point order and still lists the empty family. Its "Other
    // Files" figure is the 249 traced above.
    EXPECT_EQ (bar.getTooltip(), "Alpha: 0 \nZed: 100 \nalpha: 150 \nbeta: 1 \nOther Files: 249 \nFree Space: 500 ");
}

TEST (GUI_DiskSpace, SameFirstLetterSameColour)
{
    EXPECT_EQ (GUI_DiskSpace::getFamilyColour ("Alpha"), GUI_DiskSpace::getFamilyColour ("arcade"));
    EXPECT_NE (GUI_DiskSpace::getFamilyColour ("Alpha"), GUI_DiskSpace::getFamilyColour ("Beta"));
    // The first letter picks the hue, with 'a' at 0; the case of that letter does not matter.
    EXPECT_EQ (GUI_DiskSpace::getFamilyColour ("a").getHue(), 0.0f);
    // A first character before 'a' still gives a colour.
    EXPECT_TRUE (std::isfinite (GUI_DiskSpace::getFamilyColour ("9lives").getHue()));
}

TEST (GUI_DiskSpace, UnknownTotalDrawsAnEmptyBar)
{
    GUI_DiskSpace bar;
    bar.setFamilySize ("Alpha", 4'000'000);

    // A total of 0 means the size of the volume is unknown, so no segment is drawn at all, not
    // even the family's.
    const auto image = paintBar (bar, 0, 1'000'000);

    for (int x : {1, 10, 60, 190})
        EXPECT_TRUE (near (image.getPixelAt (x, 10), over (text.withAlpha (0.07f))))
            << x << ": " << image.getPixelAt (x, 10).toDisplayString (true);

    // Sizes of a million bytes or more are shown in MB. Other files is 0 rather than the used
    // space less the family, which would be negative here.
    EXPECT_EQ (bar.getTooltip(), "Alpha: 4 MB\nOther Files: 0 \nFree Space: 1 MB");
}

TEST (GUI_DiskSpace, FamiliesLargerThanTheUsedSpaceLeaveNoRoomForOther)
{
    GUI_DiskSpace bar;
    bar.setFamilySize ("alpha", 600); // 120 px, though only 400 bytes are in use

    // Only 400 bytes are in use, yet the family is drawn at its full 120 px, past where the used
    // space ends; free space starts right after it.
    const auto image = paintBar (bar, 1000, 600);

    EXPECT_TRUE (near (image.getPixelAt (100, 10), GUI_DiskSpace::getFamilyColour ("alpha")))
        << image.getPixelAt (100, 10).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (125, 3), over (text.withAlpha (0.07f))));
    // The tooltip tells what the bar shows: no other files, rather than a negative amount.
    EXPECT_EQ (bar.getTooltip(), "alpha: 600 \nOther Files: 0 \nFree Space: 600 ");
}

TEST (GUI_DiskSpace, ReadsTheVolumeAgainAfterEachChange)
{
    GUI_DiskSpace bar;
    int reads = 0;
    juce::File measured;
    // Records each read and the folder asked about, answering with fixed figures so painting has
    // something to draw.
    bar.measure = [&] (const juce::File& f) { ++reads, measured = f; return GUI_DiskSpace::Figures { 10, 5 }; };
    bar.setSize (width, height);

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // Setting the folder marks the figures stale; the first paint reads them once and the second
    // paint reuses them.
    bar.setFolder (juce::File ("/data/Talmo/Alpha library"));
    bar.paintEntireComponent (g, false);
    bar.paintEntireComponent (g, false);
    EXPECT_EQ (reads, 1);
    EXPECT_EQ (measured, juce::File ("/data/Talmo/Alpha library"));

    // A new family size also marks the figures stale, so the next paint reads the volume again.
    bar.setFamilySize ("Alpha", 1);
    bar.paintEntireComponent (g, false);
    EXPECT_EQ (reads, 2);

    // The same size again changes nothing; another one does.
    bar.setFamilySize ("Alpha", 1);
    bar.paintEntireComponent (g, false);
    EXPECT_EQ (reads, 2);
    bar.setFamilySize ("Alpha", 2);
    bar.paintEntireComponent (g, false);
    EXPECT_EQ (reads, 3);
}
} // namespace
