/*
 * Lays out and runs a message box. setContent stores the text, and layout measures title, message
 * and extra components against the host to size the dialog. resized then stacks the message and
 * the extras, and paint draws the wrapped message above the button row. Clicks go through report,
 * which hands an index to resultCallback once. Extras live in components with an ownership flag. A
 * move or resize of the host relayouts the dialog and restores keyboard focus.
 */
#include "ModalDialog.h"

namespace Talmo
{

namespace
{
juce::Font getDialogFont (juce::Component& c, float height)
{
    // The font comes from the popup-menu methods when the look-and-feel has them; otherwise a
    // plain font of that height is used.
    if (auto* lf = dynamic_cast<juce::PopupMenu::LookAndFeelMethods*> (&c.getLookAndFeel()))
        return lf->getPopupMenuFont().withHeight (height);
    return juce::Font (height);
}
} // namespace

//==============================================================================
ModalDialog::ModalDialog()
{
    dialogButtons[0].setSize (dialogButtons[0].getWidth(), buttonHeight);
    // Each of the four buttons reports its own index, whether or not it has a caption.
    for (int i = 0; i < 4; ++i)
        dialogButtons[i].onClick = [this, i] { report (i); };
}

ModalDialog::ModalDialog (const juce::String& titleText, const juce::String& messageText,
                          const juce::StringArray& captions)
    : ModalDialog()
{
    setContent (titleText, messageText, captions);
}

ModalDialog::~ModalDialog()
{
    // Drops the look-and-feel borrowed from the host in show.
    setLookAndFeel (nullptr);
    // Only owned extras are deleted; kept ones stay the caller's.
    clearComponents();
}

void ModalDialog::setContent (const juce::String& titleText, const juce::String& messageText,
                              const juce::StringArray& captions, std::function<void (int)> callback)
{
    title = titleText.trim();
    message = messageText.trim();
    buttonTexts = captions;
    buttonTexts.trim();
    resultCallback = std::move (callback);
    // The accessible title joins both strings, so "Quit" and "Unsaved changes" give "Quit Unsaved
    // changes".
    setTitle (title + " " + message);
}

void ModalDialog::show (juce::Component& newHost, std::function<void (int)> onResult)
{
    // No clearing after onResult: it may show this dialog again with a callback of its own.
    resultCallback = [this, onResult = std::move (onResult)] (int index)
    {
        hide();
        if (onResult != nullptr)
            onResult (index);
    };
    show (newHost);
}

void ModalDialog::show (juce::Component& newHost)
{
    setName (title);
    setDescription (message);
    // The host's look-and-feel is borrowed until hide or destruction.
    setLookAndFeel (&newHost.getLookAndFeel());
    // layout measures against the host before the base class takes it
    if (host != nullptr && host != &newHost)
        host->removeComponentListener (this);
    host = &newHost;
    // layout needs host already set so the message can be measured against it.
    layout();

    Modal::show (newHost);
    // A dialog shown under another modal leaves the keyboard where it is.
    if (isOnTop())
        grabInitialFocus();
}

void ModalDialog::hide()
{
    Modal::hide();
    setLookAndFeel (nullptr);
}

//==============================================================================
void ModalDialog::addComponent (juce::Component* component, bool callerKeepsOwnership)
{
    if (component == nullptr)
        return;
    // The stored flag means "dialog owns it", the inverse of the argument.
    components.emplace_back (component, !callerKeepsOwnership);
    addAndMakeVisible (component);
}

juce::ComboBox* ModalDialog::addComboBox (const juce::String& name, const juce::StringArray& items, int width,
                                          int height)
{
    auto* box = new juce::ComboBox (name);
    // Ids start at 1, so items {"A", "B"} get ids 1 and 2. Index 0 is selected without notifying
    // listeners.
    box->addItemList (items, 1);
    box->setSelectedItemIndex (0, juce::dontSendNotification);
    box->setSize (width, height);
    addComponent (box, false);
    return box;
}

juce::ComboBox* ModalDialog::findComboBox (const juce::String& name) const
{
    for (const auto& [component, owned] : components)
        if (auto* box = dynamic_cast<juce::ComboBox*> (component); box != nullptr && box->getName() == name)
            return box;
    return nullptr;
}

void ModalDialog::addSpacer (int height)
{
    auto* spacer = new juce::Component();
    // Because layout takes the widest extra, a spacer holds the dialog at least 268 pixels plus
    // insets wide.
    spacer->setSize (268, height);
    addComponent (spacer, false);
}

void ModalDialog::removeComponent (juce::Component* component)
{
    const auto it = std::find_if (components.begin(), components.end(),
                                  [component] (const auto& entry) { return entry.first == component; });
    // A pointer that is not an extra leaves the children untouched.
    if (it == components.end())
        return;

    const bool owned = it->second;
    components.erase (it);
    // Taken out of the children before any delete.
    removeChildComponent (component);
    if (owned)
        delete component;
}

void ModalDialog::clearComponents()
{
    // A deleted child leaves its parent as part of juce::Component destruction.
    for (const auto& [component, owned] : components)
        if (owned)
            delete component;
    components.clear();
}

void ModalDialog::setButtonHeight (int height)
{
    buttonHeight = height;
    // buttonHeight is also the row height once there are captions (getRowHeight).
    dialogButtons[0].setSize (dialogButtons[0].getWidth(), height);
}

//==============================================================================
bool ModalDialog::keyPressed (const juce::KeyPress& key)
{
    // Other keys, and Return on a dialog without captions, are not consumed and pass on.
    if (key != juce::KeyPress::returnKey || buttonTexts.isEmpty())
        return false;

    // Return is consumed even when takeReturnPress refuses it. The last captioned button is
    // clicked: with 2 captions that is button 1, with 6 it is button 3.
    if (takeReturnPress())
        dialogButtons[juce::jmin (buttonTexts.size(), 4) - 1].triggerClick();
    return true;
}

void ModalDialog::grabInitialFocus()
{
    // The search stops at the first enabled extra that wants focus, even when that extra is not
    // showing.
    for (const auto& [component, owned] : components)
        if (component->getWantsKeyboardFocus() && component->isEnabled())
        {
            if (component->isShowing())
                component->grabKeyboardFocus();
            return;
        }
    Modal::grabInitialFocus();
}

// Does nothing here; subclasses override it.
void ModalDialog::buttonPressed (int) {}

void ModalDialog::report (int index)
{
    // Clicks are delivered asynchronously (Return, a quick double click): one answer per shown dialog, none from a
    // dialog that has been taken away meanwhile, and none that arrives before it takes answers.
    if (resultCallback == nullptr || host == nullptr || !isTakingAnswers())
        return;

    buttonPressed (index);
    // Taken out before the call: the callback may show the dialog again with a new one, or release the last owner
    // of this dialog, after which nothing of the dialog is touched.
    auto callback = std::move (resultCallback);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly
    // before the test in report can rely on it.
    resultCallback = nullptr;
    if (callback != nullptr)
        callback (index);
}

juce::StringArray ModalDialog::splitHighlights (const juce::String& text)
{
    juce::StringArray pieces;
    juce::String piece;
    bool quoted = false;
    // Pieces alternate plain and highlighted. For `Press *Save* or "a*b"` this gives "Press ",
    // "Save" and ` or "a*b"`. A leading asterisk yields an empty first piece, which keeps the
    // even/odd parity.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // The quote is toggled before the asterisk test and stays in the text.
        if (c == '"')
            quoted = !quoted;
        if (c == '*' && !quoted)
        {
            pieces.add (piece);
            piece.clear();
        }
        else
        {
            piece += juce::String::charToString (c);
        }
    }
    pieces.add (piece);
    return pieces;
}

juce::Point<float> ModalDialog::getMaximumTextSize (juce::Rectangle<int> hostBounds, juce::BorderSize<int> border,
                                                    int rowHeight)
{
    // A host smaller than the insets still leaves the text a pixel to lay itself out in.
    const int w = hostBounds.getWidth() - 2 * (border.getLeft() + border.getRight());
    // Left and right insets count twice, and the bottom inset four times. For example, an 800x600
    // host, 20-pixel insets and a 29-pixel row give 720 by 451.
    const int h = hostBounds.getHeight() - rowHeight - 4 * border.getBottom() - 40;
    // With no host, the bounds are empty and the text gets a 1x1 box.
    return {(float) juce::jmax (1, w), (float) juce::jmax (1, h)};
}

void ModalDialog::layout()
{
    // Runs before any measuring, so it may still change the content or the extras.
    if (onLayout != nullptr)
        onLayout();

    const int rowHeight = getRowHeight();

    buttons.clear();
    // All children go, then extras are re-added in order, followed by only the captioned buttons.
    // Buttons without a caption stay out of buttons and out of the children.
    removeAllChildren();
    for (const auto& [component, owned] : components)
        addAndMakeVisible (component);

    for (int i = 0; i < juce::jmin (buttonTexts.size(), 4); ++i)
    {
        auto& button = dialogButtons[i];
        button.setButtonText (buttonTexts[i]);
        button.setEnabled (true);
        addAndMakeVisible (button);
        buttons.push_back (&button);
    }

    setName (title);

    textLayout = juce::TextLayout();
    if (message.isNotEmpty())
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::left);
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (0.0f);
        // The message is measured at 28 pixels, the title at 35.
        const auto font = getDialogFont (*this, 28.0f);
        const auto pieces = splitHighlights (message);
        for (int i = 0; i < pieces.size(); ++i)
            text.append (pieces[i], font, juce::Colour (i % 2 == 0 ? textColour : highlightColour));

        const auto hostBounds = host != nullptr ? host->getLocalBounds() : juce::Rectangle<int>();
        const auto maxSize = getMaximumTextSize (hostBounds, insets, rowHeight);
        textLayout.createLayout (text, maxSize.x, maxSize.y);
    }

    // Extras are stacked, so their heights add and the widest one counts.
    int extraHeight = 0, extraWidth = 0;
    for (const auto& [component, owned] : components)
    {
        extraHeight += component->getHeight();
        extraWidth = juce::jmax (extraWidth, component->getWidth());
    }

    const int titleWidth = (int) std::ceil (getDialogFont (*this, 35.0f).getStringWidthFloat (title));
    const int textWidth = (int) std::ceil (textLayout.getWidth());
    const int textHeight = (int) std::ceil (textLayout.getHeight());

    // For example, a title 200 wide (plus 50 gives 250), a 268-pixel spacer and 400-pixel text
    // give 400 plus the left and right insets.
    const int w = juce::jmax (titleWidth + 50, extraWidth, textWidth) + insets.getLeftAndRight();
    const int h = insets.getTopAndBottom() + rowHeight + textHeight + extraHeight + 60;
    // setSize with an unchanged size would not call resized, so the new content is placed
    // directly.
    if (getWidth() == w && getHeight() == h)
        resized();
    else
        setSize (w, h);
}

void ModalDialog::resized()
{
    Modal::resized();

    int y = insets.getTop();
    // The vertical space inside the insets that the message and extras share.
    int left = getHeight() - insets.getTopAndBottom();

    if (message.isNotEmpty())
    {
        // The message takes its height plus 40, never more than what is left.
        const int take = juce::jmin ((int) std::ceil (textLayout.getHeight()) + 40, juce::jmax (0, left));
        y += take;
        left -= take;
    }

    for (const auto& [component, owned] : components)
    {
        // The slot is the component's height clamped to the space left. With 30 pixels left, a
        // 50-pixel component gets a 30-pixel slot and its top moves up by 10.
        const int slot = juce::jlimit (0, juce::jmax (0, left), component->getHeight());
        const int x = insets.getLeft() + (getWidth() - insets.getLeftAndRight() - component->getWidth()) / 2;
        // A component higher than its slot keeps its height, centred on the slot.
        component->setTopLeftPosition (x, y + (slot - component->getHeight()) / 2);
        y += slot;
        left -= slot;
    }
}

void ModalDialog::paint (juce::Graphics& g)
{
    Modal::paint (g);

    if (message.isEmpty())
        return;

    const float w = textLayout.getWidth();
    // The message is centred between the side insets and drawn from the top inset down to the
    // button row.
    const float x = (float) insets.getLeft() + ((float) (getWidth() - insets.getLeftAndRight()) - w) / 2.0f;
    const float h = (float) (getHeight() - insets.getBottom() - getRowHeight() - insets.getTop());
    textLayout.draw (g, {x, (float) insets.getTop(), w, juce::jmax (0.0f, h)});
}

void ModalDialog::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    Modal::componentMovedOrResized (component, wasMoved, wasResized);
    // Only host events relayout; anything else goes to the base alone.
    if (host == nullptr || &component != host)
        return;

    // Held weakly because layout removes and re-adds every child, which can take focus away from,
    // or outlive, the focused component.
    juce::WeakReference<juce::Component> focused (juce::Component::getCurrentlyFocusedComponent());
    layout();
    resized();
    if (focused != nullptr && focused->isShowing() && !focused->hasKeyboardFocus (false))
        focused->grabKeyboardFocus();
}

} // namespace Talmo
