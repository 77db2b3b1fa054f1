#include "Modal.h"

#include "core/platform/ImageEffects.h"
#include "core/platform/PendingInput.h"
#include "core/platform/QueuedInputPump.h"

#include <algorithm>
#include <utility>

namespace Talmo
{

juce::Array<Modal*> Modal::openModals;

namespace
{
/** Whether a is drawn over b: a lies inside b, or at the innermost component holding both the branch that leads to
    a comes later among its children (children are painted in order, those kept on top last). Components of
    different windows are not compared. */
bool isDrawnOver (const juce::Component& a, const juce::Component& b)
{
    if (b.isParentOf (&a))
        return true;
    if (a.isParentOf (&b))
        return false;

    for (auto* branchOfA = &a; branchOfA->getParentComponent() != nullptr; branchOfA = branchOfA->getParentComponent())
    {
        auto* parent = branchOfA->getParentComponent();
        if (!parent->isParentOf (&b))
            continue;
        auto* branchOfB = &b;
        while (branchOfB->getParentComponent() != parent)
            branchOfB = branchOfB->getParentComponent();
        return parent->getIndexOfChildComponent (branchOfA) > parent->getIndexOfChildComponent (branchOfB);
    }
    return false;
}
} // namespace

//==============================================================================
Modal::ModalWrapper::ModalWrapper (Modal& owner) : modal (owner) {}

void Modal::ModalWrapper::updateSnapshot (juce::Component& hostToRender)
{
    if (backdropColour.isOpaque())
        return;

    // Only what lies behind the panel belongs in the picture.
    juce::Array<juce::Component*> hidden;
    for (auto* child : hostToRender.getChildren())
        if (dynamic_cast<Modal*> (child) != nullptr && child->isVisible())
        {
            hidden.add (child);
            child->setVisible (false);
        }
    const bool wasVisible = isVisible();
    setVisible (false);

    auto picture = hostToRender.createComponentSnapshot (hostToRender.getLocalBounds(), true, 1.0f);

    setVisible (wasVisible);
    for (auto* child : hidden)
        child->setVisible (true);

    Fx::stackBlur (picture, backdropBlur);
    if (picture.isValid() && !backdropColour.isTransparent())
    {
        juce::Graphics g (picture);
        g.fillAll (backdropColour);
    }
    snapshot = picture;
}

const juce::Image& Modal::ModalWrapper::getShadowMask()
{
    const int r = shadowRadius;
    const MaskKey key{modal.getWidth(), modal.getHeight(), r, shadowOffsetX, shadowOffsetY, cornerRadius};
    if (key == maskKey)
        return shadowMask;

    maskKey = key;
    shadowMask = {};
    const int w = modal.getWidth() + 4 * r, h = modal.getHeight() + 4 * r;
    if (w < 3 || h < 3)
        return shadowMask;

    shadowMask = juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (shadowMask);
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle ((float) (2 * r + shadowOffsetX), (float) (2 * r + shadowOffsetY),
                                (float) modal.getWidth(), (float) modal.getHeight(), cornerRadius);
    }
    Fx::stackBlur (shadowMask, r);
    return shadowMask;
}

void Modal::ModalWrapper::paint (juce::Graphics& g)
{
    if (backdropColour.isOpaque())
        g.fillAll (backdropColour);
    else if (snapshot.isValid())
        g.drawImage (snapshot, getLocalBounds().toFloat());

    const auto& mask = getShadowMask();
    if (mask.isValid())
    {
        g.setColour (shadowColour);
        g.drawImageAt (mask, modal.getX() - 2 * shadowRadius, modal.getY() - 2 * shadowRadius, true);
    }
}

//==============================================================================
Modal::Modal() : wrapper (*this)
{
    wrapper.setOpaque (true);
    // Whatever the host adds or raises while the modal is shown (new pages, a button brought to the front) goes
    // below the cover, so the panel keeps its clicks and keys.
    wrapper.setAlwaysOnTop (true);
    wrapper.addAndMakeVisible (this);
    getProperties().set ("enableFocusHighlighter", false);
    setWantsKeyboardFocus (true);
    // Tab and Shift-Tab go round the panel's own controls: nothing behind the backdrop may take the keyboard.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    addKeyListener (&tabKeeper);
}

Modal::~Modal()
{
    stopKeepingFocus();
    removeKeyListener (&tabKeeper);
    if (host != nullptr)
        host->removeComponentListener (this);
    wrapper.removeChildComponent (this);
    leaveStack();
}

void Modal::paint (juce::Graphics& g)
{
    if (auto* lf = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        lf->drawModalBackground (g, *this, wrapper.cornerRadius);
}

bool Modal::keyPressed (const juce::KeyPress&)
{
    return true;
}

bool Modal::keyStateChanged (bool)
{
    // The release arrives here, from the focused control inside the panel, before any later press of the key.
    noteReturnReleased();
    return false;
}

void Modal::noteReturnHeld()
{
    // A key found up has been let go already: its release came before anything asked.
    returnHeld = isReturnKeyDown();
    if (returnHeld)
        releaseWatch.startTimer (10);
    else
        releaseWatch.stopTimer();
}

void Modal::noteReturnReleased()
{
    if (returnHeld && !isReturnKeyDown())
    {
        returnHeld = false;
        releaseWatch.stopTimer();
    }
}

void Modal::noteKeyboardBack()
{
    // The display's word counts only here: while the window has the keyboard, a release the display shows may still
    // have repeats of the key queued before it, which the held key must swallow; while another window had it, the
    // keys sent this window nothing.
    if (returnHeld && !isAnyReturnKeyDownOnDisplay())
    {
        returnHeld = false;
        releaseWatch.stopTimer();
    }
}

void Modal::lookWhetherCaughtUp()
{
    if (clock() - onTopSince >= answerGuardMs)
    {
        // Events a round trip read into the library's queue wake nobody: they are handed on here, inside the guard.
        // Handling them may close the modal, delete it or cover it with another.
        juce::Component::SafePointer<Modal> self (this);
        const bool handedOn = QueuedInputPump::dispatchQueuedInput();
        if (self == nullptr)
            return;
        if (!isOnTop())
        {
            guardWatch.stopTimer();
            return;
        }
        if (!handedOn && !hasPendingWindowInput())
        {
            caughtUp = true;
            guardWatch.stopTimer();
            return;
        }
    }
    guardWatch.startTimer (caughtUpLookMs);
}

bool Modal::TabKeeper::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (!key.isKeyCode (juce::KeyPress::tabKey))
        return false;

    const bool forwards = !key.getModifiers().isShiftDown();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto controls = juce::KeyboardFocusTraverser().getAllComponents (&modal);

    auto current = std::find (controls.begin(), controls.end(), focused);
    if (current == controls.end() && focused != nullptr && focused != &modal)
    {
        // Inside a group that keeps its own order: that group goes round its members, within the panel.
        for (auto* control : controls)
            if (control->isParentOf (focused))
                return false;
    }

    if (controls.empty())
        return true; // the panel keeps the focus

    juce::Component* next = nullptr;
    if (current == controls.end())
        next = forwards ? controls.front() : controls.back();
    else if (forwards)
        next = std::next (current) == controls.end() ? controls.front() : *std::next (current);
    else
        next = current == controls.begin() ? controls.back() : *std::prev (current);

    next->grabKeyboardFocus();
    return true;
}

void Modal::FocusKeeper::globalFocusChanged (juce::Component* focused)
{
    auto* host = modal.host;
    // The framework's focus, not the display's: asking the display is a round trip.
    const bool windowHasKeyboard = host != nullptr && host->getTopLevelComponent()->hasKeyboardFocus (true);
    const bool keyboardCameBack = !std::exchange (windowHadKeyboard, windowHasKeyboard) && windowHasKeyboard;
    if (focused == nullptr || host == nullptr || !modal.isShowing() || openModals.getLast() != &modal)
        return;
    if (keyboardCameBack)
        modal.noteKeyboardBack();

    // Another window (the log window) keeps the keyboard it takes; only this window's components count. A modal
    // drawn under this one is behind it like the rest: keys given there would answer what nobody sees.
    if (focused != host && !host->isParentOf (focused) && !focused->isParentOf (host))
        return;
    if (modal.wrapper.isParentOf (focused))
        return;

    modal.grabInitialFocus();
}

void Modal::stopKeepingFocus()
{
    if (std::exchange (keepingFocus, false))
        juce::Desktop::getInstance().removeFocusChangeListener (&focusKeeper);
}

void Modal::centreInWrapper()
{
    if (getParentComponent() == &wrapper)
        setTopLeftPosition ((wrapper.getWidth() - getWidth()) / 2, (wrapper.getHeight() - getHeight()) / 2);
}

void Modal::resized()
{
    centreInWrapper();

    if (buttons.empty())
        return;

    for (auto* b : buttons)
        b->getProperties().set ("defaultButton", b == buttons.back());

    const auto area =
        buttonMargin < 0 ? insets.subtractedFrom (getLocalBounds()) : getLocalBounds().reduced (buttonMargin);

    const int n = (int) buttons.size();
    const int gap = 11;
    int rowWidth = 166 * n + gap * (n - 1);
    int rowX = area.getX();
    if (area.getWidth() > rowWidth)
        rowX += (area.getWidth() - rowWidth) / 2;
    else
        rowWidth = area.getWidth();

    const int rowHeight = juce::jmin (buttons.front()->getHeight(), area.getHeight());
    const int rowY = area.getBottom() - rowHeight;
    const int columnWidth = juce::jmax (0, (rowWidth - gap * (n - 1)) / n);

    for (int i = 0; i < n; ++i)
        buttons[(size_t) i]->setBounds (rowX + i * (columnWidth + gap), rowY, columnWidth, rowHeight);
}

std::unique_ptr<juce::AccessibilityHandler> Modal::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}

void Modal::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (host == nullptr || &component != host || !wasResized)
        return;

    // Taking the picture hides the wrapper for a moment, which can move the focus away from the panel.
    juce::WeakReference<juce::Component> focused (juce::Component::getCurrentlyFocusedComponent());

    wrapper.setBounds (host->getLocalBounds());
    wrapper.updateSnapshot (*host);
    centreInWrapper();
    wrapper.repaint();

    if (focused != nullptr && focused->isShowing() && !focused->hasKeyboardFocus (false))
        focused->grabKeyboardFocus();
}

void Modal::componentBeingDeleted (juce::Component& component)
{
    if (&component != host)
        return;
    host->removeComponentListener (this);
    host = nullptr;
    wrapper.snapshot = {};
    leaveStack();
    stopKeepingFocus();
}

void Modal::cameToTop()
{
    onTopSince = clock();
    caughtUp = false;
    guardWatch.startTimer ((int) answerGuardMs);
    noteReturnHeld();
}

void Modal::enterStack()
{
    openModals.removeAllInstancesOf (this);
    int index = openModals.size();
    while (index > 0 && isDrawnOver (openModals.getUnchecked (index - 1)->wrapper, wrapper))
        --index;
    openModals.insert (index, this);
}

void Modal::leaveStack()
{
    returnHeld = false;
    releaseWatch.stopTimer();
    caughtUp = false;
    guardWatch.stopTimer();
    const bool wasTop = isOnTop();
    openModals.removeAllInstancesOf (this);
    if (openModals.isEmpty())
        return;

    // Whoever had the keyboard before the stack opened gets it back when the last of the stack closes, whichever
    // that is.
    if (auto* remaining = openModals.getFirst(); previousFocus != nullptr && remaining->previousFocus == nullptr)
        remaining->previousFocus = previousFocus;
    previousFocus = nullptr;

    if (wasTop)
        openModals.getLast()->cameToTop();
}

void Modal::show (juce::Component& newHost)
{
    if (openModals.isEmpty())
        previousFocus = juce::Component::getCurrentlyFocusedComponent();

    if (host != nullptr && host != &newHost)
        host->removeComponentListener (this);
    host = &newHost;
    if (!std::exchange (keepingFocus, true))
    {
        juce::Desktop::getInstance().addFocusChangeListener (&focusKeeper);
        focusKeeper.windowHadKeyboard = newHost.getTopLevelComponent()->hasKeyboardFocus (true);
    }

    wrapper.updateSnapshot (newHost);
    wrapper.setBounds (newHost.getLocalBounds());
    centreInWrapper();

    newHost.addAndMakeVisible (wrapper);
    wrapper.toFront (false);
    newHost.addComponentListener (this);
    setVisible (true);

    // The stack follows the screen: shown again, a modal comes in front of those on its host, yet one shown on a host
    // that lies under another modal (on the window, over the window's content) stays under it until it closes.
    const bool wasTop = isOnTop();
    enterStack();
    if (isOnTop())
    {
        if (isShowing())
            grabKeyboardFocus();
        cameToTop(); // on the screen now, where the keyboard can be asked
    }
    else if (wasTop)
    {
        // Moved to a host under another modal: that one is in front now.
        openModals.getLast()->cameToTop();
        openModals.getLast()->grabInitialFocus();
    }
}

void Modal::hide()
{
    setVisible (false);
    const bool wasTop = isOnTop();

    if (host != nullptr)
    {
        if (openModals.size() == 1 && openModals.getFirst() == this)
            if (auto* target = previousFocus.get(); target != nullptr && (target->isShowing() || target->isOnDesktop()))
                target->grabKeyboardFocus();

        host->removeComponentListener (this);
        host->removeChildComponent (&wrapper);
        host = nullptr;
        wrapper.snapshot = {};
    }

    leaveStack();
    previousFocus = nullptr;
    stopKeepingFocus();

    // The keyboard goes to the modal now in front, the one a person sees and answers next.
    if (wasTop && !openModals.isEmpty())
        openModals.getLast()->grabInitialFocus();
}

void Modal::grabInitialFocus()
{
    if (isShowing())
        grabKeyboardFocus();
}

bool Modal::isOnTop() const
{
    return !openModals.isEmpty() && openModals.getLast() == this;
}

bool Modal::isTakingAnswers() const
{
    // Off the screen no input comes from the display, so the clock alone tells.
    return host != nullptr && isVisible() && isOnTop() && clock() - onTopSince >= answerGuardMs &&
           (caughtUp || !isShowing());
}

bool Modal::isTakingReturn()
{
    noteReturnReleased();
    return isTakingAnswers() && !returnHeld;
}

bool Modal::takeReturnPress()
{
    if (isTakingReturn())
        return true;
    if (!returnHeld)
        noteReturnHeld();
    return false;
}

void Modal::setBackdrop (juce::Colour colour, int blur)
{
    wrapper.backdropColour = colour;
    wrapper.backdropBlur = blur;
}

} // namespace Talmo
