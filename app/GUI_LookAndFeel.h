#pragma once

#include "toolkit/LookAndFeel.h"

/** The look-and-feel of the main window and everything in it: the toolkit's fonts by weight (a little larger), the
    application's colours, its own title bar and window buttons, the window frame that continues the title bar,
    sidebar and page area to the edges, flat rounded buttons, the switch-style toggle, progress bars and the modal
    panel's background and buttons. Message thread only. */
class GUI_LookAndFeel : public Talmo::LookAndFeel
{
public:
    GUI_LookAndFeel();
    ~GUI_LookAndFeel() override;

    //==============================================================================
    // Fonts and policy

    /** The toolkit's font of the weight at height x 1.10315 (on top of the toolkit's own scale). */
    juce::Font getFont (int weight, float height) override;
    using Talmo::LookAndFeel::getFont;

    /** The font of the weight and height from whatever look-and-feel the component has (the framework's default
        face at that height when it has no fonts by weight). */
    static juce::Font getFontFor (juce::Component& component, int weight, float height);

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    bool wantsKeyboardFocus() override;

    //==============================================================================
    // Buttons

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isMouseOver,
                               bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;

    //==============================================================================
    // Window

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>& border) override;

    /** The own title bar for windows whose name begins with "Talmo Nimbra"; the framework's for any other. */
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;

    /** An OS_DocumentWindowButton for minimise, maximise and close; null for any other type. */
    juce::Button* createDocumentWindowButton (int buttonType) override;

    /** 44 x 30 buttons flush with the window's top and right edges (left edge when onLeft), across the border. */
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    //==============================================================================
    // Progress and modal panels

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

    void drawModalBackground (juce::Graphics&, Talmo::Modal&, float cornerRadius) override;
    void drawModalButton (juce::Graphics&, juce::Button&, bool isHighlighted, bool isDown,
                          const juce::String& icon) override;

    //==============================================================================
    // Data

    static constexpr int titleBarHeight = 26;
    static constexpr int sidebarWidth = 168;
    static constexpr int windowButtonWidth = 44;
    static constexpr int windowButtonHeight = 30;
    static constexpr float fontScale = 1.10315f;

    static const juce::Colour titleBarColour;
    static const juce::Colour titleTextColour;
    static const juce::Colour accent; // progress fills, the "on" knob, default modal buttons
    static const juce::Colour toggleTrack;
    static const juce::Colour defaultButtonText;
    static const juce::Colour modalTitleColour; // modal titles and the sign-in form's header

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_LookAndFeel)
};
