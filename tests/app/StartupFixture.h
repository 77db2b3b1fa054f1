#pragma once

#include "app/MainComponent.h"
#include "support/TestSandbox.h"

namespace Talmo::Test
{

/** Marks the embedded agreement as accepted in the settings, so that a new main component goes on to the sign-in. */
inline void acceptAgreement (Talmo::JsonFile& settings)
{
    settings.set<int> ("/eula_version", MainComponent::eulaHash (MainComponent::eulaText()));
    settings.save();
}

/** Whether the sign-in form lies over the main component now. */
inline bool isSignInFormShown (MainComponent& main)
{
    return main.loginForm.host == &main && main.loginForm.isVisible();
}

/** Waits until the start-up has shown the sign-in form (no session is stored) and puts the form away, so that a test
    starts from a main component that waits for nothing. */
inline bool waitForSignInFormAndHide (MainComponent& main)
{
    const bool shown = runMessageLoopUntil ([&main] { return isSignInFormShown (main); }, 10000);
    main.loginForm.hide();
    return shown;
}

} // namespace Talmo::Test
