#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <map>

/** How one drive is used: a thin bar with a segment per product family stored on it, one for all other files and
    the free space with its size, a legend below and the figures in a tooltip. The owner names a folder on the drive
    and each family's installed size; the bar measures the volume itself, on the paint after a change. */
class GUI_DiskSpace : public juce::Component, public juce::TooltipClient
{
public:
    struct Figures
    {
        juce::int64 totalBytes = 0;
        juce::int64 freeBytes = 0;
    };

    GUI_DiskSpace();
    ~GUI_DiskSpace() override;

    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    void setFolder (const juce::File& folder);
    void setFamilySize (const juce::String& family, juce::int64 bytes);

    void drawLegendEntry (juce::Graphics& g, juce::Rectangle<float>& area, juce::Colour colour,
                          const juce::String& text);

    /** A family's colour: the hue follows its first letter. */
    static juce::Colour getFamilyColour (const juce::String& family);

    /** Reads the volume holding a folder; the volume functions' own sources unless replaced. */
    std::function<Figures (const juce::File&)> measure;

    /** Names in code-point order, whatever the locale. */
    struct CodePointOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
    };
    using FamilySizes = std::map<juce::String, juce::int64, CodePointOrder>;

    const juce::File& getFolder() const { return folder; }
    const FamilySizes& getFamilySizes() const { return familySizes; }

private:
    bool stale = true;
    juce::File folder;
    juce::int64 totalBytes = 0;
    juce::int64 freeBytes = 0;
    FamilySizes familySizes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_DiskSpace)
};
