// Icon strings to fitted outlines: resource names, cache keys, the inset target and the one-size-per-key cache.
#include <gtest/gtest.h>

#include "toolkit/IconPath.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
using namespace Talmo;

// Builds an "inline:" icon string: the name, a slash, then an SVG document with one path in the
// given view box.
juce::String inlineIcon (const juce::String& name, const juce::String& pathData,
                         const juce::String& viewBox = "0 0 100 100")
{
    return "inline:" + name + "/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + viewBox + "\"><path d=\"" +
           pathData + "\"/></svg>";
}

TEST (IconPath, ResourceNamesAndCacheKeys)
{
    struct Case
    {
        const char* icon;
        const char* resource;
        const char* key;
    };
    // Resource names drop folders and hyphens and turn the dot into an underscore, so
    // "ellipsis-v.svg" becomes "ellipsisv_svg" while underscores stay; inline keys stop at the
    // slash after the name.
    const Case cases[] = {
        {"ellipsis-v.svg", "ellipsisv_svg", "ellipsis-v.svg"},
        {"x/y/ellipsis-v.svg", "ellipsisv_svg", "x/y/ellipsis-v.svg"},
        {"exclamation-triangle-solid.svg", "exclamationtrianglesolid_svg", "exclamation-triangle-solid.svg"},
        {"light_times.svg", "light_times_svg", "light_times.svg"},
        {"inline:clock/<svg/>", "svg_", "inline:clock"},
        {"inline:a-b/<svg><path d=\"M0 0\"/></svg>", "svg_", "inline:a-b"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (getIconCacheKey (c.icon), c.key) << c.icon;
        // The resource column of the inline rows is never compared.
        if (!juce::String (c.icon).startsWith ("inline:"))
        {
            EXPECT_EQ (getIconResourceName (c.icon), c.resource) << c.icon;
        }
    }
}

TEST (IconPath, EmbeddedIconsLoadWhateverTheFolder)
{
    const int before = getIconLoadCount();
    const juce::Rectangle<float> area (0, 0, 16, 32);
    const auto plain = getIconPath ("ellipsis-v.svg", area, {}, 0.0f);
    const auto nested = getIconPath ("x/y/ellipsis-v.svg", area, {}, 0.0f);
    EXPECT_FALSE (plain.isEmpty());
    EXPECT_EQ (plain.getBounds(), nested.getBounds());
    // Two strings naming the same resource still load twice, because the cache key keeps the
    // folders.
    EXPECT_EQ (getIconLoadCount(), before + 2); // each string is its own entry

    // A name with no resource gives an empty path and no drawable.
    EXPECT_TRUE (getIconPath ("no-such-icon.svg", area, {}, 0.0f).isEmpty());
    EXPECT_EQ (loadIconDrawable ("no-such-icon.svg"), nullptr);
    EXPECT_NE (loadIconDrawable ("ellipsis-v.svg"), nullptr);
}

TEST (IconPath, InsetShrinksTheTargetBySmallerSide)
{
    // The inset is the fraction times the smaller side: 0.25 times 20 is 5 off every edge, giving
    // (15, 25, 30, 10).
    EXPECT_EQ (getIconTarget ({10, 20, 40, 20}, 0.25f), juce::Rectangle<float> (15, 25, 30, 10));
    EXPECT_EQ (getIconTarget ({0, 0, 40, 20}, 0.0f), juce::Rectangle<float> (0, 0, 40, 20));
    // 0.75 times 20 is 15 per edge; the width becomes 10 and the height, which would be -10, is
    // held at 0.
    EXPECT_EQ (getIconTarget ({0, 0, 40, 20}, 0.75f), juce::Rectangle<float> (15, 15, 10, 0)); // never negative

    const auto square = inlineIcon ("inset-square", "M0 0h100v100H0z");
    const auto path = getIconPath (square, {10, 20, 40, 20}, juce::RectanglePlacement::centred, 0.25f);
    const auto bounds = path.getBounds();
    // The square fitted centred into 30 by 10 is 10 by 10, placed at 15 plus 10 across and 25
    // down.
    EXPECT_NEAR (bounds.getX(), 25.0f, 0.01f); // a square fitted into (15, 25, 30, 10): 10 by 10, centred
    EXPECT_NEAR (bounds.getY(), 25.0f, 0.01f);
    EXPECT_NEAR (bounds.getWidth(), 10.0f, 0.01f);
    EXPECT_NEAR (bounds.getHeight(), 10.0f, 0.01f);
}

TEST (IconPath, OneFittedSizePerKey)
{
    const auto first = inlineIcon ("cache-test", "M0 0h100v100H0z");
    const auto second = inlineIcon ("cache-test", "M0 0h100v50H0z"); // same name, another document
    const juce::Rectangle<float> small (0, 0, 10, 10), large (0, 0, 20, 20);

    const int start = getIconLoadCount();
    // The first document is a 100-by-100 square, so fitting it into 10 by 10 gives a height of 10.
    EXPECT_NEAR (getIconPath (first, small, {}, 0.0f).getBounds().getHeight(), 10.0f, 0.01f);
    getIconPath (first, small, {}, 0.0f);
    EXPECT_EQ (getIconLoadCount(), start + 1); // the same size again is a hit

    // Shared entry: the second document at the cached size is served the first one's outline...
    EXPECT_NEAR (getIconPath (second, small, {}, 0.0f).getBounds().getHeight(), 10.0f, 0.01f);
    EXPECT_EQ (getIconLoadCount(), start + 1);
    // ...and replaces it when fitted at a new size.
    EXPECT_NEAR (getIconPath (second, large, {}, 0.0f).getBounds().getHeight(), 10.0f, 0.01f);
    EXPECT_EQ (getIconLoadCount(), start + 2);

    // Another placement is another fit.
    getIconPath (second, large, juce::RectanglePlacement::yTop, 0.0f);
    // A new placement at the same size still loads again.
    EXPECT_EQ (getIconLoadCount(), start + 3);
}

TEST (IconPath, UnparsableIconIsEmptyAndTriedAgain)
{
    const juce::String broken = "inline:broken/<svg <path";
    const int start = getIconLoadCount();
    EXPECT_TRUE (getIconPath (broken, {0, 0, 10, 10}, {}, 0.0f).isEmpty());
    EXPECT_TRUE (getIconPath (broken, {0, 0, 10, 10}, {}, 0.0f).isEmpty());
    // Two loads for two calls: a failed parse is not kept, so every request tries again.
    EXPECT_EQ (getIconLoadCount(), start + 2);
    EXPECT_EQ (loadIconDrawable (broken), nullptr);
}

TEST (IconPath, HolesOfTheArtworkStayOpen)
{
    // Each icon is fitted to its own view box, so the probes are in the artwork's coordinates.
    const juce::String svgStart = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">";
    // Even-odd ring around a hole with an island, plus a separate square at 60 to 100.
    const juce::String twoShapes = "inline:two-shapes/" + svgStart +
                                   "<path fill-rule=\"evenodd\" d=\"M0 0h50v50H0zM10 10h30v30H10zM20 20h10v10H20z\"/>"
                                   "<path d=\"M60 60h40v40H60z\"/></svg>";
    // The inner square runs the other way round; under even-odd it must still be a hole.
    const juce::String reversedHole = "inline:reversed-hole/" + svgStart +
                                      "<path fill-rule=\"evenodd\" d=\"M0 0h50v50H0zM10 10v30h30V10z\"/>"
                                      "<path d=\"M60 60h40v40H60z\"/></svg>";
    // Holes that begin on the ring's own outline: their first point tells nothing about where they lie.
    const juce::String touchingHoles = "inline:touching-holes/" + svgStart +
                                       "<path fill-rule=\"evenodd\" d=\"M0 0h50v50H0zM50 10v30H20V10zM0 5h10v10H0z\"/>"
                                       "<path d=\"M60 60h40v40H60z\"/></svg>";
    // Two overlapping squares in one even-odd path; their overlap from 40 to 60 must stay empty.
    const juce::String crossing =
        "inline:crossing/" + svgStart + "<path fill-rule=\"evenodd\" d=\"M0 0h60v60H0zM40 40h60v60H40z\"/></svg>";
    struct Case
    {
        const char* name;
        juce::String icon;
        float size; // of the view box
        juce::Point<int> probe;
        bool filled;
    };
    const Case cases[] = {
        {"check circle: centre of the tick", "check-circle-solid.svg", 512, {224, 344}, false},
        {"check circle: disc above the tick", "check-circle-solid.svg", 512, {256, 60}, true},
        {"check circle: disc left of the tick", "check-circle-solid.svg", 512, {60, 256}, true},
        {"two shapes: ring", twoShapes, 100, {5, 5}, true},
        {"two shapes: hole", twoShapes, 100, {15, 15}, false},
        {"two shapes: island in the hole", twoShapes, 100, {25, 25}, true},
        {"two shapes: the other shape", twoShapes, 100, {80, 80}, true},
        {"two shapes: between them", twoShapes, 100, {55, 55}, false},
        {"hole drawn the other way round", reversedHole, 100, {25, 25}, false},
        {"hole drawn the other way round: ring", reversedHole, 100, {5, 45}, true},
        {"hole touching the right side", touchingHoles, 100, {35, 25}, false},
        {"hole touching the left side", touchingHoles, 100, {5, 10}, false},
        {"touching holes: ring between them", touchingHoles, 100, {15, 25}, true},
        {"touching holes: ring below them", touchingHoles, 100, {25, 45}, true},
        {"crossing squares: overlap", crossing, 100, {50, 50}, false},
        {"crossing squares: first", crossing, 100, {20, 20}, true},
        {"crossing squares: second", crossing, 100, {80, 80}, true},
    };
    for (const auto& c : cases)
    {
        // The area equals the view box, so the outline is drawn at scale 1.
        const auto& path = getIconPath (c.icon, {0, 0, c.size, c.size}, juce::RectanglePlacement::centred, 0.0f);
        const auto image = Talmo::Test::paintImage ((int) c.size, (int) c.size,
                                                    [&] (juce::Graphics& g)
                                                    {
                                                        g.setColour (juce::Colours::white);
                                                        g.fillPath (path);
                                                    });
        // A pixel above half opacity counts as filled, so soft edge pixels are not mistaken for
        // either state.
        EXPECT_EQ (image.getPixelAt (c.probe.x, c.probe.y).getAlpha() > 128, c.filled) << c.name;
    }
}

TEST (IconPath, SharedIconsParse)
{
    // The shared inline icon must parse to a non-empty outline, and its key is "inline:" plus its
    // name.
    EXPECT_FALSE (getIconPath (Icons::loginSignUp, {0, 0, 24, 24}, {}, 0.0f).isEmpty());
    EXPECT_EQ (getIconCacheKey (Icons::loginSignUp), "inline:login-sign-up");
}
} // namespace
