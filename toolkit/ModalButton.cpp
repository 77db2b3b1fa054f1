#include "ModalButton.h"

#include "Modal.h"

namespace Talmo
{

ModalButton::ModalButton() : juce::Button (juce::String()) {}

void ModalButton::paintButton (juce::Graphics& g, bool shouldDrawAsHighlighted, bool shouldDrawAsDown)
{
    if (auto* lf = dynamic_cast<Modal::LookAndFeelMethods*> (&getLookAndFeel()))
        lf->drawModalButton (g, *this, shouldDrawAsHighlighted, shouldDrawAsDown, icon);
}

} // namespace Talmo
