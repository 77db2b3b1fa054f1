#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace Talmo
{

/** How the caller wants the log window made. Kept apart from the window so that the logger, which makes the window
    on first request, can name it without the window's own header. */
struct LoggingWindowOptions
{
    juce::String title{"Talmo logging window"}; // "logging window" in it becomes "Support Info" for the support file
    float scale = 1.0f; // the calling component's scale factor, which the window follows
    int rowHeight = 22;
    juce::Font font{17.6f};

    /** Makes the look-and-feel the window will own; may be empty. */
    std::function<std::unique_ptr<juce::LookAndFeel>()> createLookAndFeel;
};

} // namespace Talmo
