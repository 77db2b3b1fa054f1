#include "IconPath.h"

#include <EmbeddedResources.h>

#include <algorithm>

namespace Talmo
{
namespace
{
struct CachedIcon
{
    juce::Rectangle<float> area;
    juce::RectanglePlacement placement{juce::RectanglePlacement::centred};
    juce::Path path;
};

// Process-wide, made on first use; only ever touched on the message thread.
juce::HashMap<juce::String, CachedIcon>& iconCache()
{
    static juce::HashMap<juce::String, CachedIcon> cache (101);
    return cache;
}

int loadCount = 0;

constexpr const char* inlinePrefix = "inline:";

// Every shape of a drawable as its own outline, each keeping the fill rule its artwork gave it (a composite's own
// outline merges its children into one non-zero path, which fills the holes of even-odd artwork).
void collectOutlines (const juce::Drawable& drawable, std::vector<juce::Path>& outlines)
{
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable))
    {
        const auto first = outlines.size();
        for (auto* child : composite->getChildren())
            if (auto* childDrawable = dynamic_cast<const juce::Drawable*> (child))
                collectOutlines (*childDrawable, outlines);
        for (auto i = first; i < outlines.size(); ++i)
            outlines[i].applyTransform (composite->getTransform());
        return;
    }
    outlines.push_back (drawable.getOutlineAsPath());
}

struct SubPath
{
    juce::Path path;
    std::vector<juce::Path::Iterator::PathElementType> types;
    std::vector<juce::Point<float>> points; // the start, then each segment's points in order
    bool closed = false;
};

std::vector<SubPath> splitSubPaths (const juce::Path& path)
{
    std::vector<SubPath> subPaths;
    juce::Path::Iterator it (path);
    while (it.next())
    {
        using E = juce::Path::Iterator;
        if (it.elementType == E::startNewSubPath || subPaths.empty())
        {
            subPaths.emplace_back();
            subPaths.back().path.startNewSubPath (it.x1, it.y1);
            subPaths.back().points.push_back ({it.x1, it.y1});
            if (it.elementType == E::startNewSubPath)
                continue;
        }
        auto& sub = subPaths.back();
        sub.types.push_back (it.elementType);
        switch (it.elementType)
        {
            case E::lineTo:
                sub.path.lineTo (it.x1, it.y1);
                sub.points.push_back ({it.x1, it.y1});
                break;
            case E::quadraticTo:
                sub.path.quadraticTo (it.x1, it.y1, it.x2, it.y2);
                sub.points.insert (sub.points.end(), {{it.x1, it.y1}, {it.x2, it.y2}});
                break;
            case E::cubicTo:
                sub.path.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                sub.points.insert (sub.points.end(), {{it.x1, it.y1}, {it.x2, it.y2}, {it.x3, it.y3}});
                break;
            case E::closePath:
                sub.path.closeSubPath();
                sub.closed = true;
                sub.types.pop_back();
                break;
            case E::startNewSubPath:
                break;
        }
    }
    return subPaths;
}

float signedArea (const juce::Path& path)
{
    float area = 0.0f;
    for (juce::PathFlatteningIterator it (path, {}, 0.1f); it.next();)
        area += it.x1 * it.y2 - it.x2 * it.y1;
    return area;
}

void appendReversed (juce::Path& out, const SubPath& sub)
{
    using E = juce::Path::Iterator;
    // Walks the segments backwards: each one ends where it used to start, its control points swapped.
    size_t end = sub.points.size() - 1;
    out.startNewSubPath (sub.points[end]);
    for (auto t = sub.types.rbegin(); t != sub.types.rend(); ++t)
    {
        const size_t n = *t == E::cubicTo ? 3 : *t == E::quadraticTo ? 2 : 1;
        const size_t start = end - n;
        if (n == 1)
            out.lineTo (sub.points[start]);
        else if (n == 2)
            out.quadraticTo (sub.points[start + 1], sub.points[start]);
        else
            out.cubicTo (sub.points[start + 2], sub.points[start + 1], sub.points[start]);
        end = start;
    }
    if (sub.closed)
        out.closeSubPath();
}

// A point strictly inside a closed sub-path and close to its own outline: just inside the widest span that some
// horizontal lines across it cut out. Its first point will not do, as that may lie on another sub-path's outline (a
// hole touching its ring), where containment could go either way; nor will the middle, which may lie in an island
// inside it.
juce::Point<float> pointInside (const juce::Path& subPath)
{
    std::vector<juce::Line<float>> edges;
    for (juce::PathFlatteningIterator it (subPath, {}, 0.05f); it.next();)
        edges.emplace_back (it.x1, it.y1, it.x2, it.y2);
    // Filling closes an open outline too.
    if (!edges.empty() && edges.back().getEnd() != edges.front().getStart())
        edges.emplace_back (edges.back().getEnd(), edges.front().getStart());

    const auto bounds = subPath.getBounds();
    auto best = bounds.getCentre();
    float widest = 0.0f;
    for (const float fraction : {0.5f, 0.25f, 0.75f, 0.375f, 0.625f, 0.125f, 0.875f})
    {
        const float y = bounds.getY() + bounds.getHeight() * fraction;
        std::vector<float> crossings;
        for (const auto& edge : edges)
        {
            const auto a = edge.getStart(), b = edge.getEnd();
            // Half-open in y, so that a line through a vertex counts the two edges meeting there once.
            if ((a.y <= y) != (b.y <= y))
                crossings.push_back (a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort (crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
        {
            if (const auto width = crossings[k + 1] - crossings[k]; width > widest)
            {
                widest = width;
                best = {crossings[k] + width * 0.01f, y};
            }
        }
    }
    return best;
}

// The same filled area under the non-zero rule as path has under the even-odd rule, for sub-paths that do not cross
// each other: every sub-path inside an odd number of others (a hole) runs against the outermost ones.
juce::Path evenOddAsNonZero (const juce::Path& path)
{
    const auto subPaths = splitSubPaths (path);
    juce::Path result;
    for (size_t i = 0; i < subPaths.size(); ++i)
    {
        const auto& sub = subPaths[i];
        const auto inside = pointInside (sub.path);
        int depth = 0;
        for (size_t j = 0; j < subPaths.size(); ++j)
            if (j != i && subPaths[j].path.contains (inside))
                ++depth;

        const bool clockwise = signedArea (sub.path) >= 0.0f;
        if (clockwise == (depth % 2 == 0))
            result.addPath (sub.path);
        else
            appendReversed (result, sub);
    }
    return result;
}

// One path for the whole drawing that fills what the artwork fills: a single shape keeps its own rule; shapes are
// otherwise merged under the non-zero rule, even-odd ones turned first.
juce::Path getOutlineKeepingFillRules (const juce::Drawable& drawable)
{
    std::vector<juce::Path> outlines;
    collectOutlines (drawable, outlines);
    if (outlines.size() == 1)
        return outlines.front();

    juce::Path result;
    for (const auto& outline : outlines)
        result.addPath (outline.isUsingNonZeroWinding() ? outline : evenOddAsNonZero (outline));
    return result;
}
} // namespace

juce::String getIconCacheKey (const juce::String& icon)
{
    if (icon.startsWith (inlinePrefix))
        return icon.upToFirstOccurrenceOf ("/", false, false);
    return icon;
}

juce::String getIconResourceName (const juce::String& icon)
{
    return icon.fromLastOccurrenceOf ("/", false, false).removeCharacters ("-").replaceCharacter ('.', '_');
}

juce::Rectangle<float> getIconTarget (juce::Rectangle<float> area, float inset)
{
    const auto d = juce::jmin (area.getWidth(), area.getHeight()) * inset;
    return area.reduced (d);
}

int getIconLoadCount()
{
    return loadCount;
}

std::unique_ptr<juce::Drawable> loadIconDrawable (const juce::String& iconOrResourceName)
{
    juce::String document;
    if (iconOrResourceName.startsWith (inlinePrefix))
    {
        document = iconOrResourceName.fromFirstOccurrenceOf ("/", false, false);
    }
    else
    {
        int size = 0;
        const auto name = iconOrResourceName.removeCharacters ("-").replaceCharacter ('.', '_');
        const char* bytes = EmbeddedResources::getNamedResource (name.toRawUTF8(), size);
        if (bytes == nullptr || size <= 0)
            return {};
        document = juce::String::fromUTF8 (bytes, size);
    }

    auto xml = juce::XmlDocument::parse (document);
    if (xml == nullptr)
        return {};
    return juce::Drawable::createFromSVG (*xml);
}

const juce::Path& getIconPath (const juce::String& icon, juce::Rectangle<float> area,
                               juce::RectanglePlacement placement, float inset)
{
    auto& cache = iconCache();
    const auto key = getIconCacheKey (icon);
    const auto target = getIconTarget (area, inset);

    if (cache.contains (key))
    {
        auto& entry = cache.getReference (key);
        if (!entry.path.isEmpty() && entry.area == target && entry.placement == placement)
            return entry.path;
    }

    ++loadCount;
    const bool isInline = icon.startsWith (inlinePrefix);
    CachedIcon entry{target, placement, {}};
    if (auto drawable = loadIconDrawable (isInline ? icon : icon.fromLastOccurrenceOf ("/", false, false)))
    {
        drawable->setTransformToFit (target, placement);
        entry.path = getOutlineKeepingFillRules (*drawable);
    }

    cache.set (key, entry);
    return cache.getReference (key).path;
}

namespace Icons
{
// An arrow entering an open doorway.
const juce::String loginSignUp =
    "inline:login-sign-up/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"
    "<path d=\"M288 48h128a64 64 0 0 1 64 64v288a64 64 0 0 1-64 64H288v-56h128a8 8 0 0 0 8-8V112a8 8 0 0 0-8-8H288z"
    "M176 120l144 136-144 136v-88H32v-96h144z\"/></svg>";
} // namespace Icons

} // namespace Talmo
