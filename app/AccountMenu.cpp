/*
 * Builds the account button's popup menu anew for each click and shows it anchored to the avatar
 * button. Every entry's action captures a SafePointer to the main component and checks it at click
 * time, because the menu runs asynchronously and the component may be gone by then. The catalogue
 * reload and sign-out entries stay greyed out until start-up has reached the sign-in. show returns
 * the button to its normal state when the menu closes, whatever was chosen.
 */
#include "app/AccountMenu.h"

#include "app/MainComponent.h"
#include "core/LoggingWindow.h"
#include "toolkit/ModalLogin.h"

juce::PopupMenu AccountMenu::create (MainComponent& main)
{
    // Actions run after the asynchronous menu closes; if the main component is deleted meanwhile,
    // this pointer reads null and the action does nothing.
    juce::Component::SafePointer<MainComponent> safeMain (&main);
    // Read only to set the log entry's enabled and ticked state when the menu is built; it may be
    // null.
    auto* logWindow = Talmo::getLogWindow (main);

    juce::PopupMenu menu;
    // A reload of the catalogue and of every product state; the application's own update check is not run.
    // Loading the catalogue and signing out wait until the start-up has come to the sign-in.
    const bool signInReached = main.hasReachedSignIn();
    menu.addItem ("Check for updates", signInReached, false,
                  [safeMain]
                  {
                      if (safeMain != nullptr)
                          safeMain->sendActionMessage ("load_data");
                  });
    menu.addItem ("Show user manual",
                  [safeMain]
                  {
                      if (safeMain != nullptr)
                          safeMain->openUserManual();
                  });
    menu.addItem ("Show version history",
                  [safeMain]
                  {
                      if (safeMain != nullptr)
                          safeMain->showVersionHistory();
                  });
    // Disabled when there is no log window; the tick shows the window's visibility at the moment
    // the menu was built.
    menu.addItem ("Show log window", logWindow != nullptr, logWindow != nullptr && logWindow->isVisible(),
                  [safeMain]
                  {
                      if (safeMain == nullptr)
                          return;
                      // Looked up again at click time, since the pointer read at build time is not
                      // captured and could be stale.
                      if (auto* window = Talmo::getLogWindow (*safeMain))
                          window->setVisible (!window->isVisible());
                  });
    menu.addSeparator();
    menu.addItem ("Show Licensing Information",
                  [safeMain]
                  {
                      if (safeMain != nullptr)
                          safeMain->showLicensingInformation();
                  });
    menu.addSeparator();
    menu.addItem ("Log out", signInReached, false,
                  [safeMain]
                  {
                      if (safeMain != nullptr)
                          safeMain->sendActionMessage ("logout");
                  });
    return menu;
}

void AccountMenu::show (MainComponent& main)
{
    // The button may be destroyed before the menu is dismissed; the result code, including 0 for a
    // dismissal, is ignored.
    juce::Component::SafePointer<juce::Button> button (&main.avatar);
    create (main).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&main.avatar),
                                 [button] (int)
                                 {
                                     if (button != nullptr)
                                         button->setState (juce::Button::buttonNormal);
                                 });
}
