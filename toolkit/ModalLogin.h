#pragma once

#include <functional>
#include <vector>

#include "Cover.h"
#include "IconTextEditor.h"
#include "Modal.h"
#include "ModalButton.h"

namespace Talmo
{

class LoggingWindow;

/** The sign-in form: e-mail and password fields (with a button that shows the password), a submit button, an error
    box whose text may hold links, "Save log to Desktop" beside the submit button while an error shows, and a busy
    cover while the form is disabled. It checks the shape of the address and the password's length and hands a
    valid submission to onSubmit; the owner signs in, reports a failure with setError and enables the form again. */
class ModalLogin : public Modal, public juce::Button::Listener
{
public:
    /** Shows (open eye) or hides (struck-through eye) the password; never takes the keyboard focus. */
    class RevealButton : public juce::ToggleButton
    {
    public:
        RevealButton();
        void paintButton (juce::Graphics&, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) override;

        juce::String shownIcon;
        juce::String hiddenIcon;
    };

    /** The error text, justified, with links ("[label](address)" or a bare "http..." address) drawn in blue and
        opened in the browser when clicked (only http and https addresses become links). */
    class ErrorBox : public juce::Label
    {
    public:
        struct Link
        {
            int start = 0, end = 0; // a character range of plainText
            juce::String url;
        };

        ErrorBox();

        /** Parses the links out of text and lays the plain text out for a box this wide. */
        void setErrorText (const juce::String& text, int width);

        /** The index of the link under the point (glyph bounds grown by 2 pixels), or -1. */
        int getLinkAt (juce::Point<float> point);

        /** Where the laid-out text ends, in pixels from the top. */
        float getTextBottom() const;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        static juce::Font getErrorFont();

        juce::String plainText;
        juce::GlyphArrangement glyphs;
        std::vector<Link> links;
    };

    explicit ModalLogin (int width);
    ~ModalLogin() override;

    /** Something, "@", something, ".", and at least two more characters (bytes of UTF-8), without line breaks:
        checked by hand, so that a pasted text of any length is answered at once. */
    static bool isValidEmailAddress (const juce::String& address);

    /** At least eight characters. */
    static bool isValidPassword (const juce::String& password);

    /** The error the checks give for these entries, empty when both pass (the address is checked first). */
    static juce::String checkEntries (const juce::String& address, const juce::String& password);

    void show (juce::Component& host) override;

    /** Shows the text in the error box with the save-log button (the form grows), or clears both for an empty one. */
    void setError (const juce::String& text);

    void grabInitialFocus() override;
    void enablementChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void buttonClicked (juce::Button*) override;
    void resized() override;

    /** Writes the logger's support text to the desktop, named after the log window; a failure is only logged. */
    void saveLog();

    std::function<void()> onSubmit;
    int formWidth;
    int fieldWidth;
    juce::String coverText;
    ErrorBox errorBox;
    IconTextEditor emailField;
    IconTextEditor passwordField;
    RevealButton revealButton;
    ModalButton submitButton;
    ModalButton saveLogButton;
    Cover cover;

private:
    void submit();
    void reveal();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalLogin)
};

/** The process's log window, made with the toolkit's look and the component's scale on first use (not shown).
    Null only when the logger was given a window of another kind. */
LoggingWindow* getLogWindow (juce::Component& component);

} // namespace Talmo
