#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Modal.h"
#include "ModalButton.h"

namespace Talmo
{

/** The toolkit's message box: a modal with a title in the header band, a message whose spans between asterisks
    (outside double quotes) stand out in an accent colour, up to four buttons, and extra components (combo boxes,
    spacers, anything of the caller's) stacked between message and buttons. It sizes itself from its content and
    the host, and reports the index of the clicked button through a callback. Often made with std::make_shared and
    kept alive only by the callback that refers to it. */
class ModalDialog : public Modal
{
public:
    ModalDialog();
    ModalDialog (const juce::String& title, const juce::String& message, const juce::StringArray& buttons);
    ~ModalDialog() override;

    /** Title and message trimmed, every caption trimmed; the callback receives the clicked button's index, once: it
        is forgotten when it has been called. */
    void setContent (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                     std::function<void (int)> callback = {});

    /** Shows the dialog; the first click hides it and reports its index to onResult, once. Clicks and Return that
        reach the dialog before it takes answers (see Modal::isTakingAnswers and isTakingReturn) answer nothing. */
    void show (juce::Component& host, std::function<void (int)> onResult);

    void show (juce::Component& host) override;
    void hide() override;

    /** Appends an extra component and makes it a visible child; the dialog deletes it unless the caller keeps it. */
    void addComponent (juce::Component* component, bool callerKeepsOwnership);

    /** A new combo box with the items (ids from 1), the first selected, appended as an owned extra component. */
    juce::ComboBox* addComboBox (const juce::String& name, const juce::StringArray& items, int width, int height);

    /** The first extra component that is a combo box of that name, or null. */
    juce::ComboBox* findComboBox (const juce::String& name) const;

    /** An empty owned component 268 pixels wide. */
    void addSpacer (int height);

    /** Takes an extra component out (deleting it when the dialog owns it); anything else is left alone. */
    void removeComponent (juce::Component* component);

    /** Deletes the owned extra components and forgets them all; kept ones stay children until the next layout. */
    void clearComponents();

    void setButtonHeight (int height);

    /** Return clicks the last button (the default one) when there are captions. */
    bool keyPressed (const juce::KeyPress&) override;

    /** The first extra component that wants the keyboard, else the panel. */
    void grabInitialFocus() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    /** Called by a click before the result is reported. */
    virtual void buttonPressed (int index);

    /** The message cut at every asterisk outside double quotes, asterisks dropped: even pieces are plain, odd ones
        highlighted. */
    static juce::StringArray splitHighlights (const juce::String& message);

    /** Where the message and the extra components may go: the host's size less the insets and the row. */
    static juce::Point<float> getMaximumTextSize (juce::Rectangle<int> hostBounds, juce::BorderSize<int> insets,
                                                  int rowHeight);

    static constexpr juce::uint32 textColour = 0xfff5f5f5;
    static constexpr juce::uint32 highlightColour = 0xff1ab188;

    std::function<void()> onLayout;
    juce::String title;
    juce::String message;
    juce::StringArray buttonTexts;
    std::function<void (int)> resultCallback;
    ModalButton dialogButtons[4];
    int buttonHeight = 29;
    juce::TextLayout textLayout;

    /** The extra components, top to bottom, each with whether the dialog owns it. */
    std::vector<std::pair<juce::Component*, bool>> components;

protected:
    /** Measures message, title and extras against the host and sizes the dialog. */
    virtual void layout();

private:
    /** Hands the first click of a shown dialog to the callback, which is forgotten first. */
    void report (int index);

    int getRowHeight() const { return buttonTexts.isEmpty() ? 0 : buttonHeight; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalDialog)
};

} // namespace Talmo
