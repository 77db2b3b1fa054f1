#pragma once

// Small helpers shared by the toolkit tests: painting into images, reading colours back, making mouse events and
// waiting for a modal to take answers.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestSandbox.h"
#include "toolkit/Modal.h"

namespace Talmo::Test
{

/** An image of the given size with whatever `paint` draws into it, on a transparent start. */
template <typename Fn> juce::Image paintImage (int w, int h, Fn&& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

/** The component and its children painted at scale 1 (its own alpha ignored). */
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Colours equal within `tolerance` per channel (rasterisation and premultiplication round a little). */
inline ::testing::AssertionResult coloursClose (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const int d = juce::jmax (
        std::abs (actual.getAlpha() - expected.getAlpha()), std::abs (actual.getRed() - expected.getRed()),
        std::abs (actual.getGreen() - expected.getGreen()), std::abs (actual.getBlue() - expected.getBlue()));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "0x" << actual.toDisplayString (true) << " is not 0x"
                                         << expected.toDisplayString (true);
}

inline bool isClear (juce::Colour c)
{
    return c.getAlpha() == 0;
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline bool imageIsClear (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!isClear (image.getPixelAt (x, y)))
                return false;
    return true;
}

/** A mouse event on `c` at a point of its own (where the button also went down), from the main mouse source. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> local, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            local,
            {},
            juce::MouseInputSource::defaultPressure,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &c,
            &c,
            now,
            local,
            now,
            clicks,
            false};
}

/** Waits, as a person reading it would, until the shown modal takes answers; false when it never does. */
inline bool waitUntilTakingAnswers (const Modal& modal, int timeoutMs = 10000)
{
    return runMessageLoopUntil ([&modal] { return modal.isTakingAnswers(); }, timeoutMs);
}

/** Runs xdotool and keeps the message loop turning meanwhile, so that the window answers what it is sent. */
inline bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command{"xdotool"};
    command.addArray (arguments);
    juce::ChildProcess child;
    if (!child.start (command, 0))
        return false;
    runMessageLoopUntil ([&child] { return !child.isRunning(); }, 20000);
    return !child.isRunning() && child.getExitCode() == 0;
}

} // namespace Talmo::Test
