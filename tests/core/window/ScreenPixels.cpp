// Kept apart from the tests: Xlib's macros (None, Bool, Status...) clash with the test framework's names.
#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Talmo::Test
{

juce::Colour screenColourAt (juce::Point<int> point)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    juce::Colour colour;
    if (auto* image = XGetImage (display, DefaultRootWindow (display), point.x, point.y, 1, 1, AllPlanes, ZPixmap))
    {
        const auto pixel = XGetPixel (image, 0, 0);
        colour = juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                               (juce::uint8) (pixel & 0xff));
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return colour;
}

} // namespace Talmo::Test
