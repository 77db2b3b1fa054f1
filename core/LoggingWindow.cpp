/*
 * Shows the logger's entries in a document window. The window keeps its own filtered copy of the
 * entries in rows, and Content, acting as the list box model, draws each row as a coloured rounded
 * label. updateEntries rebuilds rows from the logger, dropping entries older than the last Clear
 * or below the logger's level, then scrolls to the newest. The constructor reads a JSON settings
 * file for the window's place and for the lowest level to list. The destructor writes the place
 * back only if the window's visibility ever changed, and keeps every other property of the file.
 */
#include "core/LoggingWindow.h"

#include <cmath>

#include "core/platform/SpecialFolders.h"

namespace Talmo
{

namespace
{
const juce::Colour listBackground{0xff13161b};
const juce::Colour buttonText{0xffacbdd5};

// Keys of the settings file's top-level object: the window writes only the first and only reads
// the second.
const juce::Identifier windowPosProperty{"/window_pos"};
const juce::Identifier logLevelProperty{"/log_level"};

struct RowColours
{
    juce::Colour background, text;
};

// Level 1, and any value outside 0 to 4, get no background, so paintListBoxItem draws only white
// text for them.
RowColours getRowColours (int level)
{
    switch (level)
    {
        case 0:
            return {juce::Colour (0xffebfd5a), juce::Colour (0xff000000)};
        case 2:
            return {juce::Colour (0xff43a047), juce::Colour (0xffffffff)};
        case 3:
            return {juce::Colour (0xffecbf54), juce::Colour (0xff000000)};
        case 4:
            return {juce::Colour (0xfffc5454), juce::Colour (0xff000000)};
        default: // level 1, and levels this system never logs
            return {juce::Colours::transparentBlack, juce::Colour (0xffffffff)};
    }
}

// Unlike Entry::toString, the row has no level tag: the colour stands for the level.
juce::String getRowText (const Logging::Entry& entry)
{
    return juce::Time (entry.time * 1000).formatted ("%T") + " - " + entry.text;
}
} // namespace

//==============================================================================
LoggingWindow::Content::Content (LoggingWindow& owner) : window (owner)
{
    listBox.setOpaque (true);
    listBox.setRowHeight (window.rowHeight);
    listBox.setOutlineThickness (4);
    listBox.setColour (juce::ListBox::backgroundColourId, listBackground);
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    // The model reads window.rows, which is declared before content and so is already built when
    // this runs.
    listBox.setModel (this);
    addAndMakeVisible (listBox);

    for (auto* button : {&clearButton, &saveButton})
    {
        button->setColour (juce::TextButton::textColourOnId, buttonText);
        button->setColour (juce::TextButton::textColourOffId, buttonText);
        addAndMakeVisible (button);
    }

    clearButton.onClick = [this] { window.clearEntries(); };
    saveButton.onClick = [this] { window.saveSupportInfoToDesktop(); };
}

void LoggingWindow::Content::paint (juce::Graphics& g)
{
    g.fillAll (listBackground.overlaidWith (juce::Colours::white.withAlpha (0.05f)));
}

void LoggingWindow::Content::resized()
{
    auto area = getLocalBounds();
    // The strip is 40 high, or the whole height when that is smaller; at 300 x 30 it becomes 290 x
    // 20 at 5, 5.
    auto strip = area.removeFromTop (juce::jmin (40, area.getHeight())).reduced (5);
    clearButton.setBounds (strip.removeFromLeft (60).reduced (2));
    saveButton.setBounds (strip.removeFromRight (120).reduced (2));
    listBox.setBounds (area);
}

int LoggingWindow::Content::getNumRows()
{
    return window.rows.size();
}

juce::String LoggingWindow::Content::getNameForRow (int row)
{
    // A row index outside rows gives an empty name rather than reading past the array.
    if (!juce::isPositiveAndBelow (row, window.rows.size()))
        return {};

    return getRowText (window.rows.getReference (row));
}

void LoggingWindow::Content::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (!juce::isPositiveAndBelow (row, window.rows.size()))
        return;

    const auto& entry = window.rows.getReference (row);
    const auto text = getRowText (entry);
    const auto colours = getRowColours (entry.level);

    g.setFont (window.font);

    // The background is as wide as the text plus 8, not the row, and leaves 1.5 above; at row
    // height 22 it is 19 high.
    if (!colours.background.isTransparent())
    {
        g.setColour (colours.background);
        g.fillRoundedRectangle (0.0f, 1.5f, juce::jmax (0.0f, window.font.getStringWidthFloat (text) + 8.0f),
                                juce::jmax (0.0f, (float) listBox.getRowHeight() - 3.0f), 3.0f);
    }

    g.setColour (colours.text);
    // The text starts 4 in, inside the background's extra 8, and ends with an ellipsis when wider
    // than the row.
    g.drawText (text, juce::Rectangle<int> (4, 0, juce::jmax (0, width - 8), height), juce::Justification::centredLeft,
                true);
}

//==============================================================================
LoggingWindow::LoggingWindow (Logging& loggerToUse, const Options& options)
    : juce::DocumentWindow (options.title, juce::Colour (0xffff7f50), juce::DocumentWindow::closeButton, true),
      logger (loggerToUse), settingsFile (getSettingsFile()), scale (options.scale), rowHeight (options.rowHeight),
      font (options.font), createLookAndFeel (options.createLookAndFeel), content (*this)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    // The content is a member, so the window must not delete it; false keeps the window from
    // resizing to the content.
    setContentNonOwned (&content, false);

    if (createLookAndFeel)
    {
        lookAndFeel = createLookAndFeel();
        setLookAndFeel (lookAndFeel.get());
    }

    updateEntries();

    // A hand-edited or broken file reads as nothing: the window then takes its default place.
    const auto settings = juce::JSON::parse (settingsFile);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    juce::Array<juce::Rectangle<int>> workAreas;
    for (const auto& display : displays.displays)
        workAreas.add (display.userArea);

    std::optional<juce::Rectangle<int>> primaryWorkArea;
    if (const auto* primary = displays.getPrimaryDisplay())
        primaryWorkArea = primary->userArea;

    // A missing "/window_pos" reads as an empty string, which getStartBounds turns into 600 x 800
    // at 100, 100.
    setBounds (getStartBounds (settings.getProperty (windowPosProperty, juce::String()).toString(), scale, workAreas,
                               primaryWorkArea));

    // A missing level reads as 0, so every entry is listed; the value is the logger's, so it
    // governs every later rebuild.
    logger.logLevel = static_cast<int> (settings.getProperty (logLevelProperty, 0));

    // Built again because the first rows were filtered with the level the logger had before the
    // file was read.
    updateEntries();

    // An X11 window brought to the front is mapped although the component stays hidden, which leaves an unpainted
    // rectangle on the screen: the native window follows the hidden state until the window is shown.
    if (!isVisible())
        if (auto* peer = getPeer())
            peer->setVisible (false);
}

LoggingWindow::~LoggingWindow()
{
    // The look-and-feel and the content are members destroyed after this body, so they are
    // detached first.
    setLookAndFeel (nullptr);
    clearContentComponent();

    // visibilityChanged sets shown on any change, so a window that was never opened leaves the
    // stored place as it was.
    if (shown)
        storeWindowState (settingsFile, getWindowStateAsString());
}

void LoggingWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    shown = true;
}

float LoggingWindow::getDesktopScaleFactor() const
{
    return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
}

void LoggingWindow::closeButtonPressed()
{
    // Closing only hides the window: the logger owns it and keeps it.
    setVisible (false);
}

//==============================================================================
void LoggingWindow::updateEntries()
{
    // clearQuick keeps the array's storage, since this runs on every async update from the logger.
    rows.clearQuick();

    for (const auto& entry : logger.getEntries())
        if (entry.time >= clearTime && entry.level >= logger.logLevel)
            rows.add (entry);

    content.listBox.updateContent();
    if (!rows.isEmpty())
        content.listBox.scrollToEnsureRowIsOnscreen (rows.size() - 1);
}

void LoggingWindow::clearEntries()
{
    // Entries made earlier in the same second as the click stay listed, because times are whole
    // seconds.
    clearTime = juce::Time::currentTimeMillis() / 1000;
    updateEntries();
}

juce::File LoggingWindow::getSupportFile() const
{
    // The default title "Talmo logging window" gives "Talmo Support Info.txt"; a title without the
    // phrase is kept whole.
    return getSpecialFolder (SpecialFolder::desktop)
        .getChildFile (getName().replace ("logging window", "Support Info") + ".txt");
}

void LoggingWindow::saveSupportInfoToDesktop()
{
    const auto file = getSupportFile();
    file.getParentDirectory().createDirectory(); // a fresh account may have no desktop folder yet
    file.replaceWithText (logger.getSupportInfo(), false, false, "\r\n");
}

//==============================================================================
juce::File LoggingWindow::getSettingsFile()
{
    const auto executableName =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();

    return getSpecialFolder (SpecialFolder::userApplicationData)
        .getChildFile ("Talmo")
        .getChildFile ("logging_window_" + executableName.replaceCharacter (' ', '_') + ".json");
}

juce::Rectangle<int> LoggingWindow::getStartBounds (const juce::String& windowState, float scale,
                                                    const juce::Array<juce::Rectangle<int>>& workAreas,
                                                    std::optional<juce::Rectangle<int>> primaryWorkArea)
{
    juce::StringArray tokens;
    // A missing token reads as an empty string and so as 0, which makes the rectangle too small
    // and sends it to the default.
    tokens.addTokens (windowState, " \t\r\n", {});
    tokens.trim();
    tokens.removeEmptyStrings();

    // Full screen is not restored: the window opens at its stored rectangle.
    if (tokens[0] == "fs")
        tokens.remove (0);

    // For example, "fs 10 20 300 400" gives 300 x 400 at 10, 20.
    juce::Rectangle<int> bounds (tokens[0].getIntValue(), tokens[1].getIntValue(), tokens[2].getIntValue(),
                                 tokens[3].getIntValue());

    if (bounds.getWidth() < 200 || bounds.getHeight() < 200)
        bounds = {100, 100, 600, 800};

    for (const auto& area : workAreas)
        if ((area.toFloat() / scale).contains (bounds.toFloat()))
            return bounds;

    // Without a primary display, the rectangle is kept even though no work area holds it.
    if (!primaryWorkArea.has_value())
        return bounds;

    // The fallback sits 100 in from the primary area's scaled corner: an area at 1920, 0 with
    // scale 2 gives 1060, 100.
    return {static_cast<int> (std::floor ((float) primaryWorkArea->getX() / scale)) + 100,
            static_cast<int> (std::floor ((float) primaryWorkArea->getY() / scale)) + 100, 600, 800};
}

void LoggingWindow::storeWindowState (const juce::File& file, const juce::String& windowState)
{
    // A missing or unreadable file parses to a void var, which is replaced by a fresh object
    // below.
    auto settings = juce::JSON::parse (file);
    // juce::var counts an array as an object too, but an array has no properties to set.
    if (settings.getDynamicObject() == nullptr)
        settings = new juce::DynamicObject();

    settings.getDynamicObject()->setProperty (windowPosProperty, windowState);

    // The folder is not made by anyone else before the first window closes; without it the place is never kept.
    file.getParentDirectory().createDirectory();
    // The JSON is written over several lines, with up to 15 decimal places for numbers.
    file.replaceWithText (juce::JSON::toString (settings, false, 15), false, false, "\r\n");
}

} // namespace Talmo
