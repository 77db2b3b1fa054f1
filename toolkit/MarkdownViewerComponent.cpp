/*
 * Shows markdown in a scrolling viewport that owns a Content component holding the source text,
 * the style and the parsed document. Each change of text, style or size calls relayout, which
 * parses the whole text again at the viewport's width minus the scroll bar. Content is then sized
 * to the result plus its margin and draws the document clipped inside that margin. Screen readers
 * get the document's plain text as a read-only static text, and scrolling reports the vertical
 * position as a fraction through onScroll.
 */
#include "MarkdownViewerComponent.h"

#include "MarkdownGroup.h"
#include "MarkdownText.h"

namespace Talmo
{

namespace
{
/** The document's text as the read-only value of a static text. */
class MarkdownValueInterface : public juce::AccessibilityTextValueInterface
{
public:
    explicit MarkdownValueInterface (MarkdownViewerComponent& v) : viewer (v) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override
    {
        auto* document = viewer.getDocument();
        // Gives an empty string while no document has been parsed.
        return document != nullptr ? document->getText() : juce::String();
    }
    // Read-only value, so writes are ignored.
    void setValueAsString (const juce::String&) override {}

private:
    MarkdownViewerComponent& viewer;
};

class MarkdownTextAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit MarkdownTextAccessibilityHandler (MarkdownViewerComponent& viewer)
        : juce::AccessibilityHandler (viewer, juce::AccessibilityRole::staticText, juce::AccessibilityActions(),
                                      {std::make_unique<MarkdownValueInterface> (viewer)})
    {
    }
};
} // namespace

//==============================================================================
MarkdownViewerComponent::Content::Content() = default;
MarkdownViewerComponent::Content::~Content() = default;

void MarkdownViewerComponent::Content::relayout (int width)
{
    // Widths under 200 are raised to 200 before the margin comes off both sides: with margin 20,
    // width 150 gives a block of 160 and width 500 gives 460.
    const int blockWidth = juce::jmax (width, 200) - 2 * margin;
    document = parseMarkdown (markdown, style, blockWidth);
    // Content takes the full width back plus the document's height and both margins, and the
    // viewport scrolls over exactly that size.
    setSize (blockWidth + 2 * margin, document->getHeight() + 2 * margin);
    repaint();
}

void MarkdownViewerComponent::Content::paint (juce::Graphics& g)
{
    if (document == nullptr)
        return;
    const auto area = getLocalBounds().reduced (margin);
    // Width and height are clamped to zero when the component is smaller than two margins.
    const juce::Rectangle<int> clip (area.getX(), area.getY(), juce::jmax (0, area.getWidth()),
                                     juce::jmax (0, area.getHeight()));
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (clip);
    document->draw (g, clip.toFloat());
}

//==============================================================================
MarkdownViewerComponent::MarkdownViewerComponent (const juce::String& markdown)
{
    setColour (backgroundColourId, juce::Colour (0x80000000));
    setScrollBarsShown (true, false);
    // False: the viewport must not delete content, which is a member of this object.
    setViewedComponent (&content, false);
    content.setWantsKeyboardFocus (false);
    content.markdown = markdown;
    // Parses at once so getDocument is set from construction on; with no width yet, the 200
    // minimum applies until resized lays it out again.
    relayout();
    setWantsKeyboardFocus (true);
    setScrollBarThickness (12);
}

MarkdownViewerComponent::~MarkdownViewerComponent()
{
    // Letting go of the content changes the visible area: whoever listened may already be gone.
    onScroll = nullptr;
    setViewedComponent (nullptr, false);
}

void MarkdownViewerComponent::relayout()
{
    // Subtracts the vertical scroll bar, which setScrollBarsShown keeps shown.
    content.relayout (getWidth() - getScrollBarThickness());
}

void MarkdownViewerComponent::setText (const juce::String& markdown)
{
    content.markdown = markdown;
    relayout();
}

void MarkdownViewerComponent::setStyle (const Style& style)
{
    content.style = style;
    relayout();
}

void MarkdownViewerComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (backgroundColourId));
    if (content.style.cornerRadius > 0.0f)
        g.fillRoundedRectangle (getLocalBounds().toFloat(), content.style.cornerRadius);
    else
        g.fillAll();
}

void MarkdownViewerComponent::resized()
{
    // The base class updates the viewport first, then the content is parsed again for the new
    // width.
    juce::Viewport::resized();
    relayout();
}

std::unique_ptr<juce::AccessibilityHandler> MarkdownViewerComponent::createAccessibilityHandler()
{
    return std::make_unique<MarkdownTextAccessibilityHandler> (*this);
}

double MarkdownViewerComponent::getScrollFraction (double start, double maximum, double visibleLength)
{
    const double range = maximum - visibleLength;
    // Range is how far the start can move: content 1000 tall with 400 visible and start 300 gives
    // 0.5. When the content fits, range is at most 0 and 0 is returned instead of dividing.
    return range > 0.0 ? start / range : 0.0;
}

void MarkdownViewerComponent::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (onScroll == nullptr)
        return;
    auto& bar = getVerticalScrollBar();
    onScroll (getScrollFraction (bar.getCurrentRangeStart(), bar.getMaximumRangeLimit(), bar.getCurrentRangeSize()));
}

} // namespace Talmo
