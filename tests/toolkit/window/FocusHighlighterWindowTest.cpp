// The focus ring on a real window: where it goes, when it hides, scrolling with a viewport, and its colour.
#include <gtest/gtest.h>

#include "ToolkitWindow.h"
#include "toolkit/FocusHighlighter.h"
#include "toolkit/ToolkitTestSupport.h"

namespace
{
using Talmo::FocusHighlighter;
using Talmo::Test::ToolkitWindow;

// A plain component that accepts keyboard focus, so panels that are not buttons or editors can be
// focus targets.
struct Focusable : juce::Component
{
    explicit Focusable (const juce::String& name = {}) : juce::Component (name) { setWantsKeyboardFocus (true); }
};

struct FocusHighlighterWindow : ::testing::Test
{
    Talmo::LookAndFeel lf;
    std::unique_ptr<ToolkitWindow> window;
    std::unique_ptr<FocusHighlighter> highlighter;

    juce::TextButton a{"A"}, b{"B"}, insideModal{"In modal"}, scrolled{"Scrolled"};
    juce::TextEditor editor;
    Focusable options{"Options"}, modal{"Modal"};
    juce::Viewport viewport;
    juce::Component viewed;

    void SetUp() override
    {
        if (!Talmo::Test::hasDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<ToolkitWindow> (lf, juce::Rectangle<int> (100, 100, 600, 500));
        highlighter = std::make_unique<FocusHighlighter>();

        for (auto* c : std::initializer_list<juce::Component*>{&a, &b, &editor, &options, &modal, &viewport})
            window->addAndMakeVisible (c);
        a.setBounds (50, 50, 80, 30);
        b.setBounds (200, 50, 80, 30);
        editor.setBounds (50, 120, 150, 30);
        options.setBounds (250, 120, 60, 30);
        modal.setBounds (50, 200, 250, 150);
        // Opts out of the ring only while the modal panel itself has focus; its children are still
        // ringed.
        modal.getProperties().set ("enableFocusHighlighter", false);
        modal.addAndMakeVisible (insideModal);
        insideModal.setBounds (20, 60, 100, 30);

        viewport.setBounds (350, 200, 200, 150);
        // The viewed component is taller than the viewport (600 against 150), so the button at y
        // 300 is out of view until the viewport scrolls.
        viewed.setSize (200, 600);
        viewed.addAndMakeVisible (scrolled);
        scrolled.setBounds (20, 300, 100, 30);
        // False leaves ownership with the fixture, which holds the viewed component as a member.
        viewport.setViewedComponent (&viewed, false);

        ASSERT_TRUE (window->waitUntilShowing());
        // Every test starts with the ring already on button A, so a failure here means focus never
        // reached the window rather than a fault in the test itself.
        ASSERT_TRUE (ToolkitWindow::focus (a, [this] { return highlighter->getTrackedComponent() == &a; }))
            << "the window did not get the keyboard focus";
    }

    void TearDown() override
    {
        // Destroyed first, so it leaves whichever parent it sits in, the window or the viewport,
        // while that parent still exists.
        highlighter.reset();
        if (window != nullptr)
        {
            // The children are fixture members, so they are detached before the window is
            // destroyed.
            viewport.setViewedComponent (nullptr, false);
            window->removeAllChildren();
        }
        window.reset();
    }

    // The ring is placed when the desktop tells its focus listeners, which it does asynchronously.
    bool focus (juce::Component& c)
    {
        return ToolkitWindow::focus (c, [this, &c] { return highlighter->getTrackedComponent() == &c; });
    }
};

TEST_F (FocusHighlighterWindow, RingSurroundsTheFocusedComponentByItsMargins)
{
    EXPECT_EQ (highlighter->getParentComponent(), window.get());
    // The default margin is 11 px each side: 39, 39, 102 by 52.
    EXPECT_EQ (highlighter->getBounds(), juce::Rectangle<int> (50 - 11, 50 - 11, 80 + 22, 30 + 22));
    EXPECT_TRUE (highlighter->isVisible());
    EXPECT_EQ (highlighter->getTrackedComponent(), &a);
    // The ring is the last child, so it is painted over its siblings.
    EXPECT_EQ (window->getIndexOfChildComponent (highlighter.get()), window->getNumChildComponents() - 1);

    b.getProperties().set ("focus", 0);
    b.getProperties().set ("focusLeft", -4);
    b.getProperties().set ("focusBottom", 2);
    ASSERT_TRUE (focus (b));
    // With these properties the margins come out as 4 on the left, 8 at the top and right and 10
    // at the bottom: x 196, y 42, width 92, height 48.
    EXPECT_EQ (highlighter->getBounds(), juce::Rectangle<int> (200 - 4, 50 - 8, 80 + 4 + 8, 30 + 8 + 10));

    // Following the tracked component.
    b.setTopLeftPosition (210, 60);
    // The per-side margins carry over: 210 - 4 = 206, 60 - 8 = 52.
    EXPECT_EQ (highlighter->getBounds().getPosition(), juce::Point<int> (206, 52));
}

TEST_F (FocusHighlighterWindow, HiddenForEditorsOptionsAndPanelsThatOptOut)
{
    struct Case
    {
        juce::Component* target;
        bool visible;
    };
    // Hidden and shown cases alternate, so every step must change the ring's visibility.
    const Case cases[] = {
        {&editor, false}, {&b, true},      {&options, false},
        {&a, true},       {&modal, false}, {&insideModal, true}, // the property is read from the focused component only
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (focus (*c.target)) << c.target->getName();
        EXPECT_EQ (highlighter->isVisible(), c.visible) << c.target->getName();
    }

    // A disabled or hidden focused component loses its ring.
    ASSERT_TRUE (focus (b));
    b.setVisible (false);
    // Checked without running the message loop: hiding the tracked component hides the ring at
    // once.
    EXPECT_FALSE (highlighter->isVisible());
}

TEST_F (FocusHighlighterWindow, RingScrollsWithAViewportAndStaysInIt)
{
    // Scrolled before focusing, so the button sits at y 50 inside the viewport's view.
    viewport.setViewPosition (0, 250);
    ASSERT_TRUE (focus (scrolled));
    EXPECT_EQ (highlighter->getParentComponent(), &viewport);
    // The ring lives in the viewport's coordinates: x 20 - 11 = 9, y 300 - 250 - 11 = 39, at the
    // usual 122 by 52.
    EXPECT_EQ (highlighter->getBounds(), juce::Rectangle<int> (20 - 11, 300 - 250 - 11, 122, 52));

    viewport.setViewPosition (0, 280);
    // Scrolling alone, with no change of focus, moves the ring to y 300 - 280 - 11 = 9.
    EXPECT_EQ (highlighter->getBounds(), juce::Rectangle<int> (20 - 11, 300 - 280 - 11, 122, 52));

    // Back to a component outside the viewport: back to the window.
    ASSERT_TRUE (focus (a));
    EXPECT_EQ (highlighter->getParentComponent(), window.get());
}

TEST_F (FocusHighlighterWindow, DisabledHighlighterStaysWhereItIs)
{
    const auto before = highlighter->getBounds();
    highlighter->setEnabled (false);
    a.setTopLeftPosition (60, 70);
    // While disabled, the highlighter ignores the tracked component's moves.
    EXPECT_EQ (highlighter->getBounds(), before);

    highlighter->setEnabled (true);
    // Once re-enabled, it catches up with the new position: 60 - 11 = 49, 70 - 11 = 59.
    EXPECT_EQ (highlighter->getBounds().getPosition(), juce::Point<int> (49, 59));
}

TEST_F (FocusHighlighterWindow, RingIsCornflowerThreePixelsOutside)
{
    const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const auto ring = lf.findColour (FocusHighlighter::ringColourId);
    const auto background = lf.findColour (juce::ResizableWindow::backgroundColourId);
    EXPECT_EQ (ring, juce::Colours::cornflowerblue);

    // The ring's 2 px stroke lies from 3 px to 1 px outside the button; on every side.
    auto close = [] (juce::Colour c, juce::Colour expected) { return Talmo::Test::coloursClose (c, expected, 3); };
    // Button A spans x 50 to 130 and y 50 to 80, so x 47 and x 132, and likewise y 47 and y 82,
    // fall on the stroke; a tolerance of 3 allows for antialiasing.
    EXPECT_TRUE (close (image.getPixelAt (50 - 3, 65), ring));
    EXPECT_TRUE (close (image.getPixelAt (130 + 2, 65), ring));
    EXPECT_TRUE (close (image.getPixelAt (90, 50 - 3), ring));
    EXPECT_TRUE (close (image.getPixelAt (90, 80 + 2), ring));
    // Five pixels out lies beyond the stroke, where the window background shows.
    EXPECT_TRUE (close (image.getPixelAt (50 - 5, 65), background));

    // Only the toolkit's look-and-feel draws the ring.
    juce::LookAndFeel_V4 other;
    highlighter->setLookAndFeel (&other);
    const auto plain = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (close (plain.getPixelAt (50 - 3, 65), background));
    // Reset before the test ends, since the other look-and-feel is a local that is destroyed at
    // the closing brace.
    highlighter->setLookAndFeel (nullptr);
}
} // namespace
