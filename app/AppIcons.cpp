#include "app/AppIcons.h"

// Every icon is drawn in a 24 x 24 box; the screens scale them into place keeping proportions.
namespace
{
juce::Path stroked (const juce::Path& outline, float thickness)
{
    juce::Path p;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (p, outline);
    return p;
}

juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    return p;
}

juce::Path makeGrid()
{
    juce::Path p;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.addRoundedRectangle (1.0f + 8.0f * (float) col, 1.0f + 8.0f * (float) row, 6.0f, 6.0f, 1.5f);
    return p;
}

juce::Path makeList()
{
    juce::Path p;
    for (int i = 0; i < 3; ++i)
        p.addRoundedRectangle (2.0f, 4.5f + 6.5f * (float) i, 20.0f, 2.0f, 1.0f);
    return p;
}

juce::Path makeQueue()
{
    // An open tray and, apart from it, an arrow pointing down into it.
    auto p = stroked (polyline ({{2.5f, 13.0f}, {2.5f, 21.0f}, {21.5f, 21.0f}, {21.5f, 13.0f}}), 2.2f);
    p.addPath (stroked (polyline ({{12.0f, 2.0f}, {12.0f, 13.5f}}), 2.2f));
    p.addPath (stroked (polyline ({{7.5f, 10.0f}, {12.0f, 14.5f}, {16.5f, 10.0f}}), 2.2f));
    return p;
}

juce::Path makeLogoSymbol()
{
    // A ring around three rising bars: a level meter in a circle. Even-odd filling leaves the ring's inside open
    // and the bars solid.
    juce::Path p;
    p.setUsingNonZeroWinding (false);
    p.addEllipse (0.0f, 0.0f, 24.0f, 24.0f);
    p.addEllipse (2.5f, 2.5f, 19.0f, 19.0f);
    p.addRoundedRectangle (6.5f, 12.0f, 3.0f, 5.5f, 1.5f);
    p.addRoundedRectangle (10.5f, 9.0f, 3.0f, 8.5f, 1.5f);
    p.addRoundedRectangle (14.5f, 6.0f, 3.0f, 11.5f, 1.5f);
    return p;
}

juce::Path makeLogoType()
{
    // "Talmo" in round monoline letters on a 24-high line (cap height 18, x-height 12, baseline 21).
    const float t = 2.6f, base = 21.0f, xTop = 9.0f;
    juce::Path letters;
    // T
    letters.startNewSubPath (2.0f, 3.0f);
    letters.lineTo (12.0f, 3.0f);
    letters.startNewSubPath (7.0f, 3.0f);
    letters.lineTo (7.0f, base);
    // a: a bowl and its stem
    letters.addEllipse (15.5f, xTop, 11.0f, 12.0f);
    letters.startNewSubPath (26.5f, xTop);
    letters.lineTo (26.5f, base);
    // l
    letters.startNewSubPath (32.0f, 2.0f);
    letters.lineTo (32.0f, base);
    // m: a stem and two arches
    letters.startNewSubPath (37.5f, base);
    letters.lineTo (37.5f, xTop);
    letters.startNewSubPath (37.5f, 14.0f);
    letters.cubicTo (37.5f, 8.0f, 45.5f, 8.0f, 45.5f, 14.0f);
    letters.lineTo (45.5f, base);
    letters.startNewSubPath (45.5f, 14.0f);
    letters.cubicTo (45.5f, 8.0f, 53.5f, 8.0f, 53.5f, 14.0f);
    letters.lineTo (53.5f, base);
    // o
    letters.addEllipse (58.5f, xTop, 12.0f, 12.0f);
    return stroked (letters, t);
}

juce::Path makeMenu()
{
    juce::Path p;
    for (int i = 0; i < 3; ++i)
        p.addRoundedRectangle (3.0f, 4.0f + 7.0f * (float) i, 18.0f, 3.0f, 1.5f);
    return p;
}

juce::Path makeSearch()
{
    juce::Path outline;
    outline.addEllipse (2.0f, 2.0f, 14.0f, 14.0f);
    outline.startNewSubPath (14.2f, 14.2f);
    outline.lineTo (21.5f, 21.5f);
    return stroked (outline, 2.4f);
}

juce::Path makeSettings()
{
    // Eight square teeth round a rim, and a hole in the middle (even-odd).
    juce::Path p;
    const juce::Point<float> c (12.0f, 12.0f);
    const float outer = 11.5f, rim = 8.5f;
    const int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i)
    {
        // Each tooth: rim, up, across the top, down.
        const float step = juce::MathConstants<float>::twoPi / (float) (teeth * 4);
        const float angle = step * ((float) i - 1.5f);
        const float r = (i % 4 == 1 || i % 4 == 2) ? outer : rim;
        const auto pt = c.getPointOnCircumference (r, angle);
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    p.closeSubPath();
    p.setUsingNonZeroWinding (false);
    p.addEllipse (c.x - 3.5f, c.y - 3.5f, 7.0f, 7.0f);
    return p;
}

juce::Path makeEmblem()
{
    // A hexagon outline with a smaller solid diamond at its centre.
    juce::Path hexagon;
    hexagon.addPolygon ({12.0f, 12.0f}, 6, 10.5f, 0.0f);
    auto p = stroked (hexagon, 2.0f);
    juce::Path diamond;
    diamond.addPolygon ({12.0f, 12.0f}, 4, 5.0f, 0.0f);
    p.addPath (diamond);
    return p;
}

juce::Path makeCancel()
{
    juce::Path outline;
    outline.addEllipse (1.5f, 1.5f, 21.0f, 21.0f);
    outline.startNewSubPath (8.0f, 8.0f);
    outline.lineTo (16.0f, 16.0f);
    outline.startNewSubPath (16.0f, 8.0f);
    outline.lineTo (8.0f, 16.0f);
    return stroked (outline, 2.2f);
}

juce::Path makeCheck()
{
    return stroked (polyline ({{3.0f, 12.5f}, {9.0f, 18.5f}, {21.0f, 5.5f}}), 3.0f);
}
} // namespace

namespace AppIcons
{
const juce::Path grid = makeGrid();
const juce::Path list = makeList();
const juce::Path queue = makeQueue();
const juce::Path logoSymbol = makeLogoSymbol();
const juce::Path logoType = makeLogoType();
const juce::Path menu = makeMenu();
const juce::Path search = makeSearch();
const juce::Path settings = makeSettings();
const juce::Path emblem = makeEmblem();
const juce::Path cancel = makeCancel();
const juce::Path check = makeCheck();
} // namespace AppIcons
