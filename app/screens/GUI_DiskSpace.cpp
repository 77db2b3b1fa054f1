#include "app/screens/GUI_DiskSpace.h"

#include "core/SystemUtilities.h"
#include "core/platform/Volumes.h"
#include "toolkit/WeightedFontLookAndFeel.h"

namespace
{
const juce::Colour textColour { 0xff94aac2 };
const juce::Colour familyBaseColour { 0xff01e789 };

juce::String sizeText (juce::int64 bytes)
{
    return Talmo::formatFileSize (bytes, 1000, 1, true);
}

juce::Font fontFor (juce::Component& component, int weight, float height)
{
    if (auto* lf = dynamic_cast<Talmo::WeightedFontLookAndFeel*> (&component.getLookAndFeel()))
        return lf->getFontForWeight (weight, height);
    return juce::Font (height);
}

GUI_DiskSpace::Figures measureVolume (const juce::File& folder)
{
    GUI_DiskSpace::Figures figures;
    figures.freeBytes = Talmo::getFreeSpace (folder);
    figures.totalBytes = Talmo::getTotalSpace (folder);
    return figures;
}
} // namespace

GUI_DiskSpace::GUI_DiskSpace() : measure (measureVolume) {}

GUI_DiskSpace::~GUI_DiskSpace() = default;

void GUI_DiskSpace::setFolder (const juce::File& f)
{
    folder = f;
    stale = true;
    repaint();
}

void GUI_DiskSpace::setFamilySize (const juce::String& family, juce::int64 bytes)
{
    // Progress ticks repeat the size they last gave: the volume is read again only when it has changed.
    const auto known = familySizes.find (family);
    if (known != familySizes.end() && known->second == bytes)
        return;

    familySizes[family] = bytes;
    stale = true;
    repaint();
}

juce::Colour GUI_DiskSpace::getFamilyColour (const juce::String& family)
{
    const auto first = (juce::uint32) family.toLowerCase()[0];
    return familyBaseColour.withHue ((float) (juce::uint32) (first - (juce::uint32) 'a') / 26.0f);
}

juce::String GUI_DiskSpace::getTooltip()
{
    juce::String text;
    juce::int64 families = 0;

    for (const auto& [family, bytes] : familySizes)
    {
        text << family << ": " << sizeText (bytes) << "\n";
        families += bytes;
    }

    // An unreadable volume has no other files to speak of; installed sizes are the catalogue's figures and may add
    // up to more than the drive holds: no negative amount either, as the bar shows none.
    const auto other = totalBytes > 0 ? juce::jmax ((juce::int64) 0, totalBytes - families - freeBytes) : 0;
    text << "Other Files: " << sizeText (other) << "\n"
         << "Free Space: " << sizeText (freeBytes);
    return text;
}

void GUI_DiskSpace::paint (juce::Graphics& g)
{
    if (stale)
    {
        const auto figures = measure != nullptr ? measure (folder) : Figures();
        totalBytes = figures.totalBytes;
        freeBytes = figures.freeBytes;
        stale = false;
    }

    juce::int64 families = 0;
    for (const auto& entry : familySizes)
        families += entry.second;
    const auto other = totalBytes - freeBytes - families;

    g.setFont (fontFor (*this, 500, 14.0f));

    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto b = juce::jmin (20.0f, h);

    // An unknown or empty volume gets an empty bar: every width below divides by the total.
    const bool measurable = totalBytes > 0;

    {
        juce::Graphics::ScopedSaveState state (g);

        juce::Path clip;
        clip.addRoundedRectangle (x, y, w, b, 4.0f);
        g.reduceClipRegion (clip);

        auto cursor = x, left = w;

        if (measurable)
        {
            for (const auto& [family, bytes] : familySizes)
            {
                if (bytes < 1)
                    continue;
                const auto s = (float) juce::jmin (juce::jmax ((double) bytes * w / (double) totalBytes, 2.0), (double) left);
                g.setColour (getFamilyColour (family));
                g.fillRect (cursor, y, s, b);
                cursor += s;
                left -= s;
            }

            // Installed sizes are what the catalogue says, not what the disk counts: when they add up to more than
            // the drive holds, "Other" is empty rather than a negative width that pulls the free space off the bar.
            const auto s = (float) juce::jlimit (0.0, (double) left, (double) other * w / (double) totalBytes);
            g.setColour (textColour.withAlpha (0.33f));
            g.fillRect (cursor, y, s, b);
            cursor += s;
            left -= s;
        }

        g.setColour (textColour.withAlpha (0.07f));
        g.fillRect (cursor, y, left, b);

        g.setColour (textColour.withAlpha (0.8f));
        g.drawText (sizeText (measurable ? freeBytes : 0), juce::Rectangle<float> (cursor, y, left, b),
                    juce::Justification::centred, false);
    }

    const auto legendHeight = juce::jmin (h - b, 20.0f);
    juce::Rectangle<float> legend (x, y + h - legendHeight, w, legendHeight);

    for (const auto& [family, bytes] : familySizes)
        if (bytes >= 1)
            drawLegendEntry (g, legend, getFamilyColour (family), family);

    drawLegendEntry (g, legend, textColour.withAlpha (0.33f), "Other");
}

void GUI_DiskSpace::drawLegendEntry (juce::Graphics& g, juce::Rectangle<float>& area, juce::Colour colour,
                                     const juce::String& text)
{
    g.setColour (colour);
    const auto d = juce::jmin (16.0f, area.getWidth());
    g.fillEllipse (area.getX() + d / 2.0f - 3.0f, area.getY() + area.getHeight() / 2.0f - 3.0f, 6.0f, 6.0f);
    area.removeFromLeft (d);

    const auto tw = juce::jmin (g.getCurrentFont().getStringWidthFloat (text) + 10.0f, area.getWidth());
    g.setColour (textColour.withAlpha (0.8f));
    g.drawText (text, area.removeFromLeft (tw), juce::Justification::centredLeft, false);
}
