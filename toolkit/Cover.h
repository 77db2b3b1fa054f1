#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Talmo
{

/** A translucent panel with a spinning arc and a line of text under it, laid over a form while it is busy. Its
    owner shows it, sets the text, and starts (60 times a second) and stops its timer. */
class Cover : public juce::Component, public juce::Timer
{
public:
    /** The cover's spinning arc, in the cover's text colour. */
    class Spinner : public juce::Component
    {
    public:
        explicit Spinner (Cover& owner) : cover (owner) {}
        void paint (juce::Graphics&) override;

    private:
        Cover& cover;
    };

    Cover();
    ~Cover() override;

    float cornerRadius = 3.0f; // of the two bottom corners
    juce::Colour textColour{juce::Colour (0xfffc8152).withMultipliedAlpha (0.7f)};
    juce::Colour backgroundColour{juce::Colour (0xff202730).withMultipliedAlpha (0.5f)};
    juce::String text;
    Spinner spinner{*this};

    /** Where the spinner goes in a cover of this size: a square centred horizontally, 40 pixels above the centre,
        240 pixels smaller than the cover's smaller side (empty below that). */
    static juce::Rectangle<int> getSpinnerBounds (juce::Rectangle<int> bounds);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cover)
};

} // namespace Talmo
