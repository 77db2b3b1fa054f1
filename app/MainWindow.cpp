/*
 * Builds, places and tears down the application's main window. The constructor reads the settings,
 * copies old per-user content into the data folder once, hands the settings to the owned main
 * component, then places the window from the stored state text after checking it against the
 * current displays. The native frame border is added to the content minimum width for the resize
 * limits, the default size and the stored rectangle. The destructor saves the window state, then
 * deletes the content component before the settings it refers to are destroyed.
 */
#include "app/NimbraApplication.h"

#include "app/AppGlobals.h"
#include "app/MainComponent.h"
#include "core/Logging.h"

namespace
{
// Width of the content alone; the native frame's left and right borders are added on top wherever
// a window width is derived.
constexpr int contentMinimumWidth = 1113;
constexpr int minimumHeight = 600;

// An empty border when there is no peer or the peer reports no frame, so callers add zero.
juce::BorderSize<int> nativeFrameOf (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return {};
}

// The primary display is recognised by address; when there is none, no entry is marked primary.
std::vector<NimbraApplication::MainWindow::DisplayArea> currentDisplays()
{
    std::vector<NimbraApplication::MainWindow::DisplayArea> areas;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();
    for (const auto& display : displays.displays)
        areas.push_back ({ display.userArea, primary != nullptr && &display == primary });
    return areas;
}
} // namespace

NimbraApplication::MainWindow::MainWindow (const juce::String& title, juce::LookAndFeel& lookAndFeel)
    : juce::DocumentWindow (title, juce::Colour (0xff000000), juce::DocumentWindow::allButtons, true),
      juce::ComponentMovementWatcher (this),
      settings (applicationDataFolder.getChildFile ("settings.json")),
      tooltipWindow (getSharedTooltipWindow())
{
    // Set before the content is created, so components made afterwards that set no look-and-feel
    // of their own draw with it.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    // The flag is saved straight away, so the copy runs only once per settings file even if a
    // later step fails.
    if (!settings.get<bool> ("/movedUserContent", false))
    {
        moveUserContentOnce (applicationDataFolder);
        settings.set<bool> ("/movedUserContent", true);
        settings.save();
    }

    // MainComponent keeps a reference to settings, which is why the destructor clears the content
    // before the members go.
    setContentOwned (new MainComponent (settings), true);

    setResizable (true, false);
    setUsingNativeTitleBar (false);
    setTitleBarHeight (GUI_LookAndFeel::titleBarHeight);
    // Applied again from componentPeerChanged, since the frame size depends on the current peer.
    applyResizeLimits();

    const auto frame = nativeFrameOf (*this);
    const auto displays = currentDisplays();
    const auto windowPos = settings.get<juce::String> ("/windowPos", juce::String());
    const auto placement = computeInitialBounds (displays, windowPos, frame);
    // A full-screen state is restored from the original text; Placement only carries the
    // rectangle.
    if (placement.fullScreen)
        restoreWindowStateFromString (windowPos);
    else
        setBounds (placement.bounds);

    if (tooltipWindow != nullptr)
        tooltipWindow->setOpaque (false);
    setVisible (true);
}

NimbraApplication::MainWindow::~MainWindow()
{
    // Saved first, while the window still has its final bounds and state.
    settings.set<juce::String> ("/windowPos", getWindowStateAsString());
    settings.save();

    // Drops this window's hold; the shared tooltip window is deleted once no other holder remains.
    tooltipWindow.reset();

    // The main component stops its jobs while it is destroyed, and they may still read the settings: it goes first,
    // while the settings it holds a reference to still exist.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void NimbraApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void NimbraApplication::MainWindow::componentPeerChanged()
{
    applyResizeLimits();
}

void NimbraApplication::MainWindow::applyResizeLimits()
{
    const auto frame = nativeFrameOf (*this);
    // With an 8-pixel frame on each side the minimum width is 8 + 8 + 1113 = 1129, and the minimum
    // height is 600.
    setResizeLimits (frame.getLeft() + frame.getRight() + contentMinimumWidth, minimumHeight, 10000, 10000);
}

//==============================================================================
juce::Rectangle<int> NimbraApplication::MainWindow::defaultSize (const std::vector<DisplayArea>& displays,
                                                                 juce::BorderSize<int> frame)
{
    const int width = frame.getLeft() + frame.getRight() + contentMinimumWidth;
    // Used only when no display is marked primary; a 1040-pixel-high primary area gives 936
    // instead.
    int height = 972;
    for (const auto& display : displays)
        if (display.isPrimary)
            height = juce::roundToInt (static_cast<float> (display.userArea.getHeight()) * 0.9f);
    return { width, height };
}

NimbraApplication::MainWindow::Placement NimbraApplication::MainWindow::computeInitialBounds (
    const std::vector<DisplayArea>& displays, const juce::String& windowPosText, juce::BorderSize<int> frame)
{
    Placement placement;

    juce::StringArray tokens;
    // Whitespace-separated tokens; "fs 10 20 800 600" sets fullScreen with the rectangle from
    // index 1. An empty text gives tokens[0] as an empty string, so no rectangle is read.
    tokens.addTokens (windowPosText, false);
    tokens.removeEmptyStrings();
    const bool fullScreen = tokens[0].startsWithIgnoreCase ("fs");
    const int first = fullScreen ? 1 : 0;
    if (tokens.size() >= first + 4)
    {
        juce::Rectangle<int> stored (tokens[first].getIntValue(), tokens[first + 1].getIntValue(),
                                     tokens[first + 2].getIntValue(), tokens[first + 3].getIntValue());
        if (!stored.isEmpty())
        {
            // The stored rectangle excludes the native frame: 100 100 800 600 with an 8-pixel
            // frame becomes 92, 92, 816, 616.
            frame.addTo (stored);
            placement.bounds = stored;
            placement.fullScreen = fullScreen;
        }
    }

    // The whole framed rectangle must fit inside a single display; one spanning two displays falls
    // back to the centred default.
    const bool insideOneDisplay =
        !placement.bounds.isEmpty()
        && std::any_of (displays.begin(), displays.end(),
                        [&placement] (const DisplayArea& d) { return d.userArea.contains (placement.bounds); });
    if (insideOneDisplay)
        return placement;

    // Centred at the default size on the primary display (the first one when none is marked primary).
    juce::Rectangle<int> screen;
    // Keeps the first display until a primary one turns up; with no displays the rectangle stays
    // empty and the window centres on its origin.
    for (const auto& display : displays)
        if (display.isPrimary || screen.isEmpty())
            screen = display.userArea;

    placement.bounds = defaultSize (displays, frame).withCentre (screen.getCentre());
    placement.fullScreen = false;
    placement.centred = true;
    return placement;
}

void NimbraApplication::MainWindow::moveUserContentOnce (const juce::File& dataFolder)
{
    // Only the direct sub-folders of dataFolder are checked, without following symbolic links.
    for (const auto& entry : juce::RangedDirectoryIterator (dataFolder, false, "*", juce::File::findDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto folder = entry.getFile();
        if (folder.getFileName().length() != 32)
            continue;

        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::no))
        {
            const auto source = item.getFile();
            // Keeps the sub-folder structure: folder/x/a.txt lands at dataFolder/x/a.txt.
            const auto target = dataFolder.getChildFile (source.getRelativePathFrom (folder));
            target.getParentDirectory().createDirectory();

            const auto names = source.getFullPathName() + " to " + target.getFullPathName();
            // A target counts as current when it exists and is at least as new as its source; only
            // then is the copy skipped.
            if (target.exists() && source.getLastModificationTime() <= target.getLastModificationTime())
            {
                Talmo::Logging::logMessage ("No need to copy " + names, Talmo::Logging::info);
                continue;
            }

            if (source.copyFileTo (target))
                Talmo::Logging::logMessage ("Copy " + names, Talmo::Logging::info);
            else
                Talmo::Logging::logMessage ("Copy failed " + names, Talmo::Logging::error);
        }
    }
}

std::shared_ptr<juce::TooltipWindow> NimbraApplication::MainWindow::getSharedTooltipWindow()
{
    // The lock makes two concurrent first calls share one window instead of creating two.
    static juce::SpinLock lock;
    static std::weak_ptr<juce::TooltipWindow> shared;

    const juce::SpinLock::ScopedLockType scope (lock);
    if (auto existing = shared.lock())
        return existing;

    // Held only weakly by the static, so the window lives while a caller keeps it; 700 is the
    // delay in milliseconds before a tip appears.
    auto created = std::make_shared<juce::TooltipWindow> (nullptr, 700);
    shared = created;
    return created;
}
