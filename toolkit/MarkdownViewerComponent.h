#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace Talmo
{

class MarkdownGroup;

/** A read-only, vertically scrolling view of a small line-oriented markdown subset: three heading levels, list items
    with a bullet or a number, rules, blank lines and paragraphs justified to both edges. No inline markup: each
    line has one font and one colour. Used for the end-user agreement, version histories and licence notices. */
class MarkdownViewerComponent : public juce::Viewport
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x51000102,
    };

    /** How the kinds of lines look; copied whole by setStyle. */
    struct Style
    {
        juce::Colour textColour{0xffffffff};
        juce::Colour heading1Colour{0xffffffff};
        juce::Colour heading2Colour{0xffffffff};
        juce::Colour heading3Colour{0xffffffff};
        juce::Colour ruleColour{0xffffffff};
        juce::Font font{14.0f};
        float textHeight = 14.0f;
        float heading1Height = 30.0f;
        float heading2Height = 18.0f;
        float heading3Height = 16.0f;
        int heading1SpaceAbove = 15;
        int heading2SpaceAbove = 10;
        int heading1SpaceBelow = 15;
        int heading2SpaceBelow = 10;
        float lineSpacing = 0.0f;
        float cornerRadius = 0.0f;
    };

    /** The laid-out document, inside the margin. */
    class Content : public juce::Component
    {
    public:
        Content();
        ~Content() override;

        void paint (juce::Graphics&) override;

        /** Parses and lays the text out again for this width (at least 200) and takes the document's size. */
        void relayout (int width);

        int margin = 20;
        Style style;
        juce::String markdown;
        std::unique_ptr<MarkdownGroup> document;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    explicit MarkdownViewerComponent (const juce::String& markdown = {});
    ~MarkdownViewerComponent() override;

    void setText (const juce::String& markdown);
    void setStyle (const Style& style);

    /** The parsed document (never null after construction). */
    const MarkdownGroup* getDocument() const { return content.document.get(); }
    Content& getContent() { return content; }

    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void visibleAreaChanged (const juce::Rectangle<int>&) override;

    /** How far down a scroll bar is, 0 to 1; 0 when everything fits. */
    static double getScrollFraction (double start, double maximum, double visibleLength);

    /** Called with the vertical scroll fraction whenever the visible area changes. */
    std::function<void (double)> onScroll;

private:
    void relayout();

    Content content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownViewerComponent)
};

} // namespace Talmo
