#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** A button of a modal's bottom row (a dialog's answers, the sign-in form's submit and save-log buttons), drawn by
    the look-and-feel's modal button drawing with an optional icon. */
class ModalButton : public juce::Button
{
public:
    ModalButton();
    void paintButton (juce::Graphics&, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) override;

    /** A press (the mouse button going down, Return) counts only while the enclosing modal takes answers (Return: see
        Modal::takeReturnPress); one that began sooner is dropped whole, its release included, however long it is
        held. */
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** An icon string, empty for none. */
    juce::String icon;

private:
    bool takesPresses() const;

    bool pressDropped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalButton)
};

} // namespace Talmo
