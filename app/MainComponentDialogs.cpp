#include "app/MainComponent.h"

// The dialog service: every question, notice and error of the screens goes through the one message dialog.
//
// A question (a dialog with buttons) is never replaced while it is open: someone waits for its answer. Requests
// that arrive meanwhile wait in order and show once it is answered. A dialog without buttons only reports progress;
// a later request takes its place, and hiding it closes only that dialog, never one that has replaced it.

juce::StringArray MainComponent::splitButtons (const juce::String& buttons)
{
    juce::StringArray captions;
    if (buttons.isEmpty())
        return captions;
    captions.addTokens (buttons, "|", "");
    return captions;
}

juce::String MainComponent::substitutePlaceholders (juce::String message, const Placeholders& placeholders)
{
    for (const auto& [key, value] : placeholders)
        message = message.replace ("{" + key + "}", value, false);
    return message;
}

int MainComponent::showDialog (const juce::String& title, const juce::String& message, const juce::String& buttons,
                               std::function<void (int)> callback, bool skip, const Placeholders& placeholders)
{
    return postDialogRequest (makeDialogRequest (title, message, buttons, std::move (callback)), skip, placeholders);
}

std::shared_ptr<MainComponent::DialogRequest> MainComponent::makeDialogRequest (const juce::String& title,
                                                                                const juce::String& message,
                                                                                const juce::String& buttons,
                                                                                std::function<void (int)> callback)
{
    auto request = std::make_shared<DialogRequest>();
    request->id = ++lastDialogRequestId;
    request->title = title;
    request->message = message;
    request->captions = splitButtons (buttons);
    request->callback = std::move (callback);
    return request;
}

int MainComponent::postDialogRequest (std::shared_ptr<DialogRequest> request, bool skip,
                                      const Placeholders& placeholders)
{
    postedRequestIds.insert (request->id);
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<MainComponent> (this), request, skip, placeholders]
        {
            // Gone from the posted ones: its owner hid it before it came (a job that ended as soon as it began).
            if (safeThis == nullptr || safeThis->postedRequestIds.erase (request->id) == 0)
                return;
            if (skip)
            {
                if (request->callback != nullptr)
                    request->callback (request->captions.size() - 1);
                return;
            }
            request->message = substitutePlaceholders (request->message, placeholders);
            safeThis->runDialogRequest (request);
        });
    return request->id;
}

void MainComponent::runDialogRequest (std::shared_ptr<DialogRequest> request)
{
    waitingRequests.push_back (std::move (request));
    showNextWaitingDialog();
}

void MainComponent::presentDialog (std::shared_ptr<DialogRequest> request)
{
    releaseShownRequest();
    shownRequest = request;

    if (request->onShow != nullptr)
        request->onShow();

    dialog.insets = request->insets;
    dialog.setButtonHeight (35);
    dialog.buttonMargin = 36;
    for (auto* extra : request->extras)
        dialog.addComponent (extra, true);
    dialog.onLayout = request->onLayout;

    const int requestId = request->id;
    dialog.setContent (request->title, request->message, request->captions,
                       [safeThis = juce::Component::SafePointer<MainComponent> (this), requestId] (int index)
                       {
                           if (safeThis != nullptr)
                               safeThis->dialogAnswered (requestId, index);
                       });
    dialog.show (*this);
}

void MainComponent::releaseShownRequest()
{
    if (shownRequest == nullptr)
        return;
    for (auto* extra : shownRequest->extras)
        dialog.removeComponent (extra);
    dialog.onLayout = nullptr;
    shownRequest = nullptr;
}

void MainComponent::dialogAnswered (int requestId, int index)
{
    if (shownRequest == nullptr || shownRequest->id != requestId)
        return;

    auto answered = shownRequest;
    releaseShownRequest();
    dialog.hide();

    juce::Component::SafePointer<MainComponent> safeThis (this);
    if (answered->callback != nullptr)
        answered->callback (index);

    // The next question comes on a later turn of the message loop, after the clicks and keys already on their way
    // to the answered one (a second Return): input given for one question never answers another.
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->showNextWaitingDialog();
        });
}

void MainComponent::showNextWaitingDialog()
{
    // A dialog hidden by someone else no longer waits for an answer.
    while (!waitingRequests.empty()
           && !(shownRequest != nullptr && shownRequest->isQuestion() && dialog.isVisible()))
    {
        auto next = std::move (waitingRequests.front());
        waitingRequests.pop_front();
        // A dialog without buttons does not wait for anyone: what queued behind it follows at once, in its place.
        presentDialog (std::move (next));
    }
}

void MainComponent::hideDialog (int requestId)
{
    if (postedRequestIds.erase (requestId) != 0)
        return;

    for (auto it = waitingRequests.begin(); it != waitingRequests.end(); ++it)
        if ((*it)->id == requestId)
        {
            waitingRequests.erase (it);
            return;
        }

    if (shownRequest == nullptr || shownRequest->id != requestId)
        return;

    releaseShownRequest();
    dialog.hide();
    showNextWaitingDialog();
}

//==============================================================================
MainComponent* MainComponent::findFrom (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* main = dynamic_cast<MainComponent*> (c))
            return main;
    return nullptr;
}

void MainComponent::showDialogFrom (juce::Component* component, const juce::String& title, const juce::String& message,
                                    const juce::String& buttons, std::function<void (int)> callback, bool skip,
                                    const Placeholders& placeholders)
{
    if (auto* main = findFrom (component))
        main->showDialog (title, message, buttons, std::move (callback), skip, placeholders);
}

void MainComponent::showConfirmation (juce::Component* component, const juce::String& title,
                                      const juce::String& message, const juce::String& buttons,
                                      std::function<void (int)> callback, const char* settingsKey,
                                      const Placeholders& placeholders)
{
    auto* main = findFrom (component);
    if (main == nullptr)
        return;

    bool skip = false;
    if (settingsKey != nullptr && *settingsKey != 0)
        skip = !main->settings.get<bool> (settingsKey, true);
    main->showDialog (title, message, buttons, std::move (callback), skip, placeholders);
}

void MainComponent::showErrorFrom (juce::Component* component, const juce::String& message)
{
    showDialogFrom (component, "Error", message, "OK", nullptr, false, {});
}
