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

    /** Makes the data folder and replaces the settings file left by an earlier test by one in which the agreement
        counts as accepted, so that a new main component goes on to the sign-in. */
    static void clearSettings()
    {
        applicationDataFolder.createDirectory();
        const auto file = applicationDataFolder.getChildFile ("settings.json");
        file.deleteFile();
        JsonFile settings (file);
        acceptAgreement (settings);
    }

    /** Marks the embedded agreement as accepted in the settings (and saves them). */
    static void acceptAgreement (JsonFile& settings)
    {
        settings.set<int> ("/eula_version", MainComponent::eulaHash (MainComponent::eulaText()));
        settings.save();
    }

    /** Whether the sign-in form lies over the main component now. */
    static bool isSignInFormShown (MainComponent& component)
    {
        return component.loginForm.host == &component && component.loginForm.isVisible();
    }

    /** The sign-in form the start-up ends in (no session is stored) is no business of these tests: waits for it
        and puts it away, so that a test starts from a main component that waits for nothing. */
    static bool hideSignIn (MainComponent& component)
    {
        const bool shown = runMessageLoopUntil ([&component] { return isSignInFormShown (component); }, 10000);
        component.loginForm.hide();
        return shown;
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
