#include "PathLabel.h"

namespace Talmo
{
namespace
{
constexpr juce::juce_wchar ellipsis = 0x2026;

/** The path's folders, each with the separator that ends it; a leading separator (or drive) is the first one. */
juce::StringArray splitAfterSeparators (const juce::String& path)
{
    juce::StringArray parts;
    juce::String part;
    for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
    {
        part += juce::String::charToString (*p);
        if (*p == '/' || *p == '\\')
        {
            parts.add (part);
            part.clear();
        }
    }
    if (part.isNotEmpty())
        parts.add (part);
    return parts;
}

juce::String joined (const juce::StringArray& parts, int start, int end)
{
    juce::String text;
    for (int i = start; i < end; ++i)
        text << parts[i];
    return text;
}

/** Cuts characters out of the text's middle until it fits. */
juce::String shortenCharacters (const juce::String& text, float width,
                                const std::function<float (const juce::String&)>& widthOf)
{
    const auto mark = juce::String::charToString (ellipsis);
    for (int keep = text.length() - 1; keep > 0; --keep)
    {
        const auto head = (keep + 1) / 2;
        const auto candidate = text.substring (0, head) + mark + text.substring (text.length() - (keep - head));
        if (widthOf (candidate) < width)
            return candidate;
    }
    return mark;
}
} // namespace

PathLabel::PathLabel()
{
    // Never squeezed: a text too long is shortened instead.
    setMinimumHorizontalScale (1.0f);
}

void PathLabel::setPath (const juce::String& newPrefix, const juce::String& newPath)
{
    prefix = newPrefix;
    path = newPath;
    setText (prefix + path, juce::dontSendNotification);
    refit();
}

juce::String PathLabel::getShownText() const
{
    const auto shown = getProperties()["altText"].toString();
    return shown.isNotEmpty() ? shown : getText();
}

void PathLabel::resized()
{
    juce::Label::resized();
    refit();
}

void PathLabel::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();
    refit();
}

void PathLabel::refit()
{
    auto& lf = getLookAndFeel();
    const auto font = lf.getLabelFont (*this);
    const auto width = (float) lf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds()).getWidth();
    const auto widthOf = [&font] (const juce::String& text) { return font.getStringWidthFloat (text); };

    const auto whole = prefix + path;
    const bool fits = widthOf (whole) < width || getWidth() <= 0;
    const auto shown = fits ? whole : prefix + shortenPath (path, width - widthOf (prefix), widthOf);

    // The look-and-feel draws "altText" in place of the label's own text.
    getProperties().set ("altText", shown == whole ? juce::String() : shown);
    setTooltip (shown == whole ? juce::String() : whole);
    repaint();
}

juce::String PathLabel::shortenPath (const juce::String& path, float width,
                                     const std::function<float (const juce::String&)>& widthOf)
{
    if (widthOf (path) < width)
        return path;

    const auto parts = splitAfterSeparators (path);
    const auto n = parts.size();
    const auto mark = juce::String::charToString (ellipsis);

    // Whole folders: the first one (with the root before it), and as many of the last ones as fit; without room
    // for the first folder, the root alone.
    const auto separator = parts[0].getLastCharacters (1);
    const bool bareRoot = parts[0].length() <= 3 && (separator == "/" || separator == "\\");
    for (int head = bareRoot ? 2 : 1; head >= 1; --head)
        for (int tail = n - head - 1; tail >= 1; --tail)
        {
            const auto candidate = joined (parts, 0, head) + mark + separator + joined (parts, n - tail, n);
            if (widthOf (candidate) < width)
                return candidate;
        }
    return shortenCharacters (path, width, widthOf);
}

} // namespace Talmo
