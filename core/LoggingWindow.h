#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

#include "core/Logging.h"
#include "core/LoggingWindowOptions.h"

namespace Talmo
{

/** The one log window of the process: the run's log entries, newest at the bottom, with "Clear" and
    "Save to Desktop". The logger owns it; it remembers its place and reads the lowest level to list from a small
    JSON file of its own. */
class LoggingWindow : public juce::DocumentWindow, public Logging::Window
{
public:
    using Options = LoggingWindowOptions;

    /** The list and its two buttons. */
    class Content : public juce::Component, public juce::ListBoxModel
    {
    public:
        explicit Content (LoggingWindow& owner);

        void paint (juce::Graphics& g) override;
        void resized() override;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        juce::String getNameForRow (int row) override;

        LoggingWindow& window;
        juce::ListBox listBox{juce::String()};
        juce::TextButton clearButton{"Clear"};
        juce::TextButton saveButton{"Save to Desktop"};

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    LoggingWindow (Logging& logger, const Options& options);
    ~LoggingWindow() override;

    void visibilityChanged() override;
    float getDesktopScaleFactor() const override;
    void closeButtonPressed() override;

    /** Rebuilds the rows from the logger (message thread). */
    void updateEntries() override;

    /** "Clear": hides every entry made before the current second. */
    void clearEntries();

    /** "Save to Desktop": writes the support text to the file getSupportFile names, silently. */
    void saveSupportInfoToDesktop();

    /** The support file for this window's title: "logging window" becomes "Support Info", on the desktop. */
    juce::File getSupportFile() const;

    const juce::Array<Logging::Entry>& getRows() const noexcept { return rows; }
    Content& getContent() noexcept { return content; }

    //==============================================================================
    /** "logging_window_" + the executable's name without extension (blanks as "_") + ".json", in the per-user
        application data's "Talmo" folder. */
    static juce::File getSettingsFile();

    /** Where a window whose stored state is windowState goes: the stored rectangle (without full screen) when one
        of the work areas, divided by scale, holds it whole; else 600 x 800 at 100, 100 from the primary work area;
        a rectangle narrower or lower than 200 counts as missing. Work areas are in desktop coordinates. */
    static juce::Rectangle<int> getStartBounds (const juce::String& windowState, float scale,
                                                const juce::Array<juce::Rectangle<int>>& workAreas,
                                                std::optional<juce::Rectangle<int>> primaryWorkArea);

    /** Stores the window state as "/window_pos" in the settings file, keeping whatever else the file holds. */
    static void storeWindowState (const juce::File& settingsFile, const juce::String& windowState);

private:
    Logging& logger;
    juce::File settingsFile;
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    juce::Array<Logging::Entry> rows;
    juce::int64 clearTime = 0; // whole seconds since 1970; older entries are not listed
    bool shown = false;
    float scale;
    int rowHeight;
    juce::Font font;
    std::function<std::unique_ptr<juce::LookAndFeel>()> createLookAndFeel;
    Content content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoggingWindow)
};

} // namespace Talmo
