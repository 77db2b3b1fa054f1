/*
 * Checks the main window end to end: constructing it sets its name, a 26-pixel non-native title
 * bar and a 1113 by 600 minimum size, copies the content of an old folder inside the application
 * data folder once, and marks that in settings.json even when one copy fails. Destroying the
 * window stores its bounds under "windowPos". A second window built afterwards takes those bounds
 * and, because the flag is already set, copies nothing, so the order of the two scoped windows
 * matters.
 */
#include "app/AppGlobals.h"
#include "app/MainComponent.h"
#include "app/NimbraApplication.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

namespace
{
using Window = NimbraApplication::MainWindow;

// Parses settings.json again on each call, so each check sees what the window last wrote.
juce::var readSettings()
{
    return juce::JSON::parse (applicationDataFolder.getChildFile ("settings.json").loadFileAsString());
}

TEST (MainWindow, CopiesOldContentOnceAndKeepsItsPlaceWhenClosed)
{
    // An empty data folder means no earlier flag stops the copy and no earlier "windowPos" is
    // restored.
    applicationDataFolder.deleteRecursively();
    const auto oldFolder = applicationDataFolder.getChildFile (juce::String::repeatedString ("b", 32));
    ASSERT_TRUE (oldFolder.getChildFile ("kept.txt").create());
    // A copy that cannot succeed: the target's place is taken by a folder.
    ASSERT_TRUE (oldFolder.getChildFile ("blocked").replaceWithText ("source"));
    ASSERT_TRUE (applicationDataFolder.getChildFile ("blocked").createDirectory());

    GUI_LookAndFeel lookAndFeel;
    juce::Rectangle<int> placed;
    {
        Window window ("Talmo Nimbra 3.1.3", lookAndFeel);
        EXPECT_TRUE (window.isVisible());
        EXPECT_NE (dynamic_cast<MainComponent*> (window.getContentComponent()), nullptr);
        EXPECT_EQ (window.getName(), "Talmo Nimbra 3.1.3");
        EXPECT_EQ (window.getTitleBarHeight(), 26);
        EXPECT_FALSE (window.isUsingNativeTitleBar());
        ASSERT_NE (window.getConstrainer(), nullptr);
        EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 1113);
        EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), 600);

        // The flag is stored at once, even though one copy failed.
        EXPECT_TRUE (applicationDataFolder.getChildFile ("kept.txt").existsAsFile());
        EXPECT_TRUE (static_cast<bool> (readSettings()["movedUserContent"]));
        EXPECT_FALSE (readSettings().hasProperty ("windowPos"));

        // These bounds are what closing the window must store and the next window must restore.
        window.setBounds (40, 30, 1200, 700);
        placed = window.getBounds();
    }

    // Closing stores the place; the next window takes it and copies nothing again.
    EXPECT_EQ (juce::Rectangle<int>::fromString (readSettings()["windowPos"].toString()), placed);
    // If the second window copied again, kept.txt would reappear; its absence shows the flag was
    // honoured.
    applicationDataFolder.getChildFile ("kept.txt").deleteFile();
    {
        Window window ("Talmo Nimbra 3.1.3", lookAndFeel);
        EXPECT_EQ (window.getBounds(), placed);
        EXPECT_FALSE (applicationDataFolder.getChildFile ("kept.txt").exists());
    }
    // Clears the default look and feel before the local lookAndFeel it may point to is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
