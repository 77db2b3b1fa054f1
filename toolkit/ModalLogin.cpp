/*
 * A sign-in form shown as a modal. It has email and password fields with icons, a toggle that
 * reveals the password, a submit button, and an error box that appears with a save-log button.
 * Submitting checks the entries locally, then disables the form and calls onSubmit. Disabling
 * shows a timed cover, and re-enabling hides it and refocuses. setError sizes the error box and
 * grows the form. The box turns bracketed and bare http links into clickable spans that open only
 * web addresses. getLogWindow configures the shared logging window from which saveLog writes a
 * support file.
 */
#include "ModalLogin.h"

#include "IconPath.h"
#include "LookAndFeel.h"
#include "OpenUrl.h"
#include "core/Logging.h"
#include "core/LoggingWindow.h"
#include "core/OverwriteFile.h"

namespace Talmo
{

namespace
{
// Our own drawings, in the inline form the icon cache understands.
const juce::String userIcon = "inline:solid-user/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"
                              "<path d=\"M256 32a112 112 0 1 1 0 224a112 112 0 1 1 0-224z"
                              "M48 480c0-112 92-192 208-192s208 80 208 192z\"/></svg>";
const juce::String lockIcon = "inline:solid-lock/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"
                              "<path fill-rule=\"evenodd\" d=\"M144 224v-72a112 112 0 0 1 224 0v72h-56v-72"
                              "a56 56 0 0 0-112 0v72z"
                              "M128 224h256a32 32 0 0 1 32 32v192a32 32 0 0 1-32 32H128a32 32 0 0 1-32-32V256"
                              "a32 32 0 0 1 32-32z\"/></svg>";
const juce::String eyeShape =
    "M256 96C140 96 48 200 16 256c32 56 124 160 240 160s208-104 240-160C464 200 372 96 256 96z"
    "M256 144c-80 0-150 70-176 112 26 42 96 112 176 112s150-70 176-112"
    "c-26-42-96-112-176-112z"
    "M256 192a64 64 0 1 1 0 128a64 64 0 1 1 0-128z";
const juce::String eyeIcon = "inline:solid-eye/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"
                             "<path fill-rule=\"evenodd\" d=\"" +
                             eyeShape + "\"/></svg>";
// The slashed icon reuses the eye path with one extra subpath appended.
const juce::String eyeSlashIcon =
    "inline:solid-eye-slash/<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"
    "<path fill-rule=\"evenodd\" d=\"" +
    eyeShape + "M76 40l396 396-36 36L40 76z\"/></svg>";

// Masking character for the hidden password; reveal switches between it and 0, which shows the
// plain text.
constexpr juce::juce_wchar bullet = 0x2022;
} // namespace

//==============================================================================
ModalLogin::RevealButton::RevealButton() : shownIcon (eyeIcon), hiddenIcon (eyeSlashIcon)
{
    // Clicking the toggle leaves focus alone; reveal puts it back on the editor itself.
    setWantsKeyboardFocus (false);
}

void ModalLogin::RevealButton::paintButton (juce::Graphics& g, bool, bool)
{
    const bool shown = getToggleState();
    // The icon is inset by m * factor / 2 per side. In a 40x40 button, the shown icon is 21.6
    // pixels and the hidden one is 24.
    const float factor = shown ? 0.46f : 0.4f;
    const auto bounds = getLocalBounds().toFloat();
    const float m = juce::jmin (bounds.getWidth(), bounds.getHeight());
    g.setColour (juce::Colour (0xff94aac2));
    g.fillPath (getIconPath (shown ? shownIcon : hiddenIcon, bounds.reduced (m * factor / 2.0f),
                             juce::RectanglePlacement (0), 0.0f));
}

//==============================================================================
ModalLogin::ErrorBox::ErrorBox()
{
    // Focusable so grabInitialFocus can land on an error being shown.
    setWantsKeyboardFocus (true);
}

juce::Font ModalLogin::ErrorBox::getErrorFont()
{
    return juce::Font (20.0f);
}

void ModalLogin::ErrorBox::setErrorText (const juce::String& text, int width)
{
    glyphs.clear();
    links.clear();
    juce::String output;
    int pos = 0;
    const int length = text.length();

    auto addLink = [this, &output] (const juce::String& label, const juce::String& url)
    {
        // The address comes from the service's text: only web addresses are offered to the browser.
        if (isWebAddress (url))
            links.push_back ({output.length(), output.length() + label.length(), url});
        output << label;
    };

    // Whichever of "[" and "http" comes first is handled. "See [help](X) now" becomes "See help
    // now", with a link over characters 4 to 8 if X is a web address.
    while (pos < length)
    {
        const int bracket = text.indexOf (pos, "[");
        const int http = text.indexOf (pos, "http");
        if (bracket < 0 && http < 0)
            break;

        if (bracket >= 0 && (http < 0 || bracket < http))
        {
            const int middle = text.indexOf (bracket + 1, "](");
            const int close = middle < 0 ? -1 : text.indexOf (middle + 2, ")");
            // A bracket without "](...)" ends the parsing, and the rest is copied verbatim.
            if (close < 0)
                break;
            output << text.substring (pos, bracket);
            addLink (text.substring (bracket + 1, middle), text.substring (middle + 2, close));
            pos = close + 1;
        }
        else
        {
            output << text.substring (pos, http);
            int end = http;
            // A bare address runs up to the next whitespace.
            while (end < length && !juce::CharacterFunctions::isWhitespace (text[end]))
                ++end;
            const auto address = text.substring (http, end);
            addLink (address, address);
            pos = end;
        }
    }
    output << text.substring (pos);

    plainText = output;
    setText (plainText, juce::dontSendNotification);

    if (plainText.isNotEmpty())
    {
        const auto font = getErrorFont();
        // Wrapped to the box width less 16 pixels, starting 8 pixels in, never narrower than 1.
        // Link offsets in the plain text are used as glyph indices.
        glyphs.addJustifiedText (font, plainText, 8.0f, font.getHeight(), (float) juce::jmax (1, width - 16),
                                 juce::Justification::horizontallyJustified, 0.0f);
    }
    repaint();
}

float ModalLogin::ErrorBox::getTextBottom() const
{
    // setError sizes the box from this, giving 0 when there is no text.
    return glyphs.getNumGlyphs() == 0 ? 0.0f : glyphs.getBoundingBox (0, -1, true).getBottom();
}

int ModalLogin::ErrorBox::getLinkAt (juce::Point<float> point)
{
    const auto font = getErrorFont();
    for (size_t i = 0; i < links.size(); ++i)
        for (int g = links[i].start; g < juce::jmin (links[i].end, glyphs.getNumGlyphs()); ++g)
        {
            const auto& glyph = glyphs.getGlyph (g);
            // The hit box spans the font height from the baseline's ascent, widened by 2 pixels on
            // each side.
            const juce::Rectangle<float> box (glyph.getLeft(), glyph.getBaselineY() - font.getAscent(),
                                              glyph.getRight() - glyph.getLeft(), font.getHeight());
            if (box.expanded (2.0f).contains (point))
                return (int) i;
        }
    return -1;
}

void ModalLogin::ErrorBox::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (getLinkAt (e.position) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                : juce::MouseCursor::NormalCursor);
}

void ModalLogin::ErrorBox::mouseDown (const juce::MouseEvent& e)
{
    const int index = getLinkAt (e.position);
    // The address is checked again at click time, and a null openUrl opens nothing.
    if (index >= 0 && isWebAddress (links[(size_t) index].url) && openUrl != nullptr)
        openUrl (links[(size_t) index].url);
}

void ModalLogin::ErrorBox::paint (juce::Graphics& g)
{
    if (plainText.isEmpty())
        return;

    const juce::Colour red (0xffff3525);
    g.setColour (red);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    // The text uses the box red moved 93% toward black.
    g.setColour (red.interpolatedWith (juce::Colours::black, 0.93f));
    glyphs.draw (g);

    g.setColour (juce::Colour (0xff3366cc));
    // Link glyphs are drawn a second time, over the plain ones, in the link colour.
    for (const auto& link : links)
    {
        juce::GlyphArrangement part;
        for (int i = link.start; i < juce::jmin (link.end, glyphs.getNumGlyphs()); ++i)
            part.addGlyph (glyphs.getGlyph (i));
        part.draw (g);
    }
}

//==============================================================================
ModalLogin::ModalLogin (int width)
    : formWidth (width), fieldWidth (width - 160), emailField (userIcon), passwordField (lockIcon)
{
    setTitle ("Login Dialog");
    setDescription ("Login Dialog");

    auto setUp = [] (TextEditorEx& editor, const juce::String& name, const juce::String& accessibleTitle)
    {
        editor.setName (name);
        editor.setTitle (accessibleTitle);
        editor.setWantsKeyboardFocus (true);
        editor.setSelectAllWhenFocused (false);
        // Return and Escape are left unconsumed, so they reach the form's keyPressed.
        editor.setEscapeAndReturnKeysConsumed (false);
        editor.doubleClickFocuses = false;
        editor.clickFocusesOnce = false;
    };
    setUp (emailField.editor, "Email", "email");
    setUp (passwordField.editor, "Password", "password");
    passwordField.editor.setPasswordCharacter (bullet);

    emailField.cornerRadius = -5.0f;
    passwordField.cornerRadius = -5.0f;

    revealButton.setWantsKeyboardFocus (false);
    passwordField.addAndMakeVisible (revealButton);
    revealButton.onClick = [this] { reveal(); };

    submitButton.setWantsKeyboardFocus (true);
    // Clicks arrive in buttonClicked, which checks isTakingAnswers.
    submitButton.addListener (this);

    addAndMakeVisible (emailField);
    addAndMakeVisible (passwordField);
    // The error box and save-log button start hidden; setError shows them.
    addChildComponent (errorBox);
    addAndMakeVisible (submitButton);
    saveLogButton.setButtonText ("Save log to Desktop");
    addChildComponent (saveLogButton);
    saveLogButton.onClick = [this] { saveLog(); };

    submitButton.setSize (submitButton.getWidth(), 29);
    // Registered in the base's buttons list; resized lines the save-log button up with its row.
    buttons.push_back (&submitButton);

    // The cover spans the form from y 100 to its 480-pixel base height.
    cover.setBounds (0, 100, width, 380);
    addChildComponent (cover);

    setSize (width, 480);
}

ModalLogin::~ModalLogin()
{
    submitButton.removeListener (this);
    // The cover's timer stops before the members are destroyed.
    cover.stopTimer();
}

bool ModalLogin::isValidEmailAddress (const juce::String& address)
{
    // The shape ".+?@.+?\..{2,}" over the UTF-8 bytes, where "." is any byte but a line break. The earliest "@"
    // that has something before it leaves the most room after it, so one pass decides.
    const auto utf8 = address.toUTF8();
    const auto* text = utf8.getAddress();
    const auto length = (int) std::strlen (text);

    int at = -1;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] == '\n' || text[i] == '\r')
            return false;
        if (at < 0 && i >= 1 && text[i] == '@')
            at = i;
    }
    if (at < 0)
        return false;

    // The dot needs at least one byte between it and the "@" and at least two bytes after it.
    for (int dot = at + 2; dot <= length - 3; ++dot)
        if (text[dot] == '.')
            return true;
    return false;
}

bool ModalLogin::isValidPassword (const juce::String& password)
{
    // Counts characters, not UTF-8 bytes.
    return password.length() >= 8;
}

juce::String ModalLogin::checkEntries (const juce::String& address, const juce::String& password)
{
    if (!isValidEmailAddress (address))
        return "You must enter a valid email address";
    if (!isValidPassword (password))
        return "You must enter a valid password";
    return {};
}

void ModalLogin::show (juce::Component& newHost)
{
    Modal::show (newHost);
    // The password is cleared on every show. Focus goes to the email field if it is empty,
    // otherwise to the password field.
    passwordField.editor.setText ({}, false);
    auto& target = emailField.editor.isEmpty() ? emailField.editor : passwordField.editor;
    if (target.isShowing() && isOnTop())
        target.grabKeyboardFocus();
}

void ModalLogin::setError (const juce::String& text)
{
    errorBox.setErrorText (text, fieldWidth);

    // The form is 480 high without an error and 510 plus the box height with one. A text bottom of
    // 43.2 gives a 48-pixel box and a 558-pixel form.
    int height = 480;
    if (text.isNotEmpty())
    {
        errorBox.setBounds (80, 390, fieldWidth, (int) std::ceil (errorBox.getTextBottom()) + 4);
        errorBox.setVisible (true);
        saveLogButton.setVisible (true);
        height = 510 + errorBox.getHeight();
    }
    else
    {
        errorBox.setBounds ({});
        errorBox.setVisible (false);
        saveLogButton.setBounds ({});
        saveLogButton.setVisible (false);
    }

    // An unchanged size would not trigger resized, so it is called directly.
    if (getWidth() == formWidth && getHeight() == height)
        resized();
    else
        setSize (formWidth, height);
}

void ModalLogin::grabInitialFocus()
{
    // Priority: the error box, then an empty email field, then the password field.
    juce::Component* target = &passwordField.editor;
    if (errorBox.getText().isNotEmpty())
        target = &errorBox;
    else if (emailField.editor.isEmpty())
        target = &emailField.editor;
    if (target->isShowing())
        target->grabKeyboardFocus();
}

void ModalLogin::enablementChanged()
{
    const bool enabled = isEnabled();
    // The cover's text and corner radius are refreshed on every change; while disabled, its timer
    // runs every 16 ms.
    cover.text = coverText;
    cover.cornerRadius = wrapper.cornerRadius;
    cover.setVisible (!enabled);

    if (enabled)
    {
        cover.stopTimer();
        // Under another modal the form waits for the keyboard until it is uncovered.
        if (isShowing() && isOnTop())
            grabInitialFocus();
    }
    else
    {
        cover.startTimer (16);
    }
}

bool ModalLogin::keyPressed (const juce::KeyPress& key)
{
    // Return is consumed only while submit is enabled, and it clicks only when takeReturnPress
    // allows.
    if (key == juce::KeyPress::returnKey && submitButton.isEnabled())
    {
        if (takeReturnPress())
            submitButton.triggerClick();
        return true;
    }
    return false;
}

void ModalLogin::buttonClicked (juce::Button* button)
{
    if (button == &submitButton && isTakingAnswers())
        submit();
}

void ModalLogin::submit()
{
    const auto error = checkEntries (emailField.editor.getText(), passwordField.editor.getText());
    if (error.isNotEmpty())
    {
        setError (error);
        return;
    }

    // Disabling first shows the cover through enablementChanged; clearing the error then shrinks
    // the form back to 480 before onSubmit runs.
    setEnabled (false);
    setError ({});
    if (onSubmit != nullptr)
        onSubmit();
}

void ModalLogin::reveal()
{
    auto& editor = passwordField.editor;
    const auto text = editor.getText();
    editor.setText ({}, false);
    editor.setPasswordCharacter (revealButton.getToggleState() ? 0 : bullet);
    editor.setText (text, false);
    // The caret ends up at the end of the text, and focus returns to the editor because the toggle
    // takes none.
    editor.moveCaretToEnd (false);
    if (editor.isShowing())
        editor.grabKeyboardFocus();
}

void ModalLogin::resized()
{
    Modal::resized();
    emailField.setBounds (80, 200, fieldWidth, 50);
    passwordField.setBounds (80, 300, fieldWidth, 50);
    // Placed only while visible, 150 wide, left of the submit row; setError zeroes it otherwise.
    if (saveLogButton.isVisible())
        saveLogButton.setBounds (80, submitButton.getY(), 150, submitButton.getHeight());
}

void ModalLogin::saveLog()
{
    auto* window = getLogWindow (*this);
    if (window == nullptr)
    {
        Logging::logMessage ("Cannot save the support file: there is no log window", Logging::error);
        return;
    }

    const auto file = window->getSupportFile();
    file.getParentDirectory().createDirectory(); // a fresh account may have no desktop folder yet
    // A failed write is only logged.
    if (!overwriteFile (file, Logging::getInstance()->getSupportInfo()))
        Logging::logMessage ("Cannot write the support file " + file.getFullPathName(), Logging::error);
}

//==============================================================================
LoggingWindow* getLogWindow (juce::Component& component)
{
    // The options are rebuilt on each call from this component's scale and look-and-feel. The font
    // is 0.8 * 22 = 17.6 pixels, and each call supplies a factory for a fresh LookAndFeel.
    LoggingWindow::Options options;
    options.title = JUCE_APPLICATION_NAME_STRING " logging window";
    options.scale = juce::Component::getApproximateScaleFactorForComponent (&component);
    options.rowHeight = 22;
    options.font = getDefaultWeightFont (component.getLookAndFeel(), 0.8f * 22.0f);
    options.createLookAndFeel = [] { return std::unique_ptr<juce::LookAndFeel> (new LookAndFeel()); };
    return Logging::getInstance()->getLoggingWindow (options);
}

} // namespace Talmo
