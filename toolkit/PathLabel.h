#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** A label for a folder's path, maybe after a short text ("No write access: "), on one line of its width: a path
    that does not fit is shortened in the middle, between whole folder names where it can, with an ellipsis, and
    the whole text becomes the label's tooltip. getText() is always the whole text; the shortened one is drawn
    through the toolkit look-and-feel's "altText" property. Message thread only. */
class PathLabel : public juce::Label
{
public:
    PathLabel();

    /** Shows prefix + path. */
    void setPath (const juce::String& prefix, const juce::String& path);

    /** The text drawn, after shortening (the whole text when it fits). */
    juce::String getShownText() const;

    void resized() override;
    void lookAndFeelChanged() override;

    /** The path shortened in the middle until widthOf says it is narrower than width: the first folder and as many
        of the last ones as fit stay whole around an ellipsis ("/home/…/Talmo/Pellar library/"); only when even the
        first and last folder together do not fit is a name cut, in its middle. The path itself when it fits. */
    static juce::String shortenPath (const juce::String& path, float width,
                                     const std::function<float (const juce::String&)>& widthOf);

private:
    void refit();

    juce::String prefix, path;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PathLabel)
};

} // namespace Talmo
