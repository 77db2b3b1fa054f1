#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** A panel shown modally inside a window, over a full-size wrapper that blurs the host behind it. Only what the
    look-and-feel's drawing reads is here so far: the colours of the panel, the wrapper's corner radius and the two
    drawing operations that a look-and-feel provides for modals. */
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

    /** The full-size component laid over the host while the modal is shown. */
    class ModalWrapper : public juce::Component
    {
    public:
        explicit ModalWrapper (Modal& owner) : modal (owner) {}

        float cornerRadius = 6.0f;
        Modal& modal;
    };

    Modal() : wrapper (*this) {}

    juce::Colour bodyColour{0xff202730};
    juce::Colour outlineColour{juce::Colours::white.withAlpha (0.05f)};
    juce::Colour headerColour{0xff29333f};
    ModalWrapper wrapper;
};

} // namespace Talmo
