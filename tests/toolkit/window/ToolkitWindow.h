#pragma once

// A top-level window on the (virtual) display for the toolkit's window tests: content shown on the desktop with the
// toolkit look-and-feel, and a way to wait for keyboard focus.
#include <gtest/gtest.h>

#include "support/TestSandbox.h"
#include "toolkit/LookAndFeel.h"

namespace Talmo::Test
{

inline bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

struct ToolkitWindow : juce::Component
{
    explicit ToolkitWindow (juce::LookAndFeel& lf, juce::Rectangle<int> bounds = {100, 100, 500, 400})
    {
        setLookAndFeel (&lf);
        setOpaque (true);
        setBounds (bounds);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
        toFront (true);
    }
    ~ToolkitWindow() override
    {
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }
    void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }

    bool waitUntilShowing()
    {
        return runMessageLoopUntil ([this] { return isShowing(); });
    }

    /** Gives c the keyboard focus and waits until it has it, and until `alsoWaitFor` (when given) holds: focus
        listeners hear of the change asynchronously. */
    static bool focus (juce::Component& c, const std::function<bool()>& alsoWaitFor = {})
    {
        c.grabKeyboardFocus();
        return runMessageLoopUntil (
            [&] { return c.hasKeyboardFocus (false) && (alsoWaitFor == nullptr || alsoWaitFor()); });
    }
};

} // namespace Talmo::Test
