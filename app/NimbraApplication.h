#pragma once

#include "core/JsonFile.h"
#include "core/platform/QueuedInputPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "app/GUI_LookAndFeel.h"

namespace Talmo
{
class InstanceLock;
class RunningMarker;
} // namespace Talmo

/** The process shell: decides at start whether this process only runs an elevated batch of file operations, is
    the one running instance or a second one (which ends quietly), and owns the main window. */
class NimbraApplication : public juce::JUCEApplication
{
public:
    /** The main window: owns "settings.json" and the main component, and keeps its place between runs. */
    class MainWindow : public juce::DocumentWindow, private juce::ComponentMovementWatcher
    {
    public:
        MainWindow (const juce::String& title, juce::LookAndFeel& lookAndFeel);
        ~MainWindow() override;

        void closeButtonPressed() override;

        /** A display's usable area, and whether it is the primary one. */
        struct DisplayArea
        {
            juce::Rectangle<int> userArea;
            bool isPrimary = false;
        };

        /** Where the window goes at start. */
        struct Placement
        {
            juce::Rectangle<int> bounds;
            bool fullScreen = false; // the stored state was full-screen: restore it from the text
            bool centred = false;    // the default size, centred (no usable stored state)
        };

        /** The window's place from the stored window-state text: restored when it lies wholly inside one display's
            usable area, else the default size centred on the primary display. */
        static Placement computeInitialBounds (const std::vector<DisplayArea>& displays, const juce::String& windowPosText,
                                               juce::BorderSize<int> frame);

        /** The default size: the minimum width, and 90 % of the primary display's usable height (972 without one). */
        static juce::Rectangle<int> defaultSize (const std::vector<DisplayArea>& displays, juce::BorderSize<int> frame);

        /** Copies the files of the old per-user sub-folders (names of exactly 32 characters) of dataFolder up into
            dataFolder itself, leaving targets that are as new as their source or newer. Nothing is moved or deleted;
            failures are logged and skipped. */
        static void moveUserContentOnce (const juce::File& dataFolder);

        /** The one tooltip window of the process, alive while someone holds it. Safe from any thread. */
        static std::shared_ptr<juce::TooltipWindow> getSharedTooltipWindow();

        Talmo::JsonFile settings;
        std::shared_ptr<juce::TooltipWindow> tooltipWindow;
        Talmo::QueuedInputPump inputPump; // clicks and keys that a round trip read are handled at once

    private:
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override;
        void componentVisibilityChanged() override {}
        void applyResizeLimits();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    NimbraApplication();
    ~NimbraApplication() override;

    const juce::String getApplicationName() override { return JUCE_APPLICATION_NAME_STRING; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    MainWindow* getMainWindow() const { return mainWindow.get(); }

private:
    GUI_LookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<Talmo::InstanceLock> instanceLock;
    std::unique_ptr<Talmo::RunningMarker> runningMarker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NimbraApplication)
};
