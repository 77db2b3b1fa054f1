/*
 * Buttons for a modal's bottom row. They draw through the look-and-feel's modal button method, and
 * they refuse presses while the enclosing Modal does not take answers. A mouse press refused in
 * mouseDown sets pressDropped, so the drag and release that follow skip the base class and the
 * whole gesture is dropped. Return is filtered through the modal's takeReturnPress.
 */
#include "ModalButton.h"

#include "Modal.h"

#include <utility>

namespace Talmo
{

ModalButton::ModalButton() : juce::Button (juce::String()) {}

void ModalButton::paintButton (juce::Graphics& g, bool shouldDrawAsHighlighted, bool shouldDrawAsDown)
{
    // Under a look-and-feel without the modal methods, nothing is drawn.
    if (auto* lf = dynamic_cast<Modal::LookAndFeelMethods*> (&getLookAndFeel()))
        lf->drawModalButton (g, *this, shouldDrawAsHighlighted, shouldDrawAsDown, icon);
}

bool ModalButton::takesPresses() const
{
    auto* modal = findParentComponentOfClass<Modal>();
    return modal == nullptr || modal->isTakingAnswers();
}

void ModalButton::mouseDown (const juce::MouseEvent& e)
{
    pressDropped = !takesPresses();
    if (!pressDropped)
        juce::Button::mouseDown (e);
}

void ModalButton::mouseDrag (const juce::MouseEvent& e)
{
    // The framework's drag would make the button down, and its release a click.
    if (!pressDropped)
        juce::Button::mouseDrag (e);
}

void ModalButton::mouseUp (const juce::MouseEvent& e)
{
    // The flag is cleared for the next press, and the state is reset here because the base class
    // never saw this press.
    if (std::exchange (pressDropped, false))
        setState (isMouseOver() ? buttonOver : buttonNormal);
    else
        juce::Button::mouseUp (e);
}

bool ModalButton::keyPressed (const juce::KeyPress& key)
{
    auto* modal = findParentComponentOfClass<Modal>();
    if (key == juce::KeyPress::returnKey && modal != nullptr && !modal->takeReturnPress())
        return true;
    return juce::Button::keyPressed (key);
}

} // namespace Talmo
