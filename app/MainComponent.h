#pragma once

#include "app/Controller.h"
#include "app/ProgressFormatter.h"
#include "app/screens/GUI_Avatar.h"
#include "app/screens/GUI_Background.h"
#include "app/screens/GUI_ContentArea.h"
#include "app/screens/GUI_LoadingScreen.h"
#include "app/screens/GUI_SettingsFrame.h"
#include "app/screens/GUI_Sidebar.h"
#include "core/CrashReporter.h"
#include "core/CurlManager.h"
#include "core/JsonFile.h"
#include "core/ServerLogin.h"
#include "products/AutoUpdater.h"
#include "products/Metadata.h"
#include "products/ProductManager.h"
#include "toolkit/FocusHighlighter.h"
#include "toolkit/MarkdownViewerComponent.h"
#include "toolkit/ModalDialog.h"
#include "toolkit/ModalLogin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

/** The content of the main window and the owner of every service and screen of the running application: the
    sign-in session, the product manager, the self-update, the crash reporter, the sidebar, the pages and the shared
    message dialog. It lays out the window, switches pages, rebuilds the pages for each new catalogue and shows every
    question, notice and error through its dialog service. Message thread only. */
class MainComponent : public juce::Component,
                      public juce::ActionBroadcaster,
                      public juce::ActionListener,
                      public juce::AsyncUpdater,
                      public ProductManager::Listener
{
public:
    using Placeholders = std::unordered_map<juce::String, juce::String>;

    explicit MainComponent (Talmo::JsonFile& settings);
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // ProductManager::Listener
    void productsChanged() override;
    void errorOccurred (const juce::String& text) override;
    void taskStateChanged (Task task, State state, float value) override;
    /** Shows why the catalogue did not come and offers to ask for it again. */
    void catalogueFailed (const juce::String& serviceMessage, int httpStatus) override;

    /** 0 and up: the family page of that index; -1: the queue page; -2: the settings page. Leaving the settings
        page is refused while a family has no usable library folder. */
    void showPage (int index);

    //==============================================================================
    // The dialog service.

    /** Shows a question, notice or error in the one message dialog, asynchronously. buttons holds the captions
        separated by "|" (the last one is the default); callback receives the index of the clicked one. With skip
        set nothing is shown and the callback receives the last index. "{key}" in the message is replaced by the
        placeholder's value. A dialog with buttons is never replaced: later requests wait until it is answered and
        then show in the order they came. A dialog without buttons stays until its owner hides it, or a later
        request takes its place. Returns the request's number, for hideDialog. */
    int showDialog (const juce::String& title, const juce::String& message, const juce::String& buttons,
                    std::function<void (int)> callback, bool skip, const Placeholders& placeholders);

    /** Closes the dialog of that request when it is the one showing, or forgets it while it waits or is still on
        its way to the dialog (it never shows then); a dialog of another request stays. */
    void hideDialog (int requestId);

    /** The dialog service of the main component that holds component (or is it); nothing happens without one. */
    static void showDialogFrom (juce::Component* component, const juce::String& title, const juce::String& message,
                                const juce::String& buttons, std::function<void (int)> callback, bool skip,
                                const Placeholders& placeholders);

    /** As showDialogFrom; a question whose settings key holds false is answered at once with its last button. */
    static void showConfirmation (juce::Component* component, const juce::String& title, const juce::String& message,
                                  const juce::String& buttons, std::function<void (int)> callback,
                                  const char* settingsKey, const Placeholders& placeholders);

    /** The "Error" dialog with one "OK" button. */
    static void showErrorFrom (juce::Component* component, const juce::String& message);

    /** The main component that holds component (or is it), or null. */
    static MainComponent* findFrom (juce::Component* component);

    /** The captions of a button text: split at "|", blanks kept; an empty text gives none. */
    static juce::StringArray splitButtons (const juce::String& buttons);

    /** Every "{key}" of the message replaced by its value, case-sensitively. */
    static juce::String substitutePlaceholders (juce::String message, const Placeholders& placeholders);

    /** Whether the dialog is showing one of the service's requests now. */
    bool isDialogShowing() const { return shownRequest != nullptr && dialog.isVisible(); }

    /** Requests waiting for the dialog with buttons to be answered. */
    int getNumWaitingDialogs() const { return static_cast<int> (waitingRequests.size()); }

    //==============================================================================
    // Start-up, action messages and quitting.

    /** Whether the start-up has come as far as the sign-in (agreement accepted, update check done): only then may
        anyone sign in, sign out or load the catalogue. */
    bool hasReachedSignIn() const { return startupReachedSignIn; }

    /** True while downloads run or wait in the queue. */
    bool isDownloading();

    /** Asks whether to cancel the downloads and quit, one question at a time; Exit quits once the jobs before the
        quit have ended. */
    void askUserToQuit();

    /** The one receiver of the start-up flow's, the account menu's and the product manager's messages; a message
        outside the vocabulary is ignored. */
    void actionListenerCallback (const juce::String& message) override;

    /** Shows the agreement when the sign-in waits for it. */
    void handleAsyncUpdate() override;

    /** The agreement embedded in the program, as markdown. */
    static juce::String eulaText();

    /** The hash of an agreement text stored at "/eula_version" once accepted: h = 31 * h + c over the code points,
        wrapping around in 32 bits (the framework's String hash). */
    static int eulaHash (const juce::String& text);

    /** The message of a "permission_error:" action: the download job's text from its fixed start on (the folder
        before it may hold colons of its own), else everything after the prefix. */
    static juce::String permissionErrorText (const juce::String& action);

    /** The fraction of a "firstrun:status:" action: the number after the last colon, 0 when it is none. */
    static double firstRunProgress (const juce::String& action);

    //==============================================================================
    // The information actions of the account menu.

    /** The licence notices of what the program ships, in the shared dialog. */
    void showLicensingInformation();

    /** The user manual in the browser. */
    void openUserManual();

    /** The application's own version notes (blocks while they are fetched). */
    void showVersionHistory();

    //==============================================================================
    // Members, in construction order; destruction runs in reverse. Message thread only.

    /** Deletes the logger when it is destroyed: first in line, so last to go, after everything that logs while the
        main component is torn down (a later log call would make a new logger without a file). */
    struct LoggerRelease
    {
        ~LoggerRelease();
    };
    LoggerRelease loggerRelease;

    std::shared_ptr<Talmo::CurlManager> curlManager;
    Talmo::FocusHighlighter focusHighlighter;
    Talmo::AutoUpdater autoUpdater;
    Talmo::JsonFile& settings;
    Talmo::CrashReporter crashReporter;
    GUI_Background background;
    Talmo::ModalLogin loginForm;
    Talmo::ServerLogin serverLogin;
    Talmo::ModalDialog dialog;
    double progress = 0.0;
    juce::ProgressBar progressBar;
    bool eulaPending = false;
    Talmo::MarkdownViewerComponent markdownViewer;
    juce::ToggleButton eulaCheckbox;
    ProductManager productManager;
    ProgressFormatter progressFormatter;
    Metadata metadata;
    Controller controller;
    GUI_Avatar avatar;
    GUI_Sidebar sidebar;
    juce::OwnedArray<GUI_ContentArea> pages;
    std::unique_ptr<GUI_ContentArea> queuePage;
    GUI_SettingsFrame settingsPage;
    GUI_LoadingScreen loadingScreen;

private:
    struct DialogRequest
    {
        int id = 0;
        juce::String title;
        juce::String message;
        juce::StringArray captions;
        std::function<void (int)> callback;
        // How the shared dialog looks for this request: applied when it shows, taken away when it goes, so that a
        // request waiting behind another never changes the dialog on the screen.
        juce::BorderSize<int> insets { 120, 80, 36, 80 };
        std::vector<juce::Component*> extras; // kept by their owner
        std::function<void()> onShow;         // fills the extras (which other requests may share) as it shows
        std::function<void()> onLayout;
        bool isQuestion() const { return !captions.isEmpty(); }
    };

    void checkPaths();

    // The start-up flow: the write check, the self-update, the agreement, then the sign-in.
    bool checkWriteAccess();
    void checkForUpdates();
    void installUpdates (const juce::String& version);
    void loginUser();
    void loginWithStoredCookies();
    void showEulaDialog();
    void eulaAnswered (int index);
    void showEulaError();
    void storeEulaVersion();
    void signIn();
    void loginFinished (const Talmo::DownloadManager::DownloadResult& result);
    void showLoginForm();
    void logout();
    void loadData();

    std::shared_ptr<DialogRequest> makeDialogRequest (const juce::String& title, const juce::String& message,
                                                      const juce::String& buttons, std::function<void (int)> callback);
    int postDialogRequest (std::shared_ptr<DialogRequest> request, bool skip, const Placeholders& placeholders);
    void runDialogRequest (std::shared_ptr<DialogRequest> request);
    void releaseShownRequest();
    void presentDialog (std::shared_ptr<DialogRequest> request);
    void dialogAnswered (int requestId, int index);
    void showNextWaitingDialog();

    bool startupReachedSignIn = false;

    std::shared_ptr<DialogRequest> shownRequest;
    std::deque<std::shared_ptr<DialogRequest>> waitingRequests;
    std::set<int> postedRequestIds; // posted to the message queue and not yet run
    int lastDialogRequestId = 0;
    int moveContentDialogId = 0;
    int setupDialogId = 0;
    int installDialogId = 0;
    int firstRunDialogId = 0;
    bool quitQuestionOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
