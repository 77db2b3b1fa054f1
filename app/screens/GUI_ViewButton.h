#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A two-way switch between the icon view and the list view of a catalogue page.
class GUI_ViewButton : public juce::Component
{
public:
    class GUI_Button : public juce::Button
    {
    public:
        explicit GUI_Button (const juce::Path& icon);
        void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

        juce::Path icon;
    };

    GUI_ViewButton();
    ~GUI_ViewButton() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    GUI_Button iconViewButton;
    GUI_Button listViewButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_ViewButton)
};
