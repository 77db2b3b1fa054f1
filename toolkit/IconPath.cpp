#include "IconPath.h"

#include <EmbeddedResources.h>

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
    return {area.getX() + d, area.getY() + d, juce::jmax (0.0f, area.getWidth() - 2.0f * d),
            juce::jmax (0.0f, area.getHeight() - 2.0f * d)};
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
        entry.path = drawable->getOutlineAsPath();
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
