#include "app/MainComponent.h"

#include "app/Palette.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "core/platform/SpecialFolders.h"
#include "products/ApplicationHooks.h"

#include "EmbeddedResources.h"

// The way from the window's first appearance to a signed-in user (the write check of the shared documents folder,
// the self-update, the agreement, the sign-in), the receiver of the action messages, and the question before
// quitting while downloads run.

namespace
{
using Talmo::Logging;
using SafeMain = juce::Component::SafePointer<MainComponent>;

// The agreement in the palette's grey-blue for the lesser headings and rules.
Talmo::MarkdownViewerComponent::Style agreementStyle (juce::Component& component)
{
    auto style = Controller::dialogMarkdownStyle (component);
    style.heading2Colour = Palette::text.withAlpha (0.7f);
    style.ruleColour = Palette::text.withAlpha (0.5f);
    return style;
}
} // namespace

//==============================================================================
juce::String MainComponent::eulaText()
{
    int size = 0;
    const auto* data = EmbeddedResources::getNamedResource ("eula_md", size);
    return data == nullptr ? juce::String() : juce::String::fromUTF8 (data, size);
}

int MainComponent::eulaHash (const juce::String& text)
{
    // Unsigned, so that the wrap-around is defined; the stored value is its signed reading.
    juce::uint32 hash = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        hash = 31u * hash + static_cast<juce::uint32> (p.getAndAdvance());
    return static_cast<int> (hash);
}

bool MainComponent::checkWriteAccess()
{
    if (Talmo::isPublicDocumentsFolderWritable())
        return true;

    const auto folder =
        Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments).getChildFile ("Talmo").getFullPathName();
    Logging::logMessage ("No write access to public documents folder: " + folder, Logging::error);
    showDialog ("Error",
                "Talmo Nimbra does not have write access to *{file}*.\n\nPlease fix file permissions and restart "
                "Talmo Nimbra.",
                " Exit ", [] (int) { Talmo::ApplicationHooks::quit(); }, false, { { "file", folder } });
    return false;
}

void MainComponent::checkForUpdates()
{
    Logging::logMessage ("Checking for updates of Talmo Nimbra", Logging::info);
    autoUpdater.checkForUpdatesAsync (
        [safeThis = SafeMain (this)] (juce::String version)
        {
            if (safeThis == nullptr)
                return;
            if (version.isEmpty())
            {
                safeThis->loginUser();
                return;
            }
            safeThis->showDialog ("Update", "Talmo Nimbra will now update to version " + version, " Continue",
                                  [safeThis, version] (int)
                                  {
                                      if (safeThis != nullptr)
                                          safeThis->installUpdates (version);
                                  },
                                  false, {});
        });
}

void MainComponent::installUpdates (const juce::String& version)
{
    showDialog ("Update", "Updating to version " + version + "...", "", nullptr, false, {});
    // A started setup program quits the application itself; a failure stops the start-up until the next start.
    autoUpdater.updateNowAsync (
        [safeThis = SafeMain (this)] (bool started)
        {
            if (started || safeThis == nullptr)
                return;
            Logging::logMessage ("Update has failed to download", Logging::error);
            safeThis->errorOccurred ("Update has failed to download");
        });
}

void MainComponent::loginUser()
{
    if (settings.get<int> ("/eula_version", 0) != eulaHash (eulaText()))
    {
        // The sign-in waits for the agreement.
        eulaPending = true;
        triggerAsyncUpdate();
        return;
    }
    loginWithStoredCookies();
}

void MainComponent::loginWithStoredCookies()
{
    startupReachedSignIn = true;
    const int request = serverLogin.loginWithCookies (
        [safeThis = SafeMain (this)] (Talmo::DownloadManager::DownloadResult result)
        {
            if (safeThis == nullptr)
                return;
            const bool ok = result.ok && safeThis->serverLogin.lastError.empty();
            safeThis->sendActionMessage (ok ? "load_data" : "show_login");
        });
    if (request == -1)
        sendActionMessage ("show_login");
}

void MainComponent::handleAsyncUpdate()
{
    if (!eulaPending)
        return;
    eulaPending = false;
    showEulaDialog();
}

void MainComponent::showEulaDialog()
{
    // The spacer lives as long as the request that shows it.
    auto spacer = std::make_shared<juce::Component>();
    spacer->setSize (25, 25);

    auto request = makeDialogRequest ("EULA", {}, " Decline | Proceed ",
                                      [safeThis = SafeMain (this), spacer] (int index)
                                      {
                                          if (safeThis != nullptr)
                                              safeThis->eulaAnswered (index);
                                      });
    request->insets = juce::BorderSize<int> (90, 50, 50, 50);
    request->extras = { &markdownViewer, spacer.get(), &eulaCheckbox };
    // The viewer is shared with the licence notices, which may be open while the agreement waits behind them.
    request->onShow = [this]
    {
        markdownViewer.setTitle ("End User License Agreement");
        markdownViewer.setText (eulaText());
        markdownViewer.setStyle (agreementStyle (*this));
        eulaCheckbox.setToggleState (false, juce::dontSendNotification);
        eulaCheckbox.setButtonText ("I accept the terms in the License Agreement");
    };
    request->onLayout = [safeThis = SafeMain (this)]
    {
        if (safeThis == nullptr)
            return;
        safeThis->markdownViewer.setSize (juce::jmax (0, safeThis->getWidth() - 400),
                                          juce::jmax (0, safeThis->getHeight() - 400));
        safeThis->eulaCheckbox.setSize (juce::jmax (0, safeThis->getWidth() - 800), 25);
    };
    postDialogRequest (std::move (request), false, {});
}

void MainComponent::eulaAnswered (int index)
{
    if (index == 0)
    {
        Talmo::ApplicationHooks::quit();
        return;
    }

    if (!eulaCheckbox.getToggleState())
    {
        juce::Timer::callAfterDelay (50,
                                     [safeThis = SafeMain (this)]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->showEulaError();
                                     });
        return;
    }

    storeEulaVersion();
    // Only the update check runs again: its "no update" signs in, once. Signing in here as well would send a
    // second "load_data" or "show_login" after the first.
    checkForUpdates();
}

void MainComponent::showEulaError()
{
    showDialog ("EULA", "You must accept the EULA to continue", " OK ",
                [safeThis = SafeMain (this)] (int)
                {
                    juce::Timer::callAfterDelay (50,
                                                 [safeThis]
                                                 {
                                                     if (safeThis != nullptr)
                                                         safeThis->showEulaDialog();
                                                 });
                },
                false, {});
}

void MainComponent::storeEulaVersion()
{
    settings.set<int> ("/eula_version", eulaHash (eulaText()));
    settings.save();
}

//==============================================================================
void MainComponent::signIn()
{
    const auto email = loginForm.emailField.editor.getText();
    const auto password = loginForm.passwordField.editor.getText();
    serverLogin.loginWithCredentials (
        email, password, "",
        [safeThis = SafeMain (this)] (Talmo::DownloadManager::DownloadResult result)
        {
            if (safeThis != nullptr)
                safeThis->loginFinished (result);
        });
}

void MainComponent::loginFinished (const Talmo::DownloadManager::DownloadResult& result)
{
    if (result.ok && serverLogin.lastError.empty())
    {
        sendActionMessage ("hide_login");
        sendActionMessage ("load_data");
        return;
    }

    // Whenever the service replied, what the session made of the reply: its own message when it sent one (also
    // with an error status), else why the reply was refused. Only without any reply is it a connection failure;
    // the transport's text is for the log. The advice on enabling TLS 1.2 concerns one old Windows release only
    // and is never shown here.
    auto error = result.ok || result.httpStatus != 0 ? juce::String (serverLogin.lastError) : juce::String();
    if (error.isEmpty())
        error = "Unable to connect to " + Controller::webDomain();
    Logging::logMessage ("Sign-in failed: " + error, Logging::warning);
    loginForm.passwordField.editor.setText ({}, true);
    loginForm.setError (error);
    loginForm.setEnabled (true);
}

//==============================================================================
juce::String MainComponent::permissionErrorText (const juce::String& action)
{
    const auto rest = action.fromFirstOccurrenceOf ("permission_error:", false, false);
    // The folder is a full path that may hold colons itself, so the message is found by how it starts.
    const int start = rest.indexOf (":Failed to download *");
    return start >= 0 ? rest.substring (start + 1) : rest;
}

double MainComponent::firstRunProgress (const juce::String& action)
{
    return action.fromLastOccurrenceOf (":", false, false).getDoubleValue();
}

void MainComponent::actionListenerCallback (const juce::String& message)
{
    // Before the agreement is accepted and the update check is done, nobody signs in or out and no catalogue loads.
    if (!startupReachedSignIn && (message == "show_login" || message == "logout" || message == "load_data"))
    {
        Logging::logMessage ("Ignored \"" + message + "\": the start-up has not reached the sign-in", Logging::info);
        return;
    }

    if (message == "show_login")
    {
        showLoginForm();
    }
    else if (message == "hide_login")
    {
        loginForm.hide();
    }
    else if (message == "logout")
    {
        logout();
    }
    else if (message == "load_data")
    {
        loadData();
    }
    else if (message.startsWith ("verifycontent:"))
    {
        hideDialog (setupDialogId);
        if (message.contains ("fail:"))
            showPage (-2);
    }
    else if (message.startsWith ("permission_error:"))
    {
        showDialog ("File Permission Error", permissionErrorText (message), "OK", nullptr, false, {});
    }
    else if (message.startsWith ("install:start:"))
    {
        installDialogId = showDialog ("Install",
                                      "Installing " + message.fromFirstOccurrenceOf ("install:start:", false, false),
                                      "", nullptr, false, {});
    }
    else if (message.startsWith ("install:finished"))
    {
        hideDialog (installDialogId);
    }
    else if (message == "firstrun:start")
    {
        progress = 0.0;
        progressBar.setSize (400, 25);
        auto request = makeDialogRequest ("First Run", "Checking existing expansions, please wait a moment.\n\n\n",
                                          "", nullptr);
        request->extras = { &progressBar };
        firstRunDialogId = postDialogRequest (std::move (request), false, {});
    }
    else if (message == "firstrun:end")
    {
        hideDialog (firstRunDialogId);
        productManager.startPostLoadTasks();
    }
    else if (message.startsWith ("firstrun:status:"))
    {
        progress = firstRunProgress (message);
    }
}

void MainComponent::showLoginForm()
{
    loginForm.setEnabled (true);
    loginForm.emailField.editor.setText (juce::String (serverLogin.username), false);
    loginForm.passwordField.editor.setText ({}, false);
    loginForm.show (*this);
}

void MainComponent::logout()
{
    // The previous account's downloads end and its catalogue goes before anyone else signs in. The jobs stop first:
    // stopping them cancels the session's pending requests, which must not take the sign-out with them.
    productManager.stopAllJobs();
    loadingScreen.loadFailed = false;
    productManager.reset();

    // Success is reported only once nothing on this computer can sign the account in again.
    if (!serverLogin.logout())
    {
        errorOccurred ("Signing out failed: the stored session could not be removed from this computer.");
        return;
    }
    showDialog ("Logout", "Logout successful.", "Login again | Exit",
                [safeThis = SafeMain (this)] (int answer)
                {
                    if (answer == 1)
                        Talmo::ApplicationHooks::quit();
                    else if (answer == 0 && safeThis != nullptr)
                        safeThis->sendActionMessage ("show_login");
                },
                false, {});
}

void MainComponent::loadData()
{
    // The jobs end before the records they work on are cleared.
    productManager.stopAllJobs();
    loadingScreen.loadFailed = false;
    productManager.reset();
    productManager.refreshProducts();
    avatar.loadAvatar();
    avatar.setTooltip ("Talmo account\n#" + juce::String (serverLogin.username) + "\n#"
                       + juce::SystemStats::getComputerName());
}

void MainComponent::catalogueFailed (const juce::String& serviceMessage, int httpStatus)
{
    // The loading screen stops claiming that the catalogue is on its way.
    loadingScreen.loadFailed = true;
    loadingScreen.spinner.setVisible (false);
    loadingScreen.repaint();

    // Only a request that got no reply at all failed to connect: a page of a proxy or a bare error status did
    // arrive, and blaming the connection would send the user to check a network that works.
    auto why = serviceMessage;
    if (why.isEmpty() && httpStatus != 0)
        why = "The reply from *" + Controller::webDomain() + "* could not be read (HTTP " + juce::String (httpStatus)
              + ").";
    else if (why.isEmpty())
        why = "Unable to connect to *" + Controller::webDomain() + "*.";
    showDialog ("Error",
                why + "\n\nThe product catalog could not be loaded. Try again now, or later with \"Check for "
                      "updates\" in the account menu.",
                " Close | Try again ",
                [safeThis = SafeMain (this)] (int answer)
                {
                    if (answer == 1 && safeThis != nullptr)
                        safeThis->sendActionMessage ("load_data");
                },
                false, {});
}

bool MainComponent::isDownloading()
{
    return productManager.getQueueSize() > 0;
}

void MainComponent::askUserToQuit()
{
    // Further clicks on the close button while the question is open, or waits behind another, add no second one.
    if (quitQuestionOpen)
        return;
    quitQuestionOpen = true;
    showDialog ("Quit", "Downloads are currently in progress. Would you like to cancel and exit?", " Continue | Exit ",
                [safeThis = SafeMain (this)] (int answer)
                {
                    if (safeThis == nullptr)
                        return;
                    safeThis->quitQuestionOpen = false;
                    if (answer != 1)
                        return;
                    safeThis->productManager.cancelAllDownloads (false);
                    safeThis->productManager.quitAfterJobs();
                },
                false, {});
}
