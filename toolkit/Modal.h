#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

#include "core/platform/ReturnKeys.h"

namespace Talmo
{

/** The base of every panel shown modally inside a window, without the framework's modal loop: showing lays a
    full-size wrapper over a host component, which paints a blurred, tinted picture of the host and a soft shadow
    under the centred panel and swallows the clicks that miss the panel. The wrapper stays above whatever the host
    adds or raises while it is shown. The panel keeps a bottom row of buttons that
    a subclass registers, swallows the keys its children leave, follows the host's size, and the last modal of a
    stack to close gives the keyboard focus back. The panel is a keyboard focus container, so Tab never leaves it,
    and keyboard focus that lands behind it while it is shown comes back to it. The top of the stack is the modal
    drawn in front, whichever host it lies on; only it takes answers, and none (a click on one of its buttons,
    Return) until it has been on top for a moment and its window has handled the input sent meanwhile, nor Return
    from a key that was already down when it came to the top or whose press came before it took answers. Message
    thread only. */
class Modal : public juce::Component, public juce::ComponentListener
{
public:
    /** The drawing a look-and-feel supplies for modal panels and their buttons. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        /** Body, header band with the logo and the modal's name as title, and the outline. */
        virtual void drawModalBackground (juce::Graphics&, Modal&, float cornerRadius) = 0;

        /** One button of the modal's bottom row; icon is an icon string, empty for none. */
        virtual void drawModalButton (juce::Graphics&, juce::Button&, bool isHighlighted, bool isDown,
                                      const juce::String& icon) = 0;
    };

    /** The full-size component laid over the host while the modal is shown: backdrop, shadow, and the modal as its
        only child. */
    class ModalWrapper : public juce::Component
    {
    public:
        explicit ModalWrapper (Modal& owner);

        /** Renders the host (without this wrapper and without modals lying directly on it), blurs and tints it.
            Nothing is taken while the backdrop colour is opaque. */
        void updateSnapshot (juce::Component& host);

        void paint (juce::Graphics&) override;

        /** The blurred single-channel mask of the panel's shadow, made again only when the panel's size, the radii
            or the offsets change (a busy cover inside the panel repaints the wrapper 60 times a second). */
        const juce::Image& getShadowMask();

        juce::Image snapshot;
        juce::Colour backdropColour{juce::Colour::fromFloatRGBA (48.0f / 255.0f, 48.0f / 255.0f, 56.0f / 255.0f, 0.5f)};
        int backdropBlur = 20;
        int shadowOffsetX = 0;
        int shadowOffsetY = 10;
        int shadowRadius = 30;
        juce::Colour shadowColour{juce::Colours::black};
        float cornerRadius = 6.0f;
        Modal& modal;

    private:
        struct MaskKey
        {
            int width = -1, height = -1, radius = -1, offsetX = 0, offsetY = 0;
            float cornerRadius = 0.0f;
            bool operator== (const MaskKey& o) const
            {
                return width == o.width && height == o.height && radius == o.radius && offsetX == o.offsetX &&
                       offsetY == o.offsetY && cornerRadius == o.cornerRadius;
            }
        };
        MaskKey maskKey;
        juce::Image shadowMask;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalWrapper)
    };

    Modal();
    ~Modal() override;

    void paint (juce::Graphics&) override;

    /** Every key is taken: none travels on to the host. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Notes the release of a Return that was held when the modal came to the top; passes every change on. */
    bool keyStateChanged (bool isKeyDown) override;

    /** Centres the panel in the wrapper and lays out the button row. */
    void resized() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** A resize of the host takes a new picture and centres the panel again; a move alone changes nothing. */
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    /** A host deleted under a shown modal takes the wrapper with it: the modal forgets it and counts as hidden. */
    void componentBeingDeleted (juce::Component&) override;

    /** Lays the wrapper over host, in front of whatever the host holds. The modal goes into the stack where it is
        drawn: on top, it takes the keyboard focus; shown on a host that lies under another modal (the window's
        content under one shown on the window), it waits under that one, without the focus, until it is uncovered. */
    virtual void show (juce::Component& host);

    /** Takes the wrapper away. The modal below, when this one was the top, comes to the top and takes the keyboard
        focus; the last modal of a stack to close gives the focus back to whoever had it before the stack opened. */
    virtual void hide();

    /** Gives the keyboard focus to the panel; subclasses pick a better target. */
    virtual void grabInitialFocus();

    /** How long a modal that comes to the top of the stack (shown, or uncovered when the one above it closes) takes
        no answer. The two presses of a person's double click or double Return come 20 to 150 ms apart, and the next
        question of a queue, or the one below the answered one, is there within a millisecond of the answer to the
        first: the second press, meant for what was there before, must not answer a question nobody has seen yet.
        Half a second covers a double press with room to spare (browsers hold their prompts' buttons as long) and is
        still less than anyone takes to read a question. */
    static constexpr double answerGuardMs = 500.0;

    /** Shown, the top of the stack, for answerGuardMs or longer, and, on the screen, its window has since handled
        every event the display had sent it by then: only then do the modal's buttons answer it. Presses that come
        sooner are dropped, not kept for later; a press made inside the guard time stays one however late a busy
        message thread hands it on. */
    bool isTakingAnswers() const;

    /** The top of the stack: the modal drawn in front of every other one shown. */
    bool isOnTop() const;

    /** Whether Return answers now: the modal takes answers, and a Return that was down when it came to the top, or
        whose press it did not take, has been let go since. The keyboard repeats a held key as further presses; none
        of them is an answer. */
    bool isTakingReturn();

    /** For a press of Return that has reached the modal: whether it answers (isTakingReturn). One that does not
        leaves the key held until it is let go, as a Return down when the modal came to the top does: the display
        repeats it as further presses, and the first of them after the guard time would otherwise answer a question
        the press was never meant for. */
    bool takeReturnPress();

    /** The guard's time source, in milliseconds of a monotonic counter; tests drive their own. */
    std::function<double()> clock{[] { return juce::Time::getMillisecondCounterHiRes(); }};

    /** Whether a key that reaches the modal as Return (the main key, the keypad's Enter) is down now, as the window's
        keyboard events left it; tests drive their own. A modal that is not on the screen has no keyboard. */
    std::function<bool()> isReturnKeyDown{[this] { return isShowing() && isAnyReturnKeyDown(); }};

    /** The backdrop of the next show and of every host resize: an opaque colour replaces the picture. */
    void setBackdrop (juce::Colour colour, int blur);

    juce::Colour bodyColour{0xff202730};
    juce::Colour outlineColour{juce::Colours::white.withAlpha (0.05f)};
    juce::Colour headerColour{0xff29333f};
    ModalWrapper wrapper;
    juce::Component* host = nullptr;

    /** The bottom row, left to right; the subclass owns them, and the first one's height is the row's. */
    std::vector<juce::Component*> buttons;
    juce::BorderSize<int> insets{160, 60, 60, 60};

    /** Below 0 the row lies inside insets; otherwise inside this one margin on every side. */
    int buttonMargin = -1;
    juce::WeakReference<juce::Component> previousFocus;

    /** The modals being shown, bottom to top as they are drawn: the last one is the one in front. */
    static juce::Array<Modal*> openModals;

private:
    void centreInWrapper();

    /** Puts the modal into the stack under every modal drawn over it. */
    void enterStack();

    /** The guard and the held Return start again. */
    void cameToTop();

    /** Takes the modal out of the stack; the one below it comes to the top when it was the top. */
    void leaveStack();

    /** When the window has the keyboard again after another window of the program held it (a pop-up menu takes it
        while it is open), the framework gives it to the component that had it before, which may now lie behind a
        modal shown meanwhile (one the menu's item opened): the modal on top takes it back. A held Return may have
        been let go while another window had the keyboard: the modal on top looks at the keyboard again. */
    struct FocusKeeper : juce::FocusChangeListener
    {
        explicit FocusKeeper (Modal& m) : modal (m) {}
        void globalFocusChanged (juce::Component* focused) override;
        Modal& modal;
        bool windowHadKeyboard = false;
    };
    FocusKeeper focusKeeper{*this};
    bool keepingFocus = false;
    void stopKeepingFocus();

    double onTopSince = 0.0;

    /** A timer that makes one of the modal's looks. */
    struct Watch : juce::Timer
    {
        Watch (Modal& m, void (Modal::*lookToMake)()) : modal (m), look (lookToMake) {}
        void timerCallback() override { (modal.*look)(); }
        Modal& modal;
        void (Modal::*look)();
    };

    /** The guard ends on the clock, and then only once a look from the message loop finds nothing the display sent
        still waiting for the window: a press made inside the guard and held up by a busy message thread (a loaded
        machine) is handled while the guard holds, however late. Only these looks end it: one made while a press is
        being handled would not see that press, which has left the queue already. */
    Watch guardWatch{*this, &Modal::lookWhetherCaughtUp};
    bool caughtUp = false;
    static constexpr int caughtUpLookMs = 5;
    void lookWhetherCaughtUp();

    /** A Return down when the modal came to the top, or pressed while it took none, is let go when the panel hears
        of it (the release goes to the focused control) or when a look finds the key up (the focus may have been
        elsewhere meanwhile). */
    Watch releaseWatch{*this, &Modal::noteReturnReleased};
    bool returnHeld = false;
    void noteReturnHeld();
    void noteReturnReleased();

    /** A Return held when the keyboard went to another window may have been let go there, unheard by this one. */
    void noteKeyboardBack();

    /** Tab and Shift-Tab go round the panel's controls from wherever the focus is in the panel, the panel itself
        included: the framework would move on from the panel to whatever follows it in the window. */
    struct TabKeeper : juce::KeyListener
    {
        explicit TabKeeper (Modal& m) : modal (m) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        Modal& modal;
    };
    TabKeeper tabKeeper{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Modal)
};

} // namespace Talmo
