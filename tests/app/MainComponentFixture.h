#pragma once

#include "app/AppGlobals.h"
#include "app/MainComponent.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

namespace Talmo::Test
{

/** A main component on a fresh settings file in the application's data folder, its sign-in form put away, and the
    few moves the tests make on its shared dialog. A test class derives from it beside its gtest base and calls
    createMain where its own set-up wants the component. */
class MainComponentFixture
{
public:
    virtual ~MainComponentFixture() { destroyMain(); }

    /** Makes the data folder and deletes the settings file left by an earlier test. */
    static void clearSettings()
    {
        applicationDataFolder.createDirectory();
        applicationDataFolder.getChildFile ("settings.json").deleteFile();
    }

    /** The sign-in form the constructor asks for is no business of these tests. */
    static void hideSignIn (MainComponent& component, int waitMs = 50)
    {
        runMessageLoopFor (waitMs);
        component.loginForm.hide();
    }

    void createMain()
    {
        clearSettings();
        mainSettings = std::make_unique<JsonFile> (settingsFile);
        main = std::make_unique<MainComponent> (*mainSettings);
        hideSignIn (*main);
    }

    /** The component goes before the settings it writes to. */
    void destroyMain()
    {
        main.reset();
        mainSettings.reset();
    }

    /** The dialog's own button click: what the message dialog runs for a click on button index. */
    void press (int index) const
    {
        ASSERT_TRUE (main->dialog.resultCallback != nullptr);
        auto callback = main->dialog.resultCallback;
        callback (index);
    }

    bool showing (const juce::String& title) const { return main->isDialogShowing() && main->dialog.title == title; }

    bool waitForDialog (const juce::String& title, int timeoutMs = 5000) const
    {
        return runMessageLoopUntil ([&] { return showing (title); }, timeoutMs);
    }

    const juce::File settingsFile = applicationDataFolder.getChildFile ("settings.json");
    std::unique_ptr<JsonFile> mainSettings;
    std::unique_ptr<MainComponent> main;
};

} // namespace Talmo::Test
