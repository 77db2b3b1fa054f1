#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The account button: the signed-in user's picture clipped to a circle inside a ring; while the mouse is over it a
    copy with raised contrast is drawn. A click shows the account menu (wired by the owner). */
class GUI_Avatar : public juce::Button
{
public:
    GUI_Avatar();
    ~GUI_Avatar() override;

    /** Loads "avatar.png" of the application data folder; a missing or unreadable file leaves the ring alone. */
    void loadAvatar();

    /** Takes this picture (and its contrast-raised copy) in place of the current one. */
    void setPicture (const juce::Image& image);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Image picture;
    juce::Image highlightedPicture;

    static constexpr juce::uint32 ringColour = 0xff94aac2;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_Avatar)
};
